// Test doubles of the settings service's collaborators (tests only).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "backend/app/services/launcher.h"
#include "backend/app/services/settings_service.h"
#include "backend/infra/event/shell_bus.h"

namespace tendra::app::testing {

// Records every start as "open <target>", "show <path>" or "start <path>".
class RecordingLauncher final : public Launcher {
 public:
  // These three go through Record, so the text in the list is the verb, a space and the target
  // exactly as the service passed it.
  Status OpenDefault(const std::string& target) override { return Record("open " + target); }
  Status ShowInFolder(const std::filesystem::path& file) override { return Record("show " + file.string()); }
  Status StartDetached(const std::filesystem::path& program) override { return Record("start " + program.string()); }
  // Returns a copy taken under the lock, because the update job calls the launcher from its own
  // thread while a test may read.
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    calls_.clear();
  }
  // Stays in force for later calls until an empty string switches it off; Clear empties the record
  // only.
  void FailWith(std::string err) {
    std::lock_guard lock(mu_);
    fail_ = std::move(err);
  }

 private:
  Status Record(std::string call) {
    std::lock_guard lock(mu_);
    // Recorded before the failure is returned, so a test sees an attempted start as well as a
    // successful one.
    calls_.push_back(std::move(call));
    if (!fail_.empty()) return Fail(fail_);
    return Ok();
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
  std::string fail_;
};

class RecordingEmitter final : public event::Emitter {
 public:
  void Emit(std::string_view name, const Json& data) override {
    std::lock_guard lock(mu_);
    // Keeps the event's name with its data, so tests can check the channel and the payload
    // together.
    events_.push_back({{"name", std::string(name)}, {"data", data}});
  }
  std::vector<Json> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<Json> events_;
};

class CountingClearer final : public NormalizedCacheClearer {
 public:
  Status DeleteAll() override {
    // Counts and then fails, so one double shows both that clearing was asked for and that its
    // failure does not break a save.
    ++calls;
    return Fail("clearing is refused in this test");
  }
  int calls = 0;
};

}  // namespace tendra::app::testing

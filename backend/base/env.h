// Environment variables.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tendra::env {

// The value, or nullopt when the variable is not set (set-but-empty gives "").
std::optional<std::string> Lookup(std::string_view name);
// The value, or "" when not set.
std::string Get(std::string_view name);

// Sets or unsets a variable for the lifetime of the object (tests only; not
// thread-safe against concurrent getenv).
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace tendra::env

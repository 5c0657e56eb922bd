/*
 * Records opt-in diagnostic events as JSON lines, appended to each log path found under the user
 * configuration folder and beside the program. The on/off answer is worked out from environment
 * variables and marker files at the first question and then kept, so later calls cost one atomic
 * load. An event passes the switch and the per-run count, is built as a JSON object, cut to size
 * and then appended to the files under one lock. The two text helpers at the end keep no state.
 */
#include "backend/pkg/handtestdiag/handtestdiag.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/base/paths.h"
#include "backend/base/text.h"
#include "backend/base/timefmt.h"
#include "backend/base/utf8.h"

namespace tendra::handtestdiag {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarkerName = "pdf-hl-diag.on";
constexpr const char* kDiagLog = "pdf-hl-diag.ndjson";
constexpr const char* kHandtestLog = "l3-handtest.ndjson";

// 0 undecided, 1 off, 2 on. Decided under decideMu so two first callers agree.
std::atomic<int> gState{0};
std::mutex gDecideMu;
std::atomic<uint32_t> gEvents{0};
std::mutex gWriteMu;

// A recognised VARNEL_PDF_HL_DIAG value settles the answer either way, then VARNEL_HANDTEST is
// asked, then the marker files. Any other text, such as "maybe", falls through to the next source.
// Enabled calls this while holding gDecideMu, so nothing in here may call Enabled.
bool Decide() {
  const std::string diag = std::string(text::TrimSpace(env::Get("VARNEL_PDF_HL_DIAG")));
  const std::string lower = text::AsciiLower(diag);
  if (lower == "0" || lower == "false" || lower == "off") return false;
  if (lower == "1" || lower == "true" || lower == "on") return true;
  if (text::TrimSpace(env::Get("VARNEL_HANDTEST")) == "1") return true;
  for (const fs::path& p : markerPaths()) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (ec) continue;
    // A folder of the marker's name does not count. The content is not read, so an empty file is
    // enough.
    if (fs::exists(st) && !fs::is_directory(st)) return true;
  }
  return false;
}

std::optional<fs::path> ConfigAppDir() {
  auto dir = paths::UserConfigDir();
  if (!dir || dir->empty()) return std::nullopt;
  return *dir / "varnel";
}

std::optional<fs::path> ProgramFolder() {
  const fs::path exe = paths::ProgramPath();
  if (exe.empty()) return std::nullopt;
  return exe.parent_path();
}

}  // namespace

bool Enabled() {
  int s = gState.load(std::memory_order_acquire);
  if (s != 0) return s == 2;
  // Another caller may have decided while this one waited for the lock, so the state is loaded
  // again before Decide runs.
  std::lock_guard<std::mutex> lock(gDecideMu);
  s = gState.load(std::memory_order_acquire);
  if (s == 0) {
    s = Decide() ? 2 : 1;
    gState.store(s, std::memory_order_release);
  }
  return s == 2;
}

void ResetForTest() {
  std::lock_guard<std::mutex> lock(gDecideMu);
  gState.store(0, std::memory_order_release);
  gEvents.store(0);
}

std::vector<fs::path> markerPaths() {
  std::vector<fs::path> out;
  if (auto cfg = ConfigAppDir()) out.push_back(*cfg / kMarkerName);
  if (auto prog = ProgramFolder()) out.push_back(*prog / kMarkerName);
  return out;
}

std::vector<fs::path> logPaths() {
  std::vector<fs::path> candidates;
  if (auto cfg = ConfigAppDir()) {
    candidates.push_back(*cfg / kDiagLog);
    candidates.push_back(*cfg / kHandtestLog);
  }
  if (auto prog = ProgramFolder()) {
    candidates.push_back(*prog / kDiagLog);
    // A program in /x/app/bin/bin2 gives /x/app/test. The path is listed only when that folder
    // exists, because appendCapped would otherwise create it.
    const fs::path test = (*prog / ".." / ".." / "test").lexically_normal();
    std::error_code ec;
    if (fs::is_directory(test, ec)) candidates.push_back(test / kHandtestLog);
  }
  std::vector<fs::path> out;
  for (auto& p : candidates) {
    if (p.empty()) continue;
    // Both roots can name the same folder, and a path listed twice would receive each event twice.
    // The first occurrence keeps its place.
    bool seen = false;
    for (const auto& q : out) seen = seen || q == p;
    if (!seen) out.push_back(std::move(p));
  }
  return out;
}

Status appendCapped(const fs::path& path, std::string_view bytes, int64_t cap) {
  if (path.has_parent_path()) {
    if (auto st = fileio::MkdirAll(path.parent_path()); !st) return st;
  }
  std::error_code ec;
  // An absent file sets ec, which skips the rotation. The size is taken before the write, so a
  // file can pass the cap by one write and is moved aside on the next call.
  const auto size = fs::file_size(path, ec);
  if (!ec && static_cast<int64_t>(size) > cap) {
    fs::path bak = path;
    bak += ".bak";
    // The rename replaces an earlier .bak, so one old generation is kept.
    fs::rename(path, bak, ec);  // a failed move aside is ignored
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Fail("open " + path.string() + ": " + std::strerror(errno));
  const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  // Saved now because close may overwrite errno.
  const int writeErr = n < 0 ? errno : 0;
  const int closeRc = ::close(fd);
  if (writeErr != 0) return Fail("write " + path.string() + ": " + std::strerror(writeErr));
  if (static_cast<size_t>(n) != bytes.size()) return Fail("write " + path.string() + ": short write");
  if (closeRc != 0) return Fail("close " + path.string() + ": " + std::strerror(errno));
  return Ok();
}

void Emit(std::string_view event, const Json& fields) {
  if (!Enabled() || event.empty()) return;
  // fetch_add returns the count before this event, so the 800th passes and the 801st is dropped.
  // An event that later fails to encode has still used up its place.
  if (gEvents.fetch_add(1) + 1 > static_cast<uint32_t>(kMaxEvents)) return;

  // nlohmann::json keeps its members sorted by key, which is the line's order.
  // Invalid UTF-8 in a text (a preview of a damaged document) becomes U+FFFD
  // rather than dropping the event.
  constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
  nlohmann::json line = nlohmann::json::object();
  std::string encoded;
  try {
    line["t"] = timefmt::FormatRfc3339Nano(timefmt::Now(), /*local=*/true);
    line["event"] = std::string(event);
    line["diag"] = "pdf.hl";
    if (fields.is_object()) {
      for (auto it = fields.begin(); it != fields.end(); ++it) {
        const std::string& key = it.key();
        // These names would overwrite the envelope. "diag" is not among them, so a field of that
        // name replaces the value set above.
        if (key.empty() || key == "t" || key == "event") continue;
        line[key] = nlohmann::json::parse(it.value().dump(-1, ' ', false, kReplace));
      }
    }
    encoded = line.dump(-1, ' ', false, kReplace);
  } catch (const nlohmann::json::exception&) {
    return;  // an event that cannot be encoded is dropped
  }
  // The newline is added after the cut, so a full line takes 24,577 bytes and the next event still
  // starts on its own line.
  if (encoded.size() > kMaxLineBytes) encoded.resize(kMaxLineBytes);
  encoded.push_back('\n');

  // The lock spans size check, rename and append. Without it two threads could both rotate one
  // file, and the second move would replace the fresh .bak. A path that fails does not stop the
  // remaining ones.
  std::lock_guard<std::mutex> lock(gWriteMu);
  for (const fs::path& p : logPaths()) (void)appendCapped(p, encoded, kFileCapBytes);
}

std::string Preview(std::string_view text, int limit) {
  const std::string_view t = text::TrimSpace(text);
  if (limit <= 0) limit = 48;
  // Length is counted in runes, not bytes, and a text of exactly limit runes comes back whole,
  // without the ellipsis.
  if (static_cast<size_t>(limit) >= utf8::RuneCount(t)) return std::string(t);
  const size_t cut = utf8::ByteOffsetOfRune(t, static_cast<size_t>(limit));
  return std::string(t.substr(0, cut)) + "\u2026";
}

bool LooksListish(std::string_view text) {
  const std::string_view t = text::TrimSpace(text);
  if (t.empty() || utf8::RuneCount(t) > 80) return false;
  // The first character alone decides, so "7 days" counts although no list mark follows the digit.
  const char32_t first = utf8::DecodeAt(t, 0).rune;
  switch (first) {
    case U'\u2022': case U'\u00B7': case U'-': case U'\u2013': case U'\u2014': case U'*':
    case U'一': case U'二': case U'三': case U'四': case U'五': case U'六': case U'七':
    case U'八': case U'九': case U'十': case U'\u767E': case U'\uFF08': case U'(':
      return true;
    default:
      return first >= U'0' && first <= U'9';
  }
}

}  // namespace tendra::handtestdiag

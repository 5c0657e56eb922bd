#include "backend/pkg/memguard/memguard.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <map>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (its header is not always installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "backend/base/fileio.h"
#include "backend/base/text.h"

namespace tendra::memguard {
namespace {

constexpr uint64_t kUnknownBudget = 6 * kGiB;
constexpr uint64_t kLowBand = 3 * kGiB / 2;  // 1.5 GiB
constexpr uint64_t kFloor = 256 * kMiB;
constexpr uint64_t kMinAvailable = 1200 * kMiB;
constexpr uint64_t kWorkingSetCap = 8 * kGiB;
constexpr uint64_t kSerializeAvailable = 3 * kGiB;
constexpr uint64_t kSerializeHeap = 2 * kGiB;
constexpr uint64_t kSerializeWorkingSet = 5 * kGiB / 2;
// cgroup v1 writes a page-rounded 2^63 - 1 for "no limit"; anything this large
// is no limit on a real machine.
constexpr uint64_t kNoLimitFloor = 1ull << 60;
// /proc and cgroup files are a few KiB (and report a size of 0, so they are
// read up to a cap rather than by their size).
constexpr size_t kMaxFileBytes = 64 * 1024;

std::string_view Trim(std::string_view s) { return text::TrimSpace(s); }

// A whole decimal number, or 0.
uint64_t ParseU64(std::string_view s) {
  s = Trim(s);
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return 0;
  return v;
}

uint64_t MulOrZero(uint64_t a, uint64_t b) {
  uint64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return 0;
  return r;
}

std::string ReadSmall(const std::string& path) {
  auto r = fileio::ReadHead(path, kMaxFileBytes);
  return r ? std::move(*r) : std::string();
}

class LinuxSource final : public MemorySource {
 public:
  explicit LinuxSource(std::string root) : root_(std::move(root)) {
    if (root_.empty() || root_.back() != '/') root_ += '/';
  }

  Snapshot Read() override {
    Snapshot s;
    const std::string meminfo = ReadSmall(root_ + "proc/meminfo");
    s.TotalPhys = MeminfoKiBField(meminfo, "MemTotal");
    s.AvailPhys = MeminfoKiBField(meminfo, "MemAvailable");
    uint64_t limit = CgroupLimitValue(ReadSmall(root_ + "sys/fs/cgroup/memory.max"));
    uint64_t usage = 0;
    if (limit > 0) {
      usage = ParseU64(ReadSmall(root_ + "sys/fs/cgroup/memory.current"));
    } else {
      limit = CgroupLimitValue(ReadSmall(root_ + "sys/fs/cgroup/memory/memory.limit_in_bytes"));
      if (limit > 0) usage = ParseU64(ReadSmall(root_ + "sys/fs/cgroup/memory/memory.usage_in_bytes"));
    }
    if (limit > 0) {
      if (s.TotalPhys == 0 || limit < s.TotalPhys) s.TotalPhys = limit;
      // Without a usage figure the room under the limit is unknown; the
      // machine-wide figure still bounds it.
      if (usage > 0) {
        const uint64_t room = usage >= limit ? 0 : limit - usage;
        // A full cgroup is truly out of room; keep it visible as 1 byte so it
        // is not taken for "unknown".
        const uint64_t known = std::max<uint64_t>(room, 1);
        s.AvailPhys = s.AvailPhys == 0 ? known : std::min(s.AvailPhys, known);
      }
    }
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) s.WorkingSet = StatmResidentBytes(ReadSmall(root_ + "proc/self/statm"), static_cast<uint64_t>(page));
    if (root_ == "/") s.HeapInUse = RecentHeapInUse();
    return s;
  }

  void Trim() override { malloc_trim(0); }

 private:
  std::string root_;
};

struct State {
  std::mutex mu;
  std::shared_ptr<MemorySource> source = NewLinuxSource();
  std::map<int, std::function<void()>> hooks;
  int nextHook = 1;
};

State& St() {
  static State s;
  return s;
}

std::atomic<uint64_t> gSoftLimit{0};
std::once_flag gLimitOnce;

std::shared_ptr<MemorySource> CurrentSource() {
  State& st = St();
  std::lock_guard lock(st.mu);
  return st.source;
}

}  // namespace

uint64_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's allocator replaces malloc, and mallinfo2 then reports 0.
  return static_cast<uint64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 mi = mallinfo2();
  return static_cast<uint64_t>(mi.uordblks) + static_cast<uint64_t>(mi.hblkhd);
#endif
}

namespace {
// When the recent heap figure was last read (steady clock ticks; 0 stands for
// "never", the clock being far past it at any call), what it was, how many
// releases had run when its read began, and whether a thread is reading now.
std::atomic<int64_t> gHeapReadAt{0};
std::atomic<uint64_t> gHeapFigure{0};
std::atomic<uint64_t> gHeapFigureReleases{0};
std::atomic<bool> gHeapReading{false};
std::atomic<uint64_t> gReleases{0};
// The pause after a read: kHeapReadPauseFactor times as long as the read took,
// within kHeapReadEvery .. kHeapReadEveryAtMost. On the heap of a 20-bid
// analysis one read takes about 5 ms; at ten times, some thread held one
// arena lock or another a tenth of the matching's time, and every thread that
// allocated meanwhile in the arena being walked waited for it.
std::atomic<int64_t> gHeapPause{0};

int64_t SteadyTicks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
}  // namespace

uint64_t RecentHeapInUse() {
  const uint64_t releases = gReleases.load(std::memory_order_acquire);
  // A figure read before the last release does not show what it freed.
  const bool current = gHeapFigureReleases.load(std::memory_order_acquire) == releases;
  const int64_t last = gHeapReadAt.load(std::memory_order_acquire);
  if (current && last != 0 && SteadyTicks() - last < gHeapPause.load(std::memory_order_relaxed))
    return gHeapFigure.load(std::memory_order_relaxed);
  // One thread reads; the others take the last figure meanwhile, or read for
  // themselves when it is from before a release. The pause counts from the end
  // of a read: on a large heap one read takes longer than the pause itself.
  if (gHeapReading.exchange(true, std::memory_order_acq_rel))
    return current ? gHeapFigure.load(std::memory_order_relaxed) : HeapInUse();
  const int64_t started = SteadyTicks();
  const uint64_t v = HeapInUse();
  const int64_t ended = SteadyTicks();
  const int64_t every = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kHeapReadEvery).count();
  const int64_t atMost =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(kHeapReadEveryAtMost).count();
  gHeapPause.store(std::clamp(kHeapReadPauseFactor * (ended - started), every, atMost), std::memory_order_relaxed);
  gHeapFigure.store(v, std::memory_order_relaxed);
  gHeapFigureReleases.store(releases, std::memory_order_release);
  gHeapReadAt.store(ended, std::memory_order_release);
  gHeapReading.store(false, std::memory_order_release);
  return v;
}

uint64_t MeminfoKiBField(std::string_view meminfo, std::string_view key) {
  size_t pos = 0;
  while (pos < meminfo.size()) {
    size_t eol = meminfo.find('\n', pos);
    if (eol == std::string_view::npos) eol = meminfo.size();
    std::string_view line = meminfo.substr(pos, eol - pos);
    pos = eol + 1;
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') continue;
    std::string_view rest = Trim(line.substr(key.size() + 1));
    if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "kB") rest = Trim(rest.substr(0, rest.size() - 2));
    return MulOrZero(ParseU64(rest), 1024);
  }
  return 0;
}

uint64_t CgroupLimitValue(std::string_view text) {
  const uint64_t v = ParseU64(text);
  return v >= kNoLimitFloor ? 0 : v;
}

uint64_t StatmResidentBytes(std::string_view statm, uint64_t pageSize) {
  statm = Trim(statm);
  const size_t sp = statm.find(' ');
  if (sp == std::string_view::npos) return 0;
  std::string_view rest = statm.substr(sp + 1);
  const size_t sp2 = rest.find(' ');
  return MulOrZero(ParseU64(rest.substr(0, sp2)), pageSize);
}

std::unique_ptr<MemorySource> NewLinuxSource(std::string root) { return std::make_unique<LinuxSource>(std::move(root)); }

namespace {
class UnknownSource final : public MemorySource {
 public:
  Snapshot Read() override { return {}; }
  void Trim() override {}
};
}  // namespace

std::unique_ptr<MemorySource> NewUnknownSource() { return std::make_unique<UnknownSource>(); }

void SetSource(std::unique_ptr<MemorySource> source) {
  State& st = St();
  std::lock_guard lock(st.mu);
  st.source = source ? std::shared_ptr<MemorySource>(std::move(source)) : NewLinuxSource();
}

int64_t ComputeBudget(uint64_t totalPhys) {
  if (totalPhys == 0) return static_cast<int64_t>(kUnknownBudget);
  uint64_t limit = std::min(totalPhys / 4, kUnknownBudget);
  if (limit < kLowBand) limit = std::min(totalPhys / 3, kLowBand);
  return static_cast<int64_t>(std::max(limit, kFloor));
}

Budget ApplyProcessBudget() {
  Budget b;
  b.TotalPhys = CurrentSource()->Read().TotalPhys;
  b.Limit = ComputeBudget(b.TotalPhys);
  std::call_once(gLimitOnce, [&] { gSoftLimit.store(static_cast<uint64_t>(b.Limit)); });
  return b;
}

uint64_t SoftLimit() { return gSoftLimit.load(); }

Snapshot Read() {
  Snapshot s = CurrentSource()->Read();
  s.SoftLimit = SoftLimit();
  return s;
}

const Error& PressureError() {
  static const Error err(kPressureText);
  return err;
}

uint64_t WorkingSetCeiling(uint64_t totalPhys) {
  if (totalPhys == 0) return kWorkingSetCap;
  // T x 45 / 100 without overflow for any 64-bit T.
  const uint64_t share = totalPhys / 100 * 45 + totalPhys % 100 * 45 / 100;
  return std::min(share, kWorkingSetCap);
}

Status CheckAnalysisOf(const std::function<Snapshot()>& read, const std::function<void()>& release) {
  Snapshot s = read();
  auto lowAvail = [](const Snapshot& x) { return x.AvailPhys != 0 && x.AvailPhys < kMinAvailable; };
  if (lowAvail(s)) {
    release();
    s = read();
    if (lowAvail(s)) return std::unexpected(PressureError());
  }
  auto bigSet = [](const Snapshot& x) { return x.WorkingSet > WorkingSetCeiling(x.TotalPhys); };
  if (bigSet(s)) {
    release();
    s = read();
    if (bigSet(s)) return std::unexpected(PressureError());
  }
  auto bigHeap = [](const Snapshot& x) { return x.SoftLimit > 0 && x.HeapInUse > x.SoftLimit / 10 * 9 + x.SoftLimit % 10 * 9 / 10; };
  if (bigHeap(s)) {
    release();
    s = read();
    if (bigHeap(s)) return std::unexpected(PressureError());
  }
  return Ok();
}

bool ShouldSerializeOf(const Snapshot& s) {
  return (s.AvailPhys != 0 && s.AvailPhys < kSerializeAvailable) || s.HeapInUse > kSerializeHeap ||
         s.WorkingSet > kSerializeWorkingSet;
}

Status CheckAnalysis() {
  return CheckAnalysisOf([] { return Read(); }, [] { Release(); });
}

bool ShouldSerialize() { return ShouldSerializeOf(Read()); }

void Release() {
  std::vector<std::function<void()>> hooks;
  std::shared_ptr<MemorySource> source;
  {
    State& st = St();
    std::lock_guard lock(st.mu);
    for (auto& [id, h] : st.hooks) hooks.push_back(h);
    source = st.source;
  }
  for (auto& h : hooks) h();
  source->Trim();
  // What was freed shows in the next figure, not one read before the release.
  gReleases.fetch_add(1, std::memory_order_acq_rel);
}

int AddReleaseHook(std::function<void()> hook) {
  State& st = St();
  std::lock_guard lock(st.mu);
  const int id = st.nextHook++;
  st.hooks.emplace(id, std::move(hook));
  return id;
}

void RemoveReleaseHook(int id) {
  State& st = St();
  std::lock_guard lock(st.mu);
  st.hooks.erase(id);
}

}  // namespace tendra::memguard

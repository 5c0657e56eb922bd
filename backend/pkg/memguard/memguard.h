// The memory guard keeps a long analysis from driving the machine out of
// memory: a process budget fixed once at start-up, a check the compare pipeline
// asks whether the analysis may go on, a test whether heavy work should shrink
// to one worker, and a release of freed memory back to the operating system.
//
// Figures come from a MemorySource; the process uses the Linux source unless a
// test installs another. A figure that cannot be read is 0, and unknown figures
// never fail the check nor force serialisation. There is no runtime memory
// limit in C++: the budget the first ApplyProcessBudget computes is kept here
// and serves as the "soft limit" of the heap test (never RLIMIT_AS, which would
// turn pressure into hard allocation failures).
//
// Every function may be called from any thread at any time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "backend/base/error.h"

namespace tendra::memguard {

inline constexpr uint64_t kMiB = 1024ull * 1024ull;
inline constexpr uint64_t kGiB = 1024ull * kMiB;

inline constexpr const char* kPressureText =
    "[ERR_MEMORY_PRESSURE] 内存不足，已安全停止分析，以免系统失去响应。请关闭其他程序后重试";

// Five byte counts; 0 where unknown.
struct Snapshot {
  uint64_t TotalPhys = 0;
  uint64_t AvailPhys = 0;
  uint64_t HeapInUse = 0;
  uint64_t WorkingSet = 0;
  uint64_t SoftLimit = 0;
};

// Where the figures come from. Read fills the first four fields; the guard
// adds the soft limit.
class MemorySource {
 public:
  virtual ~MemorySource() = default;
  virtual Snapshot Read() = 0;
  // Returns freed heap memory to the operating system.
  virtual void Trim() = 0;
};

// Bytes of heap in use by whichever allocator serves malloc (the sanitizer's
// own when it replaces it), or 0 where the allocator does not say.
uint64_t HeapInUse();

// HeapInUse read afresh across all threads at most once every few
// milliseconds, else its last reading: glibc walks every arena under its lock
// for the figure, too dear for a path that runs once per pair and thread. The
// pause counts from the end of the last read and is fifty times as long as
// that read took, within kHeapReadEvery .. kHeapReadEveryAtMost. Two calls
// close together can give the same figure; a call after a Release never gives
// one read before it.
inline constexpr auto kHeapReadEvery = std::chrono::milliseconds(5);
inline constexpr auto kHeapReadEveryAtMost = std::chrono::milliseconds(250);
inline constexpr int kHeapReadPauseFactor = 50;
uint64_t RecentHeapInUse();

// The Linux source: MemTotal and MemAvailable of /proc/meminfo lowered by the
// cgroup limit (v2 memory.max, else v1 memory.limit_in_bytes; available is then
// at most limit - usage), the resident size from /proc/self/statm, heap in use
// as RecentHeapInUse gives it (mallinfo2's in-use small blocks plus mapped
// blocks), so a check that releases and reads again sees what was freed. Trim
// is malloc_trim(0). root names the folder that stands for "/" (tests).
std::unique_ptr<MemorySource> NewLinuxSource(std::string root = "/");

// A source whose figures are all unknown (zero): the guard then neither fails a
// check nor asks for a single worker. For tests that must not depend on the
// machine's memory.
std::unique_ptr<MemorySource> NewUnknownSource();

// Helpers of the Linux source, over file contents; garbled input gives 0.
uint64_t MeminfoKiBField(std::string_view meminfo, std::string_view key);  // bytes
// A cgroup limit file: a decimal byte count; "max", blank, garbage or a value
// of 2^60 or more (v1's "no limit") give 0.
uint64_t CgroupLimitValue(std::string_view text);
// Field 2 of statm (resident pages) times the page size; 0 when garbled.
uint64_t StatmResidentBytes(std::string_view statm, uint64_t pageSize);

// Installs the source the guard reads (null restores the Linux source).
// Meant for tests and start-up; not for use while checks run.
void SetSource(std::unique_ptr<MemorySource> source);

// The budget for T bytes of physical memory: 6 GiB when T is 0, else
// min(T/4, 6 GiB), or min(T/3, 1.5 GiB) when that is below 1.5 GiB; at least
// 256 MiB.
int64_t ComputeBudget(uint64_t totalPhys);

struct Budget {
  int64_t Limit = 0;
  uint64_t TotalPhys = 0;
};
// Computes the budget from the current total and, on the first call of the
// process only, keeps it as the soft limit. Later calls compute and return
// without changing the kept limit.
Budget ApplyProcessBudget();

// The current figures with the kept soft limit (0 before ApplyProcessBudget).
Snapshot Read();
// The kept soft limit alone, read from no source (0 before ApplyProcessBudget).
uint64_t SoftLimit();

// The shared pressure error (the same text every time).
const Error& PressureError();

// Ok while the analysis may go on, else the pressure error. Each failing test
// releases memory and reads again before it fails: available memory known and
// below 1200 MiB; working set above min(45 % of T, 8 GiB) (8 GiB when T is
// unknown); heap in use above 90 % of a positive soft limit.
Status CheckAnalysis();

// Whether heavy work should use one worker: available memory known and below
// 3 GiB, heap in use above 2 GiB, or working set above 2.5 GiB.
bool ShouldSerialize();

// Runs the release hooks, then returns freed heap memory to the system.
void Release();

// The check and the serialise test over any figures: read gives a fresh
// snapshot (soft limit included), release is what a failing test runs before
// it reads again.
Status CheckAnalysisOf(const std::function<Snapshot()>& read, const std::function<void()>& release);
bool ShouldSerializeOf(const Snapshot& s);
// The working-set ceiling for T bytes of physical memory.
uint64_t WorkingSetCeiling(uint64_t totalPhys);

// Registers a hook Release calls first (a cache dropping what it can rebuild).
// Returns an id for RemoveReleaseHook.
int AddReleaseHook(std::function<void()> hook);
void RemoveReleaseHook(int id);

}  // namespace tendra::memguard

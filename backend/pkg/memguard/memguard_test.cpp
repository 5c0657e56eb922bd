#include "backend/pkg/memguard/memguard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>

namespace tendra::memguard {
namespace {

namespace fs = std::filesystem;

// Hands out the queued snapshots one per read (the last one repeats) and counts
// the releases between them.
class FakeSource final : public MemorySource {
 public:
  explicit FakeSource(std::deque<Snapshot> q, int* trims = nullptr) : q_(std::move(q)), trims_(trims) {}
  Snapshot Read() override {
    Snapshot s = q_.front();
    if (q_.size() > 1) q_.pop_front();
    return s;
  }
  void Trim() override {
    if (trims_) ++*trims_;
  }

 private:
  std::deque<Snapshot> q_;
  int* trims_;
};

TEST(MemguardBudget, FromPhysicalMemory) {
  struct Case {
    uint64_t total;
    int64_t limit;
  } cases[] = {
      {16 * kGiB, static_cast<int64_t>(4 * kGiB)},
      {32 * kGiB, static_cast<int64_t>(6 * kGiB)},
      {4 * kGiB, 1431655765},
      {0, static_cast<int64_t>(6 * kGiB)},
      {600 * kMiB, static_cast<int64_t>(256 * kMiB)},
      {6 * kGiB, static_cast<int64_t>(3 * kGiB / 2)},  // the quarter is exactly 1.5 GiB
  };
  for (const Case& c : cases) EXPECT_EQ(ComputeBudget(c.total), c.limit) << c.total;
}

TEST(MemguardBudget, KeptOnceForTheProcess) {
  SetSource(std::make_unique<FakeSource>(std::deque<Snapshot>{{16 * kGiB, 8 * kGiB, 0, 0, 0}}));
  const Budget first = ApplyProcessBudget();
  EXPECT_EQ(first.Limit, static_cast<int64_t>(4 * kGiB));
  EXPECT_EQ(first.TotalPhys, 16 * kGiB);
  const Budget again = ApplyProcessBudget();
  EXPECT_EQ(again.Limit, first.Limit);
  EXPECT_EQ(again.TotalPhys, first.TotalPhys);
  // A later call on a machine that looks different computes anew but leaves the
  // kept limit alone.
  SetSource(std::make_unique<FakeSource>(std::deque<Snapshot>{{32 * kGiB, 8 * kGiB, 0, 0, 0}}));
  EXPECT_EQ(ApplyProcessBudget().Limit, static_cast<int64_t>(6 * kGiB));
  EXPECT_EQ(Read().SoftLimit, 4 * kGiB);
  SetSource(nullptr);
}

// Snapshots for the check: {total, available, heap, working set, limit}.
Status CheckWith(std::deque<Snapshot> q, int* releases) {
  FakeSource src(std::move(q));
  return CheckAnalysisOf([&] { return src.Read(); }, [&] { ++*releases; });
}

TEST(MemguardCheck, Thresholds) {
  const uint64_t T = 8 * kGiB;
  const uint64_t ceiling = 3865470566ull;
  EXPECT_EQ(WorkingSetCeiling(T), ceiling);
  EXPECT_EQ(WorkingSetCeiling(0), 8 * kGiB);
  EXPECT_EQ(WorkingSetCeiling(64 * kGiB), 8 * kGiB);
  const uint64_t L = 4 * kGiB;
  struct Case {
    const char* name;
    std::deque<Snapshot> q;
    bool ok;
    int releases;
  } cases[] = {
      {"all fine", {{T, 4 * kGiB, 1 * kGiB, 1 * kGiB, L}}, true, 0},
      {"available exactly 1200 MiB", {{T, 1200 * kMiB, 0, 0, L}}, true, 0},
      {"available 1 byte short, stays", {{T, 1200 * kMiB - 1, 0, 0, L}}, false, 1},
      {"available recovers after release", {{T, 1200 * kMiB - 1, 0, 0, L}, {T, 2 * kGiB, 0, 0, L}}, true, 1},
      {"available unknown", {{T, 0, 0, 0, L}}, true, 0},
      {"working set at the ceiling", {{T, 4 * kGiB, 0, ceiling, L}}, true, 0},
      {"working set above the ceiling", {{T, 4 * kGiB, 0, ceiling + 1, L}}, false, 1},
      {"total unknown: 8 GiB ceiling", {{0, 0, 0, 8 * kGiB, L}}, true, 0},
      {"total unknown, above 8 GiB", {{0, 0, 0, 8 * kGiB + 1, L}}, false, 1},
      {"heap at 90 %", {{T, 4 * kGiB, L * 9 / 10, 0, L}}, true, 0},
      {"heap above 90 %", {{T, 4 * kGiB, L * 9 / 10 + 1, 0, L}}, false, 1},
      {"heap without a limit", {{T, 4 * kGiB, 100 * kGiB, 0, 0}}, true, 0},
      // Each later test reads the latest snapshot: the second read passes the
      // first test but now shows the working set too large.
      {"later test on the new snapshot",
       {{T, 1 * kGiB, 0, 0, L}, {T, 2 * kGiB, 0, ceiling + 1, L}, {T, 2 * kGiB, 0, ceiling + 1, L}},
       false,
       2},
  };
  for (Case& c : cases) {
    int releases = 0;
    Status st = CheckWith(c.q, &releases);
    EXPECT_EQ(st.has_value(), c.ok) << c.name;
    EXPECT_EQ(releases, c.releases) << c.name;
    if (!st) {
      EXPECT_EQ(st.error().Text(), kPressureText) << c.name;
    }
  }
}

TEST(MemguardSerialize, Boundaries) {
  struct Case {
    Snapshot s;
    bool serialize;
  } cases[] = {
      {{16 * kGiB, 3 * kGiB, 2 * kGiB, 5 * kGiB / 2, 0}, false},
      {{16 * kGiB, 3 * kGiB - 1, 0, 0, 0}, true},
      {{16 * kGiB, 0, 0, 0, 0}, false},
      {{16 * kGiB, 8 * kGiB, 2 * kGiB + 1, 0, 0}, true},
      {{16 * kGiB, 8 * kGiB, 0, 5 * kGiB / 2 + 1, 0}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShouldSerializeOf(c.s), c.serialize) << c.s.AvailPhys << " " << c.s.HeapInUse << " " << c.s.WorkingSet;
  }
}

TEST(MemguardRelease, HooksThenTrim) {
  int trims = 0;
  SetSource(std::make_unique<FakeSource>(std::deque<Snapshot>{{}}, &trims));
  int hooked = 0;
  const int id = AddReleaseHook([&] {
    EXPECT_EQ(trims, 0);  // caches drop first, so the trim can return their memory
    ++hooked;
  });
  Release();
  RemoveReleaseHook(id);
  Release();
  EXPECT_EQ(hooked, 1);
  EXPECT_EQ(trims, 2);
  SetSource(nullptr);
}

TEST(MemguardLinux, FileParsers) {
  const std::string meminfo =
      "MemTotal:       16318412 kB\nMemFree:  1 kB\nMemAvailable:   12000000 kB\nMemAvailableX: 5 kB\n";
  EXPECT_EQ(MeminfoKiBField(meminfo, "MemTotal"), 16318412ull * 1024);
  EXPECT_EQ(MeminfoKiBField(meminfo, "MemAvailable"), 12000000ull * 1024);
  struct Bad {
    std::string text;
  } garbled[] = {{""}, {"MemTotal: lots kB\n"}, {"MemTotal: -5 kB\n"}, {"MemTotal 12 kB\n"},
                 {"MemTotal: 99999999999999999999999 kB\n"}, {"MemTotal: 18446744073709551615 kB\n"}};
  for (const Bad& b : garbled) EXPECT_EQ(MeminfoKiBField(b.text, "MemTotal"), 0u) << b.text;

  EXPECT_EQ(CgroupLimitValue("2147483648\n"), 2147483648ull);
  EXPECT_EQ(CgroupLimitValue("max\n"), 0u);
  EXPECT_EQ(CgroupLimitValue("9223372036854771712\n"), 0u);  // v1 "no limit"
  EXPECT_EQ(CgroupLimitValue("12abc"), 0u);
  EXPECT_EQ(CgroupLimitValue(""), 0u);

  EXPECT_EQ(StatmResidentBytes("1000 250 30 1 0 100 0\n", 4096), 250u * 4096);
  EXPECT_EQ(StatmResidentBytes("1000", 4096), 0u);
  EXPECT_EQ(StatmResidentBytes("x y z", 4096), 0u);
}

void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

TEST(MemguardLinux, CgroupLowersTheMachineFigures) {
  const fs::path root = fs::path(testing::TempDir()) / "memguard_root";
  fs::remove_all(root);
  WriteFile(root / "proc/meminfo", "MemTotal: 16777216 kB\nMemAvailable: 8388608 kB\n");
  WriteFile(root / "proc/self/statm", "garbage\n");
  WriteFile(root / "sys/fs/cgroup/memory.max", "2147483648\n");
  WriteFile(root / "sys/fs/cgroup/memory.current", "1610612736\n");
  Snapshot s = NewLinuxSource(root.string())->Read();
  EXPECT_EQ(s.TotalPhys, 2 * kGiB);
  EXPECT_EQ(s.AvailPhys, 512 * kMiB);
  EXPECT_EQ(s.WorkingSet, 0u);

  // cgroup v1 when v2 says "max"; a v1 "no limit" keeps the machine figures.
  WriteFile(root / "sys/fs/cgroup/memory.max", "max\n");
  WriteFile(root / "sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
  s = NewLinuxSource(root.string())->Read();
  EXPECT_EQ(s.TotalPhys, 16 * kGiB);
  EXPECT_EQ(s.AvailPhys, 8 * kGiB);
  WriteFile(root / "sys/fs/cgroup/memory/memory.limit_in_bytes", "1073741824\n");
  WriteFile(root / "sys/fs/cgroup/memory/memory.usage_in_bytes", "2000000000\n");
  s = NewLinuxSource(root.string())->Read();
  EXPECT_EQ(s.TotalPhys, 1 * kGiB);
  EXPECT_EQ(s.AvailPhys, 1u);  // a full cgroup is known to be out of room

  // Nothing readable at all: every figure unknown, and unknown never fails.
  fs::remove_all(root);
  s = NewLinuxSource(root.string())->Read();
  EXPECT_EQ(s.TotalPhys, 0u);
  EXPECT_EQ(s.AvailPhys, 0u);
  int releases = 0;
  EXPECT_TRUE(CheckWith({s}, &releases).has_value());
  EXPECT_FALSE(ShouldSerializeOf(s));
}

TEST(MemguardLinux, RealProcFiles) {
  SetSource(nullptr);
  const Snapshot s = Read();
  EXPECT_GT(s.TotalPhys, 0u);
  EXPECT_GT(s.AvailPhys, 0u);
  EXPECT_LE(s.AvailPhys, s.TotalPhys);
  EXPECT_GT(s.WorkingSet, 0u);
  EXPECT_GT(s.HeapInUse, 0u);
  EXPECT_LT(s.WorkingSet, s.TotalPhys);
}

// A check that releases memory and reads again must see what was freed, even
// though the heap figure is otherwise kept for a few milliseconds.
TEST(MemguardLinux, ReleaseReadsTheHeapAfresh) {
  SetSource(nullptr);
  constexpr size_t kBlock = 64 * kMiB;
  Release();
  void* volatile block = std::malloc(kBlock);  // volatile: the pair is not optimised away
  ASSERT_NE(block, nullptr);
  const uint64_t holding = Read().HeapInUse;
  EXPECT_GE(holding, kBlock);
  std::free(block);
  Release();
  EXPECT_LT(Read().HeapInUse + kBlock / 2, holding);
}

}  // namespace
}  // namespace tendra::memguard

#include "backend/domain/similarity/exact_runs.h"

#include <gtest/gtest.h>

#include "backend/base/log.h"
#include "backend/base/utf8.h"
#include "backend/domain/similarity/test_texts.h"

namespace tendra::similarity {
namespace {

using testing::HanRun;

using namespace std::chrono_literals;


TEST(ExactRunTest, RunesAndText) {
  const std::string text = "甲乙丙丁";
  EXPECT_EQ((ExactRun{1, 3, 0, 2}).Text(text), "乙丙");
  EXPECT_EQ((ExactRun{1, 3, 0, 2}).Runes(), 2);
  EXPECT_EQ((ExactRun{3, 5, 0, 2}).Text(text), "");
  EXPECT_EQ((ExactRun{-1, 2, 0, 3}).Text(text), "");
  EXPECT_EQ((ExactRun{3, 1, 0, 0}).Runes(), 0);
}

TEST(ExactRunTest, BudgetDependsOnLength) {
  EXPECT_EQ(exactDiffStepsFor(2000, 2000), kExactDiffSteps);
  EXPECT_EQ(exactDiffStepsFor(10, 2001), kExactDiffStepsLong);
  EXPECT_EQ(exactDiffStepsFor(2001, 10), kExactDiffStepsLong);
}

// Texts that share no stretch of the minimum length have no exact runs, and
// the test that says so agrees with the differ's equal pieces.
TEST(FindExactRunsTest, SharedStretchDecides) {
  const std::string run = HanRun(0x4E00, 19);
  const std::string other = HanRun(0x5000, 30);
  EXPECT_FALSE(shareRunOf(utf8::ToRunes(run + "甲" + other), utf8::ToRunes(other.substr(0, 15) + run + "乙"), 20));
  EXPECT_TRUE(FindExactRuns(run + "甲" + other, other.substr(0, 15) + run + "乙", 0).empty());
  EXPECT_TRUE(shareRunOf(utf8::ToRunes("丙" + run + "甲"), utf8::ToRunes(run + "甲丁"), 20));
  EXPECT_EQ(FindExactRuns("丙" + run + "甲", run + "甲丁", 0), (std::vector<ExactRun>{{1, 21, 0, 20}}));
  EXPECT_FALSE(shareRunOf(U"", U"甲", 1));
  EXPECT_TRUE(shareRunOf(U"甲", U"乙甲", 1));
}

TEST(FindExactRunsTest, ShortTextsHaveNone) {
  const std::string run = HanRun(0x4E00, 19);
  EXPECT_TRUE(FindExactRuns(run, run, 0).empty());
  EXPECT_EQ(FindExactRuns(run + "甲", run + "甲", 0).size(), 1u);
}

// Thirteen shared runs of 20 to 32 runes, separated by runes that differ: the
// twelve longest come back in the order of A.
TEST(FindExactRunsTest, KeepsTheTwelveLongestInOrderOfA) {
  std::string a, b;
  std::vector<int> lengths{26, 20, 31, 22, 28, 24, 32, 21, 30, 23, 27, 25, 29};
  for (size_t i = 0; i < lengths.size(); ++i) {
    const std::string run = HanRun(0x4E00 + static_cast<char32_t>(100 * i), lengths[i]);
    a += run + "x";
    b += run + "y";
  }
  const std::vector<ExactRun> runs = FindExactRuns(a, b, 20);
  ASSERT_EQ(runs.size(), 12u);
  int lastA = -1;
  for (const ExactRun& r : runs) {
    EXPECT_GT(r.StartA, lastA);
    EXPECT_NE(r.Runes(), 20);
    lastA = r.StartA;
  }
  EXPECT_EQ(runs[0].StartA, 0);
  EXPECT_EQ(runs[0].Runes(), 26);
  EXPECT_EQ(runs[1].StartA, 48);  // after the run of 26, "x", the dropped run of 20 and "x"
  EXPECT_EQ(runs[1].Runes(), 31);
}

TEST(FindExactRunsTest, SelectionTiesAndCounts) {
  const std::vector<ExactRun> runs{{30, 50, 0, 20}, {0, 20, 30, 50}, {60, 85, 60, 85}, {90, 95, 90, 95}};
  EXPECT_EQ(selectExactRuns(runs, 0, 1), (std::vector<ExactRun>{{60, 85, 60, 85}}));
  // Of the two of 20 runes the one that starts first on A.
  EXPECT_EQ(selectExactRuns(runs, 0, 2), (std::vector<ExactRun>{{0, 20, 30, 50}, {60, 85, 60, 85}}));
  EXPECT_EQ(selectExactRuns(runs, 5, 0).size(), 4u);
  EXPECT_TRUE(selectExactRuns(runs, 26, 0).empty());
}

class CapturedLog {
 public:
  CapturedLog() {
    previous_ = log::SetSink([this](const log::Record& r) { records.push_back(r); });
  }
  ~CapturedLog() { log::SetSink(previous_); }
  std::vector<log::Record> records;

 private:
  log::Sink previous_;
};

const Json* AttrOf(const log::Record& r, std::string_view key) {
  for (const log::Attr& a : r.attrs)
    if (a.key == key) return &a.value;
  return nullptr;
}

// A budget too small for two short texts: one warning, the counter one
// higher, and the coarse result is still used; a budget large enough gives
// the minimal script without a warning.
TEST(ExtractEqualRunsTest, ExhaustedBudgetIsCountedAndLogged) {
  const textdiff::Differ differ;
  const std::u32string a = U"共同前缀甲乙丙丁戊共同后缀";
  const std::u32string b = U"共同前缀子丑寅卯辰共同后缀";
  const uint64_t before = DiffTimeoutCount();
  CapturedLog logs;
  const std::vector<ExactRun> runs = extractEqualRunsWith(differ, a, b, 1);
  EXPECT_EQ(DiffTimeoutCount(), before + 1);
  ASSERT_EQ(logs.records.size(), 1u);
  const log::Record& r = logs.records[0];
  EXPECT_EQ(r.level, log::Level::kWarn);
  EXPECT_EQ(r.message, "diff_timeout");
  ASSERT_NE(AttrOf(r, "hits"), nullptr);
  EXPECT_EQ(AttrOf(r, "hits")->get<uint64_t>(), before + 1);
  EXPECT_EQ(AttrOf(r, "steps")->get<int64_t>(), 1);
  EXPECT_EQ(AttrOf(r, "runesA")->get<int64_t>(), 13);
  EXPECT_EQ(AttrOf(r, "runesB")->get<int64_t>(), 13);
  EXPECT_EQ(runs, (std::vector<ExactRun>{{0, 4, 0, 4}, {9, 13, 9, 13}}));

  CapturedLog quiet;
  extractEqualRunsWith(differ, a, b, kExactDiffSteps);
  EXPECT_TRUE(quiet.records.empty());
  EXPECT_EQ(DiffTimeoutCount(), before + 1);
}

// A busy machine is a slow clock: a differ whose clock jumps 10 s at every
// reading finds the same runs as one whose clock stands still, because only
// the step budget bounds the search.
TEST(ExtractEqualRunsTest, TheClockPlaysNoPart) {
  const textdiff::Differ slow(textdiff::Options{.clock = [] {
    static textdiff::TimePoint now{};
    return now += 10s;
  }});
  const textdiff::Differ still(textdiff::Options{.clock = [] { return textdiff::TimePoint{}; }});
  std::string a, b;
  for (int i = 0; i < 40; ++i) {
    a += HanRun(0x4E00 + 40 * i, 25) + "甲";
    b += HanRun(0x4E00 + 40 * i, 25) + "乙丙";
  }
  const std::u32string ra = utf8::ToRunes(a), rb = utf8::ToRunes(b);
  const uint64_t before = DiffTimeoutCount();
  const std::vector<ExactRun> calm = extractEqualRunsWith(still, ra, rb, exactDiffStepsFor(ra.size(), rb.size()));
  EXPECT_EQ(extractEqualRunsWith(slow, ra, rb, exactDiffStepsFor(ra.size(), rb.size())), calm);
  EXPECT_EQ(calm.size(), 40u);
  EXPECT_EQ(DiffTimeoutCount(), before);
}

}  // namespace
}  // namespace tendra::similarity

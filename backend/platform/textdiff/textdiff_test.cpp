#include "backend/platform/textdiff/textdiff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "backend/base/utf8.h"

namespace tendra::textdiff {
namespace {

using namespace std::chrono_literals;

std::u32string R(std::string_view s) { return utf8::ToRunes(s); }

Piece Eq(std::string_view s) { return {Op::kEqual, R(s)}; }
Piece Del(std::string_view s) { return {Op::kDelete, R(s)}; }
Piece Ins(std::string_view s) { return {Op::kInsert, R(s)}; }

std::string Show(const std::vector<Piece>& ps) {
  std::string out;
  for (const Piece& p : ps) {
    out += p.op == Op::kEqual ? "=" : p.op == Op::kDelete ? "-" : "+";
    out += "[" + utf8::FromRunes(p.text) + "]";
  }
  return out;
}

size_t EditCount(const std::vector<Piece>& ps) {
  size_t n = 0;
  for (const Piece& p : ps)
    if (p.op != Op::kEqual) n += p.text.size();
  return n;
}

// Deletions plus insertions of a shortest script: |a| + |b| - 2 LCS.
size_t MinimalEdits(const std::u32string& a, const std::u32string& b) {
  std::vector<std::vector<size_t>> l(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j)
      l[i][j] = a[i - 1] == b[j - 1] ? l[i - 1][j - 1] + 1 : std::max(l[i - 1][j], l[i][j - 1]);
  return a.size() + b.size() - 2 * l[a.size()][b.size()];
}

TEST(DifferTest, SimpleCases) {
  const Differ d;
  struct Case {
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      {"", "", ""},
      {"abc", "abc", "=[abc]"},
      {"", "abc", "+[abc]"},
      {"abc", "", "-[abc]"},
      {"abc", "ab123c", "=[ab]+[123]=[c]"},
      {"a123bc", "abc", "=[a]-[123]=[bc]"},
      {"投标人应当按照要求", "投标人必须按照要求", "=[投标人]-[应当]+[必须]=[按照要求]"},
      {"a", "b", "-[a]+[b]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Show(d.Diff(R(c.a), R(c.b))), c.want) << c.a << " / " << c.b;
}

// Random texts over a small alphabet (many coincidences, so many possible
// scripts): every script spells both texts and is as short as a shortest one.
TEST(DifferTest, ScriptsAreValidAndMinimal) {
  std::mt19937 rng(7);
  const std::u32string alphabet = U"ab投标c ";
  const Differ d(Options{0ns, {}});
  for (int round = 0; round < 400; ++round) {
    auto gen = [&] {
      std::u32string s;
      const size_t n = rng() % 40;
      for (size_t i = 0; i < n; ++i) s.push_back(alphabet[rng() % alphabet.size()]);
      return s;
    };
    const std::u32string a = gen(), b = gen();
    std::vector<Piece> ps = d.Diff(a, b);
    ASSERT_EQ(TextA(ps), a);
    ASSERT_EQ(TextB(ps), b);
    ASSERT_EQ(EditCount(ps), MinimalEdits(a, b)) << Show(ps);
    for (size_t i = 0; i < ps.size(); ++i) {
      ASSERT_FALSE(ps[i].text.empty());
      if (i > 0) {
        ASSERT_NE(ps[i].op, ps[i - 1].op);
      }
    }
    CleanupSemantic(ps);
    ASSERT_EQ(TextA(ps), a);
    ASSERT_EQ(TextB(ps), b);
  }
}

// A clock that jumps far past any deadline after its first reading: the
// search stops at once and the open middle comes back whole.
TEST(DifferTest, DeadlineGivesCoarseButValidScript) {
  int calls = 0;
  Clock clock = [&calls] {
    const auto t = TimePoint{} + (calls == 0 ? 0s : 10s);
    ++calls;
    return t;
  };
  const Differ timed(Options{1s, clock});
  const std::u32string a = R("前缀 the quick brown fox 后缀");
  const std::u32string b = R("前缀 a quick brown dog 后缀");
  const std::vector<Piece> coarse = timed.Diff(a, b);
  EXPECT_EQ(Show(coarse), "=[前缀 ]-[the quick brown fox]+[a quick brown dog]=[ 后缀]");
  EXPECT_GT(calls, 1);

  const Differ untimed(Options{0ns, {}});
  const std::vector<Piece> fine = untimed.Diff(a, b);
  EXPECT_EQ(TextA(fine), a);
  EXPECT_EQ(TextB(fine), b);
  EXPECT_LT(EditCount(fine), EditCount(coarse));
}

// A step budget stops the search where the texts alone decide: a budget of
// one step gives the coarse script, whatever the clock says, and tells so; the
// default budget gives the minimal one without reading the clock at all.
TEST(DifferTest, StepBudgetGivesCoarseButValidScript) {
  int calls = 0;
  Clock clock = [&calls] { return TimePoint{} + std::chrono::seconds(10 * calls++); };
  const Differ d(Options{.clock = clock});
  const std::u32string a = R("前缀 the quick brown fox 后缀");
  const std::u32string b = R("前缀 a quick brown dog 后缀");
  bool exhausted = false;
  const std::vector<Piece> coarse = d.DiffWithin(a, b, 1, &exhausted);
  EXPECT_TRUE(exhausted);
  EXPECT_EQ(Show(coarse), "=[前缀 ]-[the quick brown fox]+[a quick brown dog]=[ 后缀]");
  const std::vector<Piece> fine = d.Diff(a, b);
  EXPECT_EQ(TextA(fine), a);
  EXPECT_EQ(TextB(fine), b);
  EXPECT_LT(EditCount(fine), EditCount(coarse));
  EXPECT_EQ(d.DiffWithin(a, b, kDefaultStepBudget, &exhausted), fine);
  EXPECT_FALSE(exhausted);
  EXPECT_EQ(calls, 0);
}

TEST(DifferTest, PerCallTimeoutOverridesTheDefault) {
  int calls = 0;
  Clock clock = [&calls] { return TimePoint{} + std::chrono::milliseconds(200 * calls++); };
  const Differ d(Options{10s, clock});
  // 100 ms is gone by the second reading; 10 s is not.
  EXPECT_EQ(Show(d.Diff(R("xaybzc"), R("xpyqzr"), 100ms)), "=[x]-[aybzc]+[pyqzr]");
  calls = 0;
  EXPECT_EQ(EditCount(d.Diff(R("xaybzc"), R("xpyqzr"))), 6u);
}

TEST(CleanupMergeTest, Table) {
  struct Case {
    std::vector<Piece> in;
    std::vector<Piece> want;
  } cases[] = {
      {{Eq("a"), Del("b"), Ins("c")}, {Eq("a"), Del("b"), Ins("c")}},
      {{Eq("a"), Eq("b"), Eq("c")}, {Eq("abc")}},
      {{Del("a"), Ins("b"), Del("c"), Ins("d"), Eq("e"), Eq("f")}, {Del("ac"), Ins("bd"), Eq("ef")}},
      // Text common to the deletion and insertion moves out to both sides.
      {{Del("a"), Ins("abc"), Del("dc")}, {Eq("a"), Del("d"), Ins("b"), Eq("c")}},
      {{Eq("x"), Del("a"), Ins("abc"), Del("dc"), Eq("y")}, {Eq("xa"), Del("d"), Ins("b"), Eq("cy")}},
      // A single edit slides over a neighbour it repeats.
      {{Eq("a"), Ins("ba"), Eq("c")}, {Ins("ab"), Eq("ac")}},
      {{Eq("c"), Ins("ab"), Eq("a")}, {Eq("ca"), Ins("ba")}},
      {{Eq("a"), Del("b"), Eq("c"), Del("ac"), Eq("x")}, {Del("abc"), Eq("acx")}},
      {{Eq(""), Ins("a"), Eq(""), Del("b")}, {Del("b"), Ins("a")}},
  };
  for (auto& c : cases) {
    std::vector<Piece> got = c.in;
    CleanupMerge(got);
    EXPECT_EQ(Show(got), Show(c.want)) << Show(c.in);
  }
}

TEST(CleanupSemanticTest, Table) {
  struct Case {
    std::vector<Piece> in;
    std::vector<Piece> want;
  } cases[] = {
      // Nothing to do.
      {{Del("ab"), Ins("cd"), Eq("12"), Del("e")}, {Del("ab"), Ins("cd"), Eq("12"), Del("e")}},
      {{Del("abc"), Ins("ABC"), Eq("1234"), Del("wxyz")}, {Del("abc"), Ins("ABC"), Eq("1234"), Del("wxyz")}},
      // A short equality between edits is absorbed.
      {{Del("a"), Eq("b"), Del("c")}, {Del("abc"), Ins("b")}},
      {{Del("ab"), Eq("cd"), Del("e"), Eq("f"), Ins("g")}, {Del("abcdef"), Ins("cdfg")}},
      {{Ins("1"), Eq("A"), Del("B"), Ins("2"), Eq("_"), Ins("1"), Eq("A"), Del("B"), Ins("2")},
       {Del("AB_AB"), Ins("1A2_1A2")}},
      // Edits slide to word boundaries.
      {{Eq("The c"), Del("ow and the c"), Eq("at.")}, {Eq("The "), Del("cow and the "), Eq("cat.")}},
      // Overlapping deletion and insertion keep the overlap.
      {{Del("abcxxx"), Ins("xxxdef")}, {Del("abc"), Eq("xxx"), Ins("def")}},
      {{Del("xxxabc"), Ins("defxxx")}, {Ins("def"), Eq("xxx"), Del("abc")}},
      {{Del("abcd1212"), Ins("1212efghi"), Eq("----"), Del("A3"), Ins("3BC")},
       {Del("abcd"), Eq("1212"), Ins("efghi"), Eq("----"), Del("A"), Eq("3"), Ins("BC")}},
      // Too small an overlap stays an edit.
      {{Del("abcxx"), Ins("xxdef")}, {Del("abcxx"), Ins("xxdef")}},
  };
  for (auto& c : cases) {
    std::vector<Piece> got = c.in;
    CleanupSemantic(got);
    EXPECT_EQ(Show(got), Show(c.want)) << Show(c.in);
  }
}

// Long repetitive edits: sliding an edit along a run of one rune, and a deletion
// and an insertion overlapping over such a run, take one pass each (a clean-up
// that rebuilt the pieces at every step would not finish here).
TEST(CleanupSemanticTest, LongRepetitiveEditsStayLinear) {
  const size_t n = 300000;
  const std::u32string run(n, U'a');
  std::vector<Piece> slide{{Op::kEqual, U"b" + run}, {Op::kInsert, run}, {Op::kEqual, U"c"}};
  CleanupSemantic(slide);
  EXPECT_EQ(TextA(slide), U"b" + run + U"c");
  EXPECT_EQ(TextB(slide), U"b" + run + run + U"c");

  std::vector<Piece> overlap{{Op::kDelete, U"x" + run}, {Op::kInsert, run + U"y"}};
  CleanupSemantic(overlap);
  EXPECT_EQ(overlap, (std::vector<Piece>{{Op::kDelete, U"x"}, {Op::kEqual, run}, {Op::kInsert, U"y"}}));

  const Differ d;
  std::vector<Piece> ps = d.Diff(U"b" + run + U"c", U"b" + run + run + U"c");
  CleanupSemantic(ps);
  EXPECT_EQ(TextB(ps), U"b" + run + run + U"c");
}

}  // namespace
}  // namespace tendra::textdiff

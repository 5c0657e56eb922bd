/*
 * Pins the block-id functions case by case: merging, splitting, expanding, marking repeats,
 * grouping into segments, normalized ids and rune spans. The list tests fill in only the paragraph
 * fields that the tested function reads, call it once and compare the outcome in list order.
 */
#include "backend/domain/normalize/block_ids.h"

#include <gtest/gtest.h>

namespace tendra::normalize {
namespace {

using Strings = std::vector<std::string>;

// "AB" with "A" guards the comparison by whole parts, since a substring search would wrongly find
// "A" there. The nested call checks that a block coming back after another one is not added again.
TEST(BlockIDs, ComposeMerged) {
  struct Case {
    std::string existing, next, want;
  };
  const std::vector<Case> cases = {
      {"A", "B", "A+B"}, {"A+B", "A", "A+B"}, {"A+B", "B", "A+B"}, {"A", "", "A"},
      {"", "B", "B"},    {" A ", " A", "A"},  {"A+B", "C", "A+B+C"}, {"AB", "A", "AB+A"},
  };
  for (const auto& c : cases) EXPECT_EQ(ComposeMergedBlockID(c.existing, c.next), c.want) << c.existing << "|" << c.next;
  // A, then B, then A again.
  EXPECT_EQ(ComposeMergedBlockID(ComposeMergedBlockID("A", "B"), "A"), "A+B");
}

TEST(BlockIDs, SplitAndPrimary) {
  EXPECT_EQ(SplitBlockID("P", 0), "P");
  EXPECT_EQ(SplitBlockID(" P ", 1), "P#1");
  EXPECT_EQ(SplitBlockID("P", 2), "P#2");
  EXPECT_EQ(SplitBlockID("", 0), "n#split#0");
  EXPECT_EQ(SplitBlockID("  ", 2), "n#split#2");
  EXPECT_EQ(PrimarySourceBlockID("#5"), "#5");
  EXPECT_EQ(PrimarySourceBlockID("P#2"), "P");
  EXPECT_EQ(PrimarySourceBlockID(" P#2#3 "), "P");
  EXPECT_EQ(PrimarySourceBlockID(""), "");
}

TEST(BlockIDs, EnsureUniqueMarksRepeats) {
  std::vector<Paragraph> ps(6);
  const Strings ids = {"X", " X ", "X", "", "X#1", "Y"};
  for (size_t i = 0; i < ps.size(); ++i) {
    // Index starts at 5 so that it differs from the position: the paragraph without an id sits at
    // position 3, has Index 8 and gets "n0008".
    ps[i].Index = static_cast<int>(i) + 5;
    ps[i].BlockID = ids[i];
  }
  EnsureUniqueParagraphBlockIDs(ps);
  Strings got;
  for (const auto& p : ps) got.push_back(p.BlockID);
  // A source id X#1 after a marked repeat keeps its text: marks are not entered.
  EXPECT_EQ(got, (Strings{"X", "X#1", "X#2", "n0008", "X#1", "Y"}));
}

TEST(BlockIDs, Expand) {
  EXPECT_EQ(ExpandBlockIDs("P#1+Q"), (Strings{"P#1+Q", "P#1", "P", "Q"}));
  EXPECT_EQ(ExpandBlockIDs("P#1"), (Strings{"P#1", "P"}));
  EXPECT_EQ(ExpandBlockIDs("  "), Strings{});
  // The blank part is skipped, the second "A" is a duplicate, and "#2" stays whole because nothing
  // stands before its "#".
  EXPECT_EQ(ExpandBlockIDs("A+ +A+#2"), (Strings{"A+ +A+#2", "A", "#2"}));
}

Paragraph Para(int index, std::string blockId, std::string source, int splitPart = 0) {
  Paragraph p;
  p.Index = index;
  p.BlockID = std::move(blockId);
  p.SourceParseBlockID = std::move(source);
  p.SplitPart = splitPart;
  return p;
}

TEST(BlockIDs, SegMapKinds) {
  const std::vector<Paragraph> ps = {
      Para(0, "P", "P", 1),  Para(1, "P#1", "P", 2),  // one block split in two
      Para(2, "S#1", "", 1),                          // a lone piece
      Para(3, "A+B", "A+B"),                          // merged, only member
      Para(4, "C", ""),                               // one to one
      Para(5, " ", " "),                              // no key: no entry
      Para(6, "M+N", "M"),                            // merged by block id
  };
  // Seven paragraphs give five entries: the two "P" pieces share one and the blank one has none.
  // "S" comes from the block id "S#1" and is split through its SplitPart alone, while "M" is
  // merged only because its block id contains "+".
  const auto map = BuildBlockSegMap(ps);
  ASSERT_EQ(map.size(), 5u);
  EXPECT_EQ(map[0].ParseBlockID, "P");
  EXPECT_EQ(map[0].SegIndexes, (std::vector<int>{0, 1}));
  EXPECT_EQ(map[0].MapKind, "split");
  EXPECT_EQ(map[1].ParseBlockID, "S");
  EXPECT_EQ(map[1].MapKind, "split");
  EXPECT_EQ(map[2].ParseBlockID, "A+B");
  EXPECT_EQ(map[2].MapKind, "merged");
  EXPECT_EQ(map[3].ParseBlockID, "C");
  EXPECT_EQ(map[3].MapKind, "one_to_one");
  EXPECT_EQ(map[4].ParseBlockID, "M");
  EXPECT_EQ(map[4].MapKind, "merged");
}

TEST(BlockIDs, CanonicalTypeAndNormalizedIDs) {
  EXPECT_EQ(CanonicalBlockType(" Catalog "), "toc");
  EXPECT_EQ(CanonicalBlockType("TOC"), "toc");
  EXPECT_EQ(CanonicalBlockType("Table"), "table");
  EXPECT_EQ(FormatNormalizedID("n:p/1"), "n:p/1");
  EXPECT_EQ(FormatNormalizedID(" p/1 "), "n:p/1");
  EXPECT_EQ(FormatNormalizedID(" "), "");

  // One paragraph for each source of the key: the path key, the parse-node key, and Index when
  // both are blank.
  std::vector<Paragraph> ps(3);
  ps[0].PathKey = " p/3 ";
  ps[1].ParseNodeID = "node/2";
  ps[2].Index = 12;
  AssignNormalizedIDs(ps);
  EXPECT_EQ(ps[0].PathKey, "p/3");
  EXPECT_EQ(ps[0].NormalizedID, "n:p/3");
  EXPECT_EQ(ps[1].PathKey, "node/2");
  EXPECT_EQ(ps[1].ParseNodeID, "node/2");
  EXPECT_EQ(ps[2].PathKey, "auto/12");
  EXPECT_EQ(ps[2].ParseNodeID, "auto/12");
  EXPECT_EQ(ps[2].NormalizedID, "n:auto/12");
}

TEST(BlockIDs, GlobalRuneSpans) {
  const std::string full = "甲乙丙\n\nab\n\n丁";  // 9 + 2 + 2 + 2 + 3 bytes
  std::vector<Paragraph> ps(5);
  ps[0].Start = 0, ps[0].End = 9;
  ps[1].Start = 11, ps[1].End = 13;
  ps[2].Start = 15, ps[2].End = 18;
  // Neither offset moves the cursor, which still stands at byte 15 from the paragraph before.
  // Start 1 of the next paragraph therefore lies behind it and forces the restart.
  ps[3].Start = -4, ps[3].End = 400;  // clamped
  ps[4].Start = 1, ps[4].End = 10;    // after a later offset: restarts; cut rune counts its bytes
  AssignGlobalRuneSpans(full, ps);
  EXPECT_EQ(ps[0].GlobalStart, 0);
  EXPECT_EQ(ps[0].GlobalEnd, 3);
  // Byte 11 follows three Han characters of 3 bytes each and two line feeds, so 5 runes come
  // before it; "ab" then ends at rune 7.
  EXPECT_EQ(ps[1].GlobalStart, 5);
  EXPECT_EQ(ps[1].GlobalEnd, 7);
  EXPECT_EQ(ps[2].GlobalStart, 9);
  EXPECT_EQ(ps[2].GlobalEnd, 10);
  EXPECT_EQ(ps[3].GlobalStart, 0);
  EXPECT_EQ(ps[3].GlobalEnd, 10);
  EXPECT_EQ(ps[4].GlobalStart, 1);  // one stray byte of 甲
  // Byte 10 lies after the 9 bytes of three runes and one line feed, which makes 4.
  EXPECT_EQ(ps[4].GlobalEnd, 4);
}

}  // namespace
}  // namespace tendra::normalize

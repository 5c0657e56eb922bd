/*
 * Checks the workspace verdicts with small tables and hand-made segment records. A builder makes
 * segments that pass, and the tests then spoil one property at a time, so that a failure points at
 * a single condition. The last test runs a real id check and follows its report into JSON.
 */
#include "backend/app/workspace/workspace_verdict.h"

#include <gtest/gtest.h>

#include "backend/app/workspace/workspace_test_fixture.h"

namespace tendra::app {
namespace {

TEST(WorkspaceVerdict, CrossFormatBySourceFormats) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  } cases[] = {{"docx", "docx", false}, {"", "", false},    {"docx", "pdf", true}, {"doc", "docx", true},
               {"", "pdf", true},       {"pdf", "", true},  {"", "docx", false},   {"doc", "", false}};
  for (const auto& c : cases) EXPECT_EQ(workspaceCrossFormat(c.a, c.b), c.want) << c.a << "|" << c.b;
}

// Both paragraph ids are filled in, so a segment from here can only count against the result
// through its range. With a range it runs to 10 on both sides.
compare::SegmentRecord Ranged(std::string id, bool withRange, bool excluded = false) {
  auto s = testing::Segment(std::move(id), 0, 0, 0.9, "甲", "乙");
  s.SegANormID = "a-n0";
  s.SegBNormID = "b-n0";
  if (withRange) {
    s.CleanEndA = 10;
    s.CleanEndB = 10;
  }
  s.ExcludedByTender = excluded;
  return s;
}

TEST(WorkspaceVerdict, HalfTheSegmentsWithoutACleanRangeOrABlankIdNeedReanalysis) {
  // Two of four without a range: at least half.
  EXPECT_TRUE(segmentsNeedReanalyze({Ranged("1", false), Ranged("2", false), Ranged("3", true), Ranged("4", true)}));
  // One of four: not yet.
  EXPECT_FALSE(segmentsNeedReanalyze({Ranged("1", false), Ranged("2", true), Ranged("3", true), Ranged("4", true)}));
  // A range that starts at its end counts as none; tender-excluded segments do not count.
  auto empty = Ranged("e", true);
  empty.CleanStartB = 10;
  // The two excluded segments drop out, which leaves one kept segment without a range: 2 * 1 >= 1.
  EXPECT_TRUE(segmentsNeedReanalyze({empty, Ranged("x", false, true), Ranged("y", false, true)}));
  EXPECT_FALSE(segmentsNeedReanalyze({Ranged("x", false, true)}));
  EXPECT_FALSE(segmentsNeedReanalyze({}));
  // One blank normalized id is enough.
  auto blank = Ranged("b", true);
  // Two spaces rather than an empty string, so the id has to be trimmed before it is tested. The
  // ranges are all in order here, hence the id alone decides.
  blank.SegBNormID = "  ";
  EXPECT_TRUE(segmentsNeedReanalyze({blank, Ranged("2", true), Ranged("3", true)}));
}

TEST(WorkspaceVerdict, EmptyHashesAreNotTheSameFile) {
  EXPECT_FALSE(workspaceSameFile("", ""));
  EXPECT_FALSE(workspaceSameFile("abc", "abd"));
  EXPECT_TRUE(workspaceSameFile("abc", "abc"));
}

TEST(WorkspaceVerdict, ValidationWireForm) {
  // On side A "a9" is not in the manifest and the single space counts as an empty key, while B
  // names its one known id twice without harm.
  auto report = compare::ValidateWorkspaceNormIDs(compare::ManifestNormIDSet({"a1"}), compare::ManifestNormIDSet({"b1"}),
                                                  {"a1", "a9", " "}, {"b1", "b1"});
  const auto dto = toWorkspaceValidationDTO(report);
  EXPECT_FALSE(dto.OK);
  // Nothing is missing on B, so its key is left out instead of being written as an empty list.
  EXPECT_EQ(DumpJson(ToJson(dto)),
            R"({"ok":false,"missingOnA":["a9"],"emptyMatchNorms":1,"message":"NormID 不一致：A缺1 B缺0 空键1"})");
  EXPECT_EQ(DumpJson(ToJson(WorkspaceValidationDTO{.Message = "ok"})), R"({"ok":true,"message":"ok"})");
}

}  // namespace
}  // namespace tendra::app

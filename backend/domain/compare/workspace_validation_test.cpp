/*
 * Checks the id report and the block reasons against exact strings, so a changed wording fails
 * here. The first test runs a table against two fixed sets; the second goes through the reasons in
 * the order the code tests them.
 */
#include "backend/domain/compare/workspace_validation.h"

#include <gtest/gtest.h>

namespace tendra::compare {
namespace {

TEST(WorkspaceValidation, NormIDReports) {
  auto setA = ManifestNormIDSet({" a1 ", "a2", "  ", ""});
  auto setB = ManifestNormIDSet({"b1"});
  // " a1 " is trimmed and both blanks are dropped, which leaves a1 and a2.
  EXPECT_EQ(setA.size(), 2u);
  EXPECT_TRUE(setA.contains("a1"));

  struct Case {
    const char* name;
    std::vector<std::string> idsA, idsB;
    bool ok;
    std::vector<std::string> missA, missB;
    int empty;
    std::string message;
  };
  // In bothSides, q and r are absent from A and z from B, and the blank id is counted but not
  // listed, hence 2, 1 and 1.
  std::vector<Case> cases = {
      {"none", {}, {}, true, {}, {}, 0, "ok"},
      {"allFound", {"a1", " a2"}, {"b1"}, true, {}, {}, 0, "ok"},
      {"trimmedDuplicate", {"x9", " x9 "}, {"b1"}, false, {"x9"}, {}, 0, "NormID 不一致：A缺1 B缺0 空键0"},
      {"blanks", {" "}, {""}, false, {}, {}, 2, "NormID 不一致：A缺0 B缺0 空键2"},
      {"bothSides", {"q", "a1", "r"}, {"z", " "}, false, {"q", "r"}, {"z"}, 1, "NormID 不一致：A缺2 B缺1 空键1"},
  };
  for (const auto& c : cases) {
    auto r = ValidateWorkspaceNormIDs(setA, setB, c.idsA, c.idsB);
    EXPECT_EQ(r.OK, c.ok) << c.name;
    EXPECT_EQ(r.MissingOnA, c.missA) << c.name;
    EXPECT_EQ(r.MissingOnB, c.missB) << c.name;
    EXPECT_EQ(r.EmptyMatchNorms, c.empty) << c.name;
    EXPECT_EQ(r.Message, c.message) << c.name;
  }
}

TEST(WorkspaceValidation, HardBlockReasons) {
  Config c = DefaultConfig();
  const std::string now = ComputeNormConfigHash(c);
  // With an empty hash the mismatch check is skipped, and the "0123" case below would yield no
  // reason.
  ASSERT_FALSE(now.empty());
  WorkspaceNormIDReport ok;
  WorkspaceNormIDReport bad = ValidateWorkspaceNormIDs({}, {}, {"gone"}, {});
  // Message keeps its default "ok" while OK is false, which calls for the general text.
  WorkspaceNormIDReport okMessageButNotOK;
  okMessageButNotOK.OK = false;

  EXPECT_EQ(WorkspaceStaleHardBlockReason("  ", c, ok), "缺少归一化配置指纹，请重新分析后再打开对照阅读");
  EXPECT_EQ(WorkspaceStaleHardBlockReason("0123", c, ok), "归一化配置与分析结果不一致，请重新分析后再打开对照阅读");
  EXPECT_EQ(WorkspaceStaleHardBlockReason(" " + now + " ", c, ok), "");
  EXPECT_EQ(WorkspaceStaleHardBlockReason(now, c, bad), "NormID 不一致：A缺1 B缺0 空键0；请重新分析后再打开对照阅读");
  EXPECT_EQ(WorkspaceStaleHardBlockReason(now, c, okMessageButNotOK),
            "匹配段 NormID 与 Manifest 不一致；请重新分析后再打开对照阅读");
}

}  // namespace
}  // namespace tendra::compare

/*
 * Checks which project documents an analysis leaves out, the reason it gives for them, and the
 * two-document minimum. The tests build plain in-memory records through one helper and pass them
 * straight to the functions, so no parser or store is involved and the tests share no state.
 * Expected texts are spelled out in full, so a change of wording or of list order fails here.
 */
#include "backend/domain/compare/left_out.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tendra::compare {
namespace {

using ::testing::ElementsAre;

// Format stays empty, so such a record counts as DOCX only through the ".docx" ending of its file
// name.
document::Document Doc(std::string id, std::string status, std::string error = "") {
  document::Document d;
  // Copied, not moved, because the next line still needs the id.
  d.ID = id;
  d.FileName = id + ".docx";
  d.Status = std::move(status);
  d.ErrorMsg = std::move(error);
  return d;
}

TEST(LeftOut, ReasonsOfDocumentsThatDidNotParse) {
  struct Case {
    const char* name;
    document::Document doc;
    // The code cases turn on the last "[ERR_" marker: text up to its "]" is dropped, the rest is
    // trimmed, and an empty rest falls back to the fixed wording. Text without a marker is kept
    // whole. 300 runes become 200 plus "…".
    std::string want;
  } cases[] = {
      {"timed out", Doc("a", "failed", "解析超时"), "解析超时"},
      {"code dropped", Doc("a", "failed", "[ERR_PARSE_FAILED] 文件已损坏"), "文件已损坏"},
      {"the user's part of a wrapped error", Doc("a", "failed", "parse with docx-quenbar: [ERR_PARSE_FAILED] 无法打开"),
       "无法打开"},
      {"a lower-level text as it stands", Doc("a", "failed", "hash file a.docx: read: I/O error"),
       "hash file a.docx: read: I/O error"},
      {"no text", Doc("a", "failed", "  "), "解析失败"},
      {"only a code", Doc("a", "failed", "[ERR_INTERNAL]"), "解析失败"},
      {"pending", Doc("a", "pending"), "尚未解析完成"},
      {"parsing", Doc("a", "parsing"), "尚未解析完成"},
      {"long text cut", Doc("a", "failed", std::string(300, 'x')), std::string(200, 'x') + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(LeftOutReason(c.doc), c.want) << c.name;
}

TEST(LeftOut, TheProjectsDocumentsThatDidNotParseLessTheTender) {
  const std::vector<document::Document> project{Doc("a", "parsed"), Doc("bad", "failed", "解析超时"),
                                                Doc("late", "pending"), Doc("tender", "failed", "x")};
  EXPECT_THAT(LeftOutDocumentsOf(project, "tender"),
              ElementsAre(LeftOutDocument{"bad", "bad.docx", "解析超时"}, LeftOutDocument{"late", "late.docx", "尚未解析完成"}));
  // An empty tender id matches no document here, so the failed tender joins "bad" and "late",
  // making three.
  EXPECT_EQ(LeftOutDocumentsOf(project, "").size(), 3u);
  EXPECT_TRUE(LeftOutDocumentsOf({Doc("a", "parsed")}, "").empty());
}

TEST(LeftOut, ParsedBidsOutsideTheSelectionWithTheirReason) {
  auto named = [](std::string id, std::string file, std::string format) {
    document::Document d = Doc(std::move(id), "parsed");
    d.FileName = std::move(file);
    d.Format = std::move(format);
    return d;
  };
  // " 投标书.PDF" pairs with "投标书.docx" because the name is trimmed after its extension is cut. The
  // tender is never listed itself, yet its name still counts among the DOCX names, which gives
  // "tenderTwin" the same-name reason.
  const std::vector<document::Document> project{
      named("docx", "投标书.docx", "docx"),     named("twin", " 投标书.PDF", "pdf"),
      named("other", "报价单.pdf", "pdf"),      named("lone", "说明.pdf", "pdf"),
      named("tender", "招标文件.docx", "docx"), named("tenderTwin", "招标文件.pdf", "pdf"),
  };
  EXPECT_THAT(LeftOutDocumentsOf(project, "tender", {"docx", "other"}),
              ElementsAre(LeftOutDocument{"twin", " 投标书.PDF", "同名 DOCX 优先"},
                          LeftOutDocument{"lone", "说明.pdf", "未勾选"},
                          LeftOutDocument{"tenderTwin", "招标文件.pdf", "同名 DOCX 优先"}));
  // A PDF whose name no DOCX shares is left out only as not chosen; a chosen twin is compared.
  EXPECT_THAT(LeftOutDocumentsOf(project, "tender", {"docx", "twin", "other", "lone", "tenderTwin"}), ElementsAre());
  EXPECT_TRUE(LeftOutDocumentsOf(project, "tender").empty()) << "no selection: every parsed bid takes part";
}

TEST(LeftOut, OnlyParsedDocumentsTakePartAndAtLeastTwo) {
  auto ids = [](const Result<std::vector<document::Document>>& r) {
    std::vector<std::string> out;
    // A failed result holds no list to dereference, so it yields no ids.
    if (r)
      for (const auto& d : *r) out.push_back(d.ID);
    return out;
  };
  auto two = ParsedDocumentsOf({Doc("b", "parsed"), Doc("bad", "failed", "x"), Doc("late", "pending"), Doc("a", "parsed")});
  ASSERT_TRUE(two);
  EXPECT_THAT(ids(two), ElementsAre("b", "a")) << "project order, the others left out";
  // The second list has two documents but one parsed, showing that the minimum counts parsed
  // documents only.
  for (const auto& few : {std::vector<document::Document>{}, {Doc("a", "parsed"), Doc("b", "failed")}}) {
    auto r = ParsedDocumentsOf(few);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), kErrNeedTwoParsed);
  }
}

TEST(LeftOut, TheWordsTheOverviewAndTheReportUse) {
  EXPECT_EQ(LeftOutDocumentText({"d", "丙公司投标文件.docx", "解析超时"}), "未参与比对：丙公司投标文件.docx：解析超时");
  EXPECT_EQ(FailedPairText({"a", "b", "甲.docx", "乙.docx", "broken table"}),
            "比对失败，已略过：甲.docx ↔ 乙.docx：broken table");
}

}  // namespace
}  // namespace tendra::compare

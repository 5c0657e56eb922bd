// The pair evidence export: the row builders and the record over hand-built
// workspaces, the risk verdict and job facts over a real store, and the whole
// export of a real analysis through the dispatch table, read back from the
// written workbook.
#include "backend/app/pair_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "backend/app/compare_result.h"
#include "backend/app/compare_service.h"
#include "backend/app/pipeline_wiring.h"
#include "backend/app/service_test_fixture.h"
#include "backend/base/uuid.h"
#include "backend/domain/compare/config.h"
#include "backend/base/text.h"
#include "backend/domain/image/deriv.h"
#include "backend/domain/report/export_file.h"
#include "backend/infra/storage/compare_repo.h"
#include "backend/pkg/memguard/memguard.h"
#include "backend/platform/shell/dispatch.h"
#include "backend/platform/xlsx/testing/xlsx_reader.h"

namespace tendra::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The default page of 1 suits tests that ignore pages. A page of 0 with an empty label stands for
// a paragraph whose page is unknown, which the rows show as "—". The normalized id is derived from
// the index in the same way as in Match below, so a match and its paragraph agree on both keys.
ParagraphManifestDTO Para(int index, std::string text, int page = 1, std::string label = "") {
  ParagraphManifestDTO p;
  p.Index = index;
  p.Text = std::move(text);
  p.Page = page;
  p.PageLabel = std::move(label);
  p.NormalizedID = "n" + std::to_string(index);
  return p;
}

// The match deliberately carries no text, so a row's text has to be looked up among the paragraphs
// unless a test fills in the text fields itself. The score of 0.876 has a fraction that must be
// rounded: 87.6 becomes 88 percent.
MatchAnchorDTO Match(std::string id, int a, int b) {
  MatchAnchorDTO m;
  m.ID = std::move(id);
  m.SegAIndex = a;
  m.SegBIndex = b;
  m.SegANormID = "n" + std::to_string(a);
  m.SegBNormID = "n" + std::to_string(b);
  m.Tier = "red";
  m.Score = 0.876;
  m.BlockKind = "body";
  m.BodyRange = "paragraph";
  m.Source = "content";
  return m;
}

// ---- match rows and the record ------------------------------------------------------------

TEST(PairExportRows, MatchRowsSkipTenderExclusionsAndFindSectionsPagesAndFullTexts) {
  PairWorkspaceDTO ws;
  ws.ParagraphsA = {Para(0, "第一章 总则"), Para(1, "投标人应当按照招标文件的要求编制投标文件。", 2)};
  // The only paragraph of B sits at position 0 of the list but has index 9, so a lookup by list
  // position instead of by Index would fail here. It has page 0 and the label "iv", so its page
  // can only come from the label.
  ws.ParagraphsB = {Para(9, "投标人应当按照招标文件的要求编制投标文件，并负责。", 0, "iv")};
  ws.OutlineA = {{.Title = " ", .ParaStart = 0, .ParaEnd = 0}, {.Title = "第一章", .ParaStart = 0, .ParaEnd = 3}};
  // The section starts at paragraph 20, after the match's index 9, so side B has an outline and
  // still no section to name.
  ws.OutlineB = {{.Title = "第五章", .ParaStart = 20, .ParaEnd = 0}};

  MatchAnchorDTO kept = Match("s1", 1, 9);
  kept.PageA = 2;
  kept.PageLabelB = "iv";
  kept.OverlapRunes = 19;
  // The excluded match comes first and overlaps by 100 runes. If it slipped through, it would take
  // row 0 and raise the overlap sum from 19 to 119, so both checks below would notice.
  MatchAnchorDTO excluded = Match("s2", 0, 9);
  excluded.ExcludedByTender = true;
  excluded.OverlapRunes = 100;
  ws.Matches = {excluded, kept};

  ExportMatchRows got = projectExportMatchRows(ws);
  ASSERT_EQ(got.rows.size(), 1u);
  const report::PairMatchRow& r = got.rows[0];
  EXPECT_EQ(r.Tier, "高度雷同");
  EXPECT_EQ(r.SectionA, "第一章");  // the blank-titled section holding it is passed over
  EXPECT_EQ(r.SectionB, "—");       // index 9 lies in no section of B
  // Side A has a page number and no label, so the number is printed. Side B has a label, and the
  // label is what is shown.
  EXPECT_EQ(r.PageA, "2");
  EXPECT_EQ(r.PageB, "iv");
  EXPECT_EQ(r.TextA, "投标人应当按照招标文件的要求编制投标文件。");  // from the paragraphs: the match carries no text
  EXPECT_EQ(r.TextB, "投标人应当按照招标文件的要求编制投标文件，并负责。");
  EXPECT_EQ(r.ScorePct, 88);
  EXPECT_EQ(got.overlapSum, 19);

  // A match whose paragraph is missing falls back to its own trimmed texts.
  MatchAnchorDTO orphan = Match("s3", 40, 41);
  // A text of blanks counts as missing, so the raw text is taken next and trimmed. Side B has a
  // usable text of its own and needs no such step.
  orphan.TextA = "  ";
  orphan.TextARaw = " 原始文本 ";
  orphan.TextB = "乙方文本";
  ws.Matches = {orphan};
  got = projectExportMatchRows(ws);
  ASSERT_EQ(got.rows.size(), 1u);
  EXPECT_EQ(got.rows[0].TextA, "原始文本");
  EXPECT_EQ(got.rows[0].TextB, "乙方文本");
}

TEST(PairExportRows, RecordCountsRepeatRateAndRiskFallback) {
  PairWorkspaceDTO ws;
  ws.DocA.FileName = "甲.docx";
  ws.DocB.FileName = "乙.docx";
  // Together these two paragraphs give 5 runes: the first is trimmed to 3, and the second has no
  // text, so its display text adds 2. The page count of A is 7, the highest page seen, not the
  // number of paragraphs.
  ws.ParagraphsA = {Para(0, " 一二三 ", 3), Para(1, "", 7)};
  ws.ParagraphsA[1].DisplayText = "四五";
  ws.ParagraphsB = {Para(0, "x", 1)};
  // A recorded length outranks the text at hand, so B counts 40 runes although its text is the
  // single rune "x".
  ws.ParagraphsB[0].TextLength = 40;
  MatchAnchorDTO excluded = Match("s1", 0, 0);
  excluded.ExcludedByTender = true;
  ws.Matches = {excluded};
  ws.Scores.Flag = "medium";
  ws.FormatCompare.OverallScore = 0.675;
  ws.TenderExclusion = PairTenderExclusionDTO{.ExcludedSegmentCount = 6};

  // The rate is the evidence score as a percentage with one decimal, held between 0 and 100:
  // 0.4567 gives 45.7, while 1.2 is cut to 100 and -0.5 is raised to 0.
  struct Case {
    double evidence;
    double pct;
  } cases[] = {{0.4567, 45.7}, {1.2, 100}, {-0.5, 0}, {0, 0}};
  for (const Case& c : cases) {
    ws.Scores.EvidenceScore = c.evidence;
    // The first argument is the risk verdict as level and triggers. The second holds the job
    // facts: tier name, minimum overlap and the number of excluded segments.
    report::PairEvidenceWorkbook wb = buildPairEvidenceWorkbook({}, {"严格", 12, 0}, ws);
    EXPECT_DOUBLE_EQ(wb.RepeatRatePct, c.pct) << c.evidence;
  }

  // Excluded matches give no rows, but the visible count still stands.
  ws.VisibleContentCount = 3;
  report::PairEvidenceWorkbook wb = buildPairEvidenceWorkbook({"", "雷同段 2 段"}, {"已调整", 10, 0}, ws);
  EXPECT_TRUE(wb.MatchRows.empty());
  EXPECT_EQ(wb.ContentCount, 3);
  EXPECT_EQ(wb.RiskLevel, "medium");  // a blank verdict level falls back to the pair's flag
  EXPECT_EQ(wb.RiskTriggers, "雷同段 2 段");
  EXPECT_EQ(wb.PageCountA, 7);
  EXPECT_EQ(wb.PageCountB, 1);
  EXPECT_EQ(wb.RuneCountA, 5);
  EXPECT_EQ(wb.RuneCountB, 40);
  // The overall format score of 0.675 is 67.5 percent, and the half rounds up.
  EXPECT_EQ(wb.FormatSimPct, 68);
  EXPECT_EQ(wb.SensitivityTier, "已调整");
  EXPECT_EQ(wb.MinOverlapRunes, 10);
  EXPECT_EQ(wb.TenderExcludedCount, 6);  // the pair record's 0 gives way to the workspace's
  // The format sheet keeps its seven rows even though this workspace has no format detail, and the
  // keyword sheet keeps one placeholder row though no keyword is set.
  EXPECT_EQ(wb.FormatRows.size(), 7u);
  ASSERT_EQ(wb.KeywordRows.size(), 1u);

  // This is the reverse of the case above. The verdict now has a level, so the pair's "medium"
  // flag is ignored, and the job facts hold a count of 2, which wins over the workspace's 6.
  ws.VisibleContentCount = 0;
  wb = buildPairEvidenceWorkbook({"high", ""}, {"严格", 12, 2}, ws);
  EXPECT_EQ(wb.ContentCount, 0);
  EXPECT_EQ(wb.RiskLevel, "high");
  EXPECT_EQ(wb.TenderExcludedCount, 2);
}

TEST(PairExportRows, RiskComesFromTheMatrixBeforeTheTopPairs) {
  CompareResultDTO r;
  r.TopPairs = {{.PairID = "p1", .RiskLevel = "high", .RiskTriggers = {"甲"}},
                {.PairID = "p2", .RiskLevel = "low", .RiskTriggers = {"丙", "丁"}}};
  // Pair p1 appears in both lists with different levels and triggers. The whole verdict has to
  // come from the matrix entry, never a level from one list with triggers from the other.
  r.Matrix = {{.PairID = "p0", .RiskLevel = "low"}, {.PairID = "p1", .RiskLevel = "medium", .RiskTriggers = {"乙", "戊"}}};
  struct Case {
    const char* pairId;
    bool found;
    const char* level;
    const char* triggers;
  } cases[] = {
      {" p1 ", true, "medium", "乙；戊"},
      {"p2", true, "low", "丙；丁"},
      {"p9", false, "", ""},
  };
  for (const Case& c : cases) {
    // The id is trimmed before the search, so " p1 " finds p1. An id in neither list gives no
    // value at all, which lets a caller tell an absent pair from one whose level is blank.
    auto got = resolvePairExportRisk(c.pairId, r);
    ASSERT_EQ(got.has_value(), c.found) << c.pairId;
    if (!got) continue;
    EXPECT_EQ(got->level, c.level) << c.pairId;
    EXPECT_EQ(got->triggers, c.triggers) << c.pairId;
  }
  EXPECT_EQ(pairNotInResultMessage("p9"), "结果摘要中未找到该对（pairId=p9），无法导出核查档位");
}

// ---- keywords, fingerprints, metadata --------------------------------------------------------

TEST(PairExportRows, KeywordRows) {
  // The two paragraphs differ in what is known of their page: the first has a label only, the
  // second has neither label nor number. Both write Alpha in a different case, so the search has
  // to ignore case to find them both.
  const std::vector<ParagraphManifestDTO> a = {Para(7, "本项目 Alpha 方案", 0, "P3"), Para(12, "alpha 附录", 0)};
  std::vector<ParagraphManifestDTO> b = {Para(2, "", 5)};
  // The text is empty, so the hit on side B can only come from the display text.
  b[0].DisplayText = "ALPHA 与 Beta";

  struct Case {
    const char* name;
    std::vector<std::string> keywords;
    size_t rows;
    int64_t both;
  } cases[] = {
      {"none", {}, 1, 0},
      {"one rune only", {"甲", " 乙 "}, 1, 0},
      {"case twins", {"Alpha", "ALPHA"}, 1, 1},
  };
  // Keywords of a single rune are dropped, also when blanks make them look longer, as in " 乙 ". A
  // list left empty by this still yields one row, so the sheet is never without content. Spellings
  // that differ only in case merge into one row, and their shared hit is counted once.
  for (const Case& c : cases) {
    ExportKeywordRows got = keywordExportRows(c.keywords, a, b);
    ASSERT_EQ(got.rows.size(), c.rows) << c.name;
    EXPECT_EQ(got.bothSideCount, c.both) << c.name;
  }
  ExportKeywordRows none = keywordExportRows({"甲"}, a, b);
  EXPECT_EQ(none.rows[0].ZeroHitNote, "未配置关键信息");
  EXPECT_EQ(none.rows[0].Keyword, "");

  // Four keywords give three rows because "alpha" repeats "Alpha", and the spelling given first is
  // the one shown. A keyword found nowhere keeps its row with a count of 0, which tells the reader
  // that it was searched for.
  ExportKeywordRows got = keywordExportRows({"Alpha", "alpha", "方案", "无此词"}, a, b);
  ASSERT_EQ(got.rows.size(), 3u);
  EXPECT_EQ(got.rows[0].Keyword, "Alpha");
  EXPECT_EQ(got.rows[0].HitsA, "页P3 · 段7 · 本项目 Alpha 方案\n页— · 段12 · alpha 附录");
  EXPECT_EQ(got.rows[0].HitsB, "页5 · 段2 · ALPHA 与 Beta");
  // Two hits on side A and one on side B make 3.
  EXPECT_EQ(got.rows[0].HitCount, 3);
  EXPECT_EQ(got.rows[1].HitsB, "—");
  EXPECT_EQ(got.rows[1].HitCount, 1);
  EXPECT_EQ(got.rows[2].HitsA, "—");
  EXPECT_EQ(got.rows[2].HitCount, 0);
  // Only Alpha is found on both sides. The second keyword occurs in A alone and the third in
  // neither.
  EXPECT_EQ(got.bothSideCount, 1);
}

TEST(PairExportRows, FingerprintRowsAndMetadataFromTheWorkspace) {
  FingerprintHintDTO h;
  h.PageA = 0;
  h.PageLabelB = "ii";
  h.WinnowScore = 0.675;
  // Each side fills a different text field, A the preview and B the full text, to show that either
  // one is enough to give the row its text.
  h.TextAPreview = "预览A";
  h.TextB = "全文B";
  // The hit count is the size of this list, so the two entries can stay empty.
  h.Hits = {{}, {}};
  h.ReasonCodes = {"短语重合", "顺序一致"};
  auto rows = fingerprintExportRows({h});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].PageA, "—");
  EXPECT_EQ(rows[0].PageB, "ii");
  EXPECT_EQ(rows[0].StrengthPct, 68);
  EXPECT_EQ(rows[0].TextA, "预览A");
  EXPECT_EQ(rows[0].TextB, "全文B");
  EXPECT_EQ(rows[0].HitCount, 2);
  EXPECT_EQ(rows[0].Reason, "短语重合；顺序一致");

  PairWorkspaceDTO ws;
  ws.MetadataA = {{"author", "张三", ""}, {"x-custom", "1", ""}};
  ws.MetadataB = {{"author", "张三", ""}, {"company", "乙公司", ""}, {"y-custom", "2", ""}};
  report::PairEvidenceWorkbook wb = buildPairEvidenceWorkbook({}, {}, ws);
  // The shared author takes one row, and each of the other three keys takes its own. Unknown keys
  // get the same general label but are not merged, so x-custom and y-custom stay apart. The keys
  // of A come first, followed by those that only B has.
  ASSERT_EQ(wb.MetadataRows.size(), 4u);
  EXPECT_EQ(wb.MetadataSameCount, 1);
  EXPECT_EQ(wb.MetadataRows[1].Field, "其他属性");
  EXPECT_EQ(wb.MetadataRows[2].Field, "公司/单位");
  // A property that one side lacks is judged as missing, not as different, and the cell of that
  // side stays empty.
  EXPECT_EQ(wb.MetadataRows[2].ValueA, "");
  EXPECT_EQ(wb.MetadataRows[2].Judge, "缺失");
  EXPECT_EQ(wb.MetadataRows[3].Field, "其他属性");
}

// The workbook and the overview name one number of shared fields: keys that
// describe the pictures or the reading are not properties the authors share.
TEST(PairExportRows, MetadataCountIsTheOverviewsCount) {
  // Both sides agree on the picture digest, the picture count and the format source, so counting
  // equal keys alone would give a number that is too high. The same tool name stands under
  // producer here and under creator_tool in B, and it still counts as shared.
  const std::vector<MetadataRecordDTO> a = {{"author", "张三", ""},
                                            {"embedded_image_sha256", "ab12", "embedded-image"},
                                            {"embedded_image_count", "1", "embedded-image"},
                                            {"format_source", "docx", ""},
                                            {"producer", "WPS", ""}};
  const std::vector<MetadataRecordDTO> b = {{"author", "张三", ""},
                                            {"embedded_image_sha256", "ab12", "embedded-image"},
                                            {"embedded_image_count", "1", "embedded-image"},
                                            {"format_source", "docx", ""},
                                            {"creator_tool", "WPS", ""}};
  PairWorkspaceDTO ws;
  ws.MetadataA = a;
  ws.MetadataB = b;
  report::PairEvidenceWorkbook wb = buildPairEvidenceWorkbook({}, {}, ws);
  // The overview's counter works on domain records, so the lists are converted here to run both
  // counts on the same data.
  auto records = [](const std::vector<MetadataRecordDTO>& list) {
    std::vector<metadata::Record> out;
    for (const auto& r : list) out.push_back({.Key = r.Key, .Value = r.Value});
    return out;
  };
  const int overview = countMetadataSameFields(records(a), records(b));
  EXPECT_EQ(overview, 2);  // the author and the creator tool
  EXPECT_EQ(wb.MetadataSameCount, overview);
  std::vector<std::string> fields;
  for (const auto& row : wb.MetadataRows) fields.push_back(row.Field + "=" + row.ValueA + "|" + row.ValueB);
  // The shared tool is spread over two half-empty rows, although the count above includes it. The
  // shared count therefore can't be worked out by comparing the two values of each row. The
  // picture and format source keys give no rows.
  EXPECT_EQ(fields, (std::vector<std::string>{"作者=张三|张三", "其他属性=WPS|", "创作工具=|WPS"}));
}

// ---- images and format -----------------------------------------------------------------------

class PairExportImages : public ::testing::Test {
 protected:
  // The cache root is process-wide state, so each test points it at its own temporary folder and
  // TearDown clears it again. Otherwise later tests would look for derivatives in this fixture's
  // folder.
  void SetUp() override { image::SetDerivCacheRoot((dir_.Path() / "deriv").string()); }
  void TearDown() override { image::SetDerivCacheRoot(""); }
  fileio::TempDir dir_{"pair-export-images"};
};

TEST_F(PairExportImages, RowsSimilarityNotesAndThumbnails) {
  const std::string digest = "0123456789abcdef0123456789abcdef";
  // Side B of the matches below has no inline thumbnail, only this digest, so its picture can come
  // from nowhere but the cache. Side A carries its picture inline as a data URL, and the two
  // sources are thereby tested in one row.
  image::WriteDerivJPEG(digest, "t", "\xFF\xD8\xFFjpeg");

  ImageMatchDTO raster;
  raster.MatchType = "similar";
  raster.Distance = 7;
  raster.ThumbA = "data:image/png;base64," + text::Base64Encode("\x89PNG\r\n\x1a\nbody");
  raster.SHA256B = digest;
  raster.PageLabelA = "3";
  raster.FigureOrdinalA = 2;
  raster.FileNameA = "image1.png";

  // A similar match with distance 0 shows "—" instead of a percentage, while a distance of 7 shows
  // 93, which is 100 minus 7. An exact match shows 100 without a distance being set.
  ImageMatchDTO zero = raster;
  zero.Distance = 0;

  // Both sides have picture bytes at hand, one inline and one in the cache, yet neither may be
  // placed in the sheet because of the format. The note then tells the reader why the cells are
  // empty.
  ImageMatchDTO vector;
  vector.MatchType = "exact";
  vector.FormatA = "emf";
  vector.FormatB = "emf";
  vector.ThumbA = raster.ThumbA;
  vector.SHA256B = digest;

  ImageMatchDTO vectorB = raster;  // only side B cannot be drawn
  vectorB.FormatA = "png";
  // No format is set for side B, so the file extension is the only sign that it can't be drawn.
  // Side A is unaffected and keeps its thumbnail.
  vectorB.FileNameB = "image9.wmf";

  ImageMatchDTO hinted = vector;
  // A hint that comes with the match replaces the generated one, after trimming.
  hinted.PreviewHint = "  自带提示  ";

  ImageCompareDTO c;
  c.Matches = {raster, zero, vector, vectorB, hinted};
  auto rows = imageExportRows(c);
  ASSERT_EQ(rows.size(), 5u);

  EXPECT_EQ(rows[0].MatchType, "相似");
  EXPECT_EQ(rows[0].SimPct, "93");
  // The location joins the parts that are known, and a side with none of them gets "—".
  EXPECT_EQ(rows[0].LocA, "页3 · 图2 · image1.png");
  EXPECT_EQ(rows[0].LocB, "—");
  EXPECT_EQ(rows[0].ThumbA, "\x89PNG\r\n\x1a\nbody");
  EXPECT_EQ(rows[0].ExtA, ".png");
  EXPECT_EQ(rows[0].ThumbB, "\xFF\xD8\xFFjpeg");  // the cached derivative
  EXPECT_EQ(rows[0].ExtB, ".jpg");
  EXPECT_EQ(rows[0].Note, "");

  EXPECT_EQ(rows[1].SimPct, "—");

  EXPECT_EQ(rows[2].MatchType, "完全相同");
  EXPECT_EQ(rows[2].SimPct, "100");
  EXPECT_TRUE(rows[2].ThumbA.empty());
  EXPECT_TRUE(rows[2].ThumbB.empty());
  EXPECT_EQ(rows[2].Note, image::UnsupportedEmbedHint("emf"));

  EXPECT_FALSE(rows[3].ThumbA.empty());
  EXPECT_TRUE(rows[3].ThumbB.empty());
  EXPECT_EQ(rows[3].Note, image::UnsupportedEmbedHint(""));  // B's format, not A's "png"

  EXPECT_EQ(rows[4].Note, "自带提示");

  // Neither an inline picture without a payload nor a digest missing from the cache gives a value,
  // so a caller never receives an empty picture to embed.
  EXPECT_FALSE(exportThumbBytes("data:image/png;base64,", "").has_value());
  EXPECT_FALSE(exportThumbBytes("", "ffffffffffffffffffff").has_value());
}

TEST(PairExportRows, FormatRowsScoreOnlyTheDimensionsThereAre) {
  FormatCompareDTO fc;
  fc.HasDetail = true;
  // The key "fonts" occurs twice, and the first entry counts: the row shows 68 from 0.675, not 10
  // from 0.1.
  fc.Detail.Dimensions = {{.Key = "fonts", .Score = 0.675}, {.Key = "size", .Score = 1}, {.Key = "fonts", .Score = 0.1}};
  fc.Detail.DocA.Fonts = {{"宋体", 3}, {"黑体", 1}};
  fc.Detail.DocB.Sizes = {{"12pt", 5}};
  fc.Detail.SharedFonts = {"宋体", "仿宋"};
  fc.Detail.DocA.HeadingLevels = {1, 2, 2};
  fc.Detail.DocB.TableCount = 4;
  fc.Detail.DocA.Headers = {"页眉一", "页眉二"};
  auto rows = formatExportRows(fc);
  // The rows are fixed in number and order whatever the dimensions contain, so the checks below
  // can address them by position.
  ASSERT_EQ(rows.size(), 7u);
  const char* dims[] = {"字体", "字号", "页眉", "页脚", "表格数", "标题层级", "样式段落数"};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(rows[i].Dim, dims[i]);
  EXPECT_EQ(rows[0].Score, "68");
  EXPECT_EQ(rows[0].SumA, "宋体×3、黑体×1");
  EXPECT_EQ(rows[0].Shared, "宋体、仿宋");
  EXPECT_EQ(rows[1].Score, "100");
  EXPECT_EQ(rows[1].SumB, "12pt×5");
  EXPECT_EQ(rows[2].SumA, "页眉一、页眉二");
  EXPECT_EQ(rows[4].SumB, "4");
  // A dimension that was not scored leaves the cell blank, since "0" would claim a comparison that
  // found nothing alike. A plain count such as the one in the last row does show its zero.
  EXPECT_EQ(rows[5].Score, "");  // no heading dimension
  EXPECT_EQ(rows[5].SumA, "1、2、2");
  EXPECT_EQ(rows[6].SumA, "0");
}

// ---- the service over a real store -------------------------------------------------------------

// Answers the save dialog with a fixed path and keeps what it was asked.
class RecordingDialogs final : public shell::Dialogs {
 public:
  explicit RecordingDialogs(std::string answer) : answer_(std::move(answer)) {}
  Result<std::vector<std::string>> OpenMultipleFiles(const shell::OpenDialogOptions&) override { return {}; }
  Result<std::string> OpenDirectory(const shell::OpenDialogOptions&) override { return std::string(); }
  Result<std::string> SaveFile(const shell::SaveDialogOptions& opts) override {
    // The request is recorded before the failure is reported, so a test can inspect what was asked
    // in either case.
    asked.push_back(opts);
    if (fail) return Fail(std::string("dialog broke"));
    return answer_;
  }
  Result<std::string> Message(const shell::MessageDialogOptions&) override { return std::string(); }
  std::vector<shell::SaveDialogOptions> asked;
  bool fail = false;

 private:
  std::string answer_;
};

class PairExportStoreTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // The memory source is process-wide as well. It is replaced before any analysis runs, and
    // TearDown puts the default back.
    memguard::SetSource(memguard::NewUnknownSource());
    repo_ = std::make_shared<storage::SQLiteCompareRepo>(db_);
    meta_ = std::make_shared<storage::SQLiteMetadataRepo>(db_);
  }
  void TearDown() override {
    // The service is released first, while the store behind its repositories is still open.
    svc_.reset();
    memguard::SetSource(nullptr);
    StoreFixture::TearDown();
  }
  std::string Project() {
    auto p = manager_->Create({}, "项目" + std::to_string(++n_));
    EXPECT_TRUE(p);
    return p ? p->ID : "";
  }
  std::string Doc(const std::string& projectId, const std::string& name) {
    document::Document d;
    d.ID = NewUuid();
    d.ProjectID = projectId;
    d.FileName = name;
    // The id doubles as the hash, which gives every document a distinct one. No text is imported
    // for these documents, so they serve tests that read pair and job records, not a full export.
    d.FileHash = d.ID;
    d.Format = "docx";
    d.Status = std::string(document::kStatusParsed);
    EXPECT_TRUE(docs_->Save({}, d));
    return d.ID;
  }
  compare::Job StoredJob(const std::string& projectId, std::string_view status, int minOverlap) {
    compare::Job j;
    j.ID = NewUuid();
    j.ProjectID = projectId;
    j.Status = std::string(status);
    j.Config = compare::DefaultConfig();
    j.Config.MinOverlapRunes = minOverlap;
    // The hash is computed from the config, so it has to follow the change to the minimum overlap.
    // Set earlier, it would describe the default settings instead of the stored ones.
    j.Config.NormConfigHash = compare::ComputeNormConfigHash(j.Config);
    j.CreatedAt = timefmt::Now();
    EXPECT_TRUE(repo_->CreateJob({}, j));
    return j;
  }
  compare::PairRecord StoredPair(const std::string& jobId, const std::string& a, const std::string& b, int excluded) {
    compare::PairRecord p;
    p.ID = NewUuid();
    p.JobID = jobId;
    p.DocAID = a;
    p.DocBID = b;
    p.ExcludedSegmentCount = excluded;
    p.MetadataFlagsJSON = "null";
    p.Flag = "none";
    EXPECT_TRUE(repo_->SavePairs({}, {p}));
    return p;
  }
  // The service is built from the members as they are at this moment, so a test that needs the
  // importer and normalizer calls AnalyseTwoBids first. Each call replaces the previous service,
  // which makes an older reference invalid.
  CompareService& Service() {
    svc_ = std::make_unique<CompareService>(ResultReadDeps(repo_, importer_, normalizer_, meta_));
    return *svc_;
  }

  // Two generated bids sharing one paragraph, imported and analysed for real;
  // returns the stored pair's id.
  std::string AnalyseTwoBids(int fillers = 0) {
    // This function returns a value, so the fatal ASSERT macros can't be used in it. Failures are
    // recorded with EXPECT and end in an empty id, which is why callers assert that the id is not
    // empty.
    const std::string p = Project();
    auto norm = normalize::NewService();
    EXPECT_TRUE(norm);
    if (!norm) return "";
    normalizer_ = *norm;
    const std::string shared =
        "投标人应当按照招标文件的要求编制投标文件，并对投标文件的真实性、准确性和完整性负责，不得弄虚作假。";
    std::vector<std::pair<std::string, std::vector<std::string>>> bids = {
        {"甲公司投标文件.docx", {"甲公司投标文件"}}, {"乙公司投标文件.docx", {"乙公司投标文件"}}};
    // Paragraphs of each side's own wording, so that they match nothing.
    const std::string fillerA = "：本公司安排专职人员每周检查现场的安全设施并记录存在的问题。";
    const std::string fillerB = "：我方承诺材料进场前均经第三方检测机构抽样复验合格后使用。";
    for (int i = 0; i < fillers; ++i) {
      bids[0].second.push_back("第" + std::to_string(i) + "条" + fillerA);
      bids[1].second.push_back("第" + std::to_string(i) + "条" + fillerB);
    }
    // The shared paragraph follows the title and all fillers. With 120 fillers that places it
    // beyond index 100, the mark by which the last test recognises its match.
    bids[0].second.insert(bids[0].second.end(), {shared, "甲公司的项目经理为张三，联系电话一三九。"});
    bids[1].second.insert(bids[1].second.end(), {shared, "乙公司承诺按期完成全部施工任务。"});
    importer_ = ImportBids(p, bids);
    compare::Pipeline pipeline(StorePipelineDeps(db_, repo_, docs_, importer_, normalizer_, normCache_, meta_));
    // The job is stored as pending with the default minimum overlap, and the pipeline then takes
    // it through the real stages, so the result is read from the store just as after a normal run.
    compare::Job job = StoredJob(p, compare::kJobPending, compare::DefaultConfig().MinOverlapRunes);
    auto run = pipeline.Run({}, job);
    EXPECT_TRUE(run) << (run ? "" : run.error().Text());
    auto pairs = repo_->ListPairsByJob({}, job.ID);
    EXPECT_TRUE(pairs && pairs->size() == 1u);
    jobId_ = job.ID;
    if (!pairs || pairs->empty()) return "";
    // Which bid is side A follows the documents' ids.
    auto a = docs_->GetByID({}, pairs->front().DocAID);
    auto b = docs_->GetByID({}, pairs->front().DocBID);
    EXPECT_TRUE(a && b);
    if (!a || !b) return "";
    nameA_ = a->FileName;
    nameB_ = b->FileName;
    return pairs->front().ID;
  }

  std::shared_ptr<storage::SQLiteCompareRepo> repo_;
  std::shared_ptr<storage::SQLiteMetadataRepo> meta_;
  std::shared_ptr<document::Importer> importer_;
  normalize::ServicePtr normalizer_;
  std::unique_ptr<CompareService> svc_;
  std::string jobId_;
  std::string nameA_, nameB_;  // of the analysed pair's sides
  // Counts up so that each project of a test gets a name of its own.
  int n_ = 0;
};

TEST_F(PairExportStoreTest, JobFactsGiveTheTierOrFallBack) {
  const std::string p = Project();
  const std::string a = Doc(p, "a.docx"), b = Doc(p, "b.docx");
  struct Case {
    int minOverlap;
    // Each case stores a new job and pair for the same two documents. An overlap of 0 is reported
    // as it is, but its tier reads as not confirmable, the same wording as for an unknown pair.
    const char* tier;
  } cases[] = {{10, "已调整"}, {0, "不可确认"}, {8, "标准"}};
  CompareService& svc = Service();
  for (const Case& c : cases) {
    compare::PairRecord pair = StoredPair(StoredJob(p, compare::kJobCompleted, c.minOverlap).ID, a, b, 3);
    PairExportJobMeta meta = svc.pairExportJobMeta(pair.ID);
    EXPECT_EQ(meta.tier, c.tier) << c.minOverlap;
    EXPECT_EQ(meta.minOverlapRunes, c.minOverlap);
    EXPECT_EQ(meta.excludedSegments, 3);
  }
  // An unknown pair is no error here: the facts fall back to neutral values, so they alone can't
  // stop an export.
  PairExportJobMeta missing = svc.pairExportJobMeta("no-such-pair");
  EXPECT_EQ(missing.tier, "不可确认");
  EXPECT_EQ(missing.minOverlapRunes, 0);
  EXPECT_EQ(missing.excludedSegments, 0);
}

TEST_F(PairExportStoreTest, RiskVerdictErrorsKeepTheirCause) {
  const std::string p = Project();
  const std::string a = Doc(p, "a.docx"), b = Doc(p, "b.docx");
  CompareService& svc = Service();

  auto missing = svc.pairExportRiskSummary("no-such-pair");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "无法定位文档对：" + std::string(compare::kErrPairNotFound));
  ASSERT_NE(missing.error().Cause(), nullptr);
  EXPECT_EQ(missing.error().Cause()->Text(), compare::kErrPairNotFound);

  // The pair exists but its job is still running, so the lookup succeeds and reading the result is
  // what fails. The error wraps the original one, which stays reachable through Cause.
  compare::PairRecord running = StoredPair(StoredJob(p, compare::kJobRunning, 12).ID, a, b, 0);
  auto notDone = svc.pairExportRiskSummary(running.ID);
  ASSERT_FALSE(notDone);
  EXPECT_EQ(notDone.error().Text(), "读取结果摘要失败：[ERR_NOT_FOUND] 任务尚未完成");
  ASSERT_NE(notDone.error().Cause(), nullptr);
  EXPECT_EQ(notDone.error().Cause()->Text(), "[ERR_NOT_FOUND] 任务尚未完成");
  // The same failure has to stop the export itself. The blanks around the id show that a padded id
  // is accepted as input.
  auto exported = svc.ExportPairExcel(" " + running.ID + " ");
  EXPECT_FALSE(exported);

  // A completed job's overview served from its cache: once without the pair, once with it.
  compare::Job done = StoredJob(p, compare::kJobCompleted, 12);
  compare::PairRecord pair = StoredPair(done.ID, a, b, 0);
  CompareResultDTO overview;
  overview.JobID = done.ID;
  overview.ProjectID = p;
  overview.Matrix = {{.PairID = "other", .RiskLevel = "high"}};
  // The job is marked completed without having run, so this cached overview is the only result
  // there is to read.
  ASSERT_TRUE(repo_->SaveL2ResultCache({}, done.ID, encodeL2ResultCache(overview)));
  auto absent = svc.pairExportRiskSummary(pair.ID);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().Text(), pairNotInResultMessage(pair.ID));

  // The second save replaces the cached overview, and the next call sees the change. The two lists
  // again disagree on the level, and the matrix has to win here too.
  overview.Matrix.push_back({.PairID = pair.ID, .RiskLevel = "medium", .RiskTriggers = {"甲", "乙"}});
  overview.TopPairs = {{.PairID = pair.ID, .RiskLevel = "high"}};
  ASSERT_TRUE(repo_->SaveL2ResultCache({}, done.ID, encodeL2ResultCache(overview)));
  auto found = svc.pairExportRiskSummary(pair.ID);
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ(found->level, "medium");
  EXPECT_EQ(found->triggers, "甲；乙");

  // A service without any dependencies reports the missing store as an error. A blank id is
  // checked before that, since the same bare service complains about the id and not about the
  // store.
  CompareServiceDeps none;
  CompareService bare(std::move(none));
  auto noStore = bare.pairExportRiskSummary(pair.ID);
  ASSERT_FALSE(noStore);
  EXPECT_EQ(noStore.error().Text(), kErrExportNoStore);
  auto blank = bare.ExportPairExcel("  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Text(), kErrPairIDRequired);
}

TEST_F(PairExportStoreTest, ARealAnalysisIsExportedThroughTheDispatchTable) {
  const std::string pairId = AnalyseTwoBids();
  ASSERT_FALSE(pairId.empty());
  CompareService& svc = Service();
  const fs::path answers = dir_.Path() / "answers.json";
  // The chosen path has no extension, so the export must add ".xlsx" and return the path it really
  // wrote. The "out" folder is not created by this test either.
  const fs::path dest = dir_.Path() / "out" / "证据";
  ASSERT_TRUE(fileio::WriteFileAtomic(answers, Json{{"save", Json::array({dest.string()})}}.dump()));
  shell::ScriptedDialogs dialogs(answers);
  // The service is given a pointer to this context, so the window and its dialogs must live for as
  // long as exports are called.
  shell::Context window{.dialogs = &dialogs};
  svc.SetContext(&window);
  shell::Dispatcher table;
  svc.Bind(table);

  auto written = table.Call("CompareService", "ExportPairExcel", Json::array({pairId}));
  ASSERT_TRUE(written) << written.error().Text();
  ASSERT_TRUE(written->is_string());
  EXPECT_EQ(written->get<std::string>(), dest.string() + ".xlsx");

  auto book = xlsx::testing::ReadWorkbook(written->get<std::string>());
  ASSERT_TRUE(book) << book.error().Text();
  EXPECT_EQ(book->SheetNames(),
            (std::vector<std::string>{"对级汇总", "内容雷同明细", "指纹提示", "关键信息", "图片相似", "元数据", "格式"}));
  const auto* summary = book->Sheet("对级汇总");
  const auto* matches = book->Sheet("内容雷同明细");
  ASSERT_NE(summary, nullptr);
  ASSERT_NE(matches, nullptr);
  EXPECT_EQ(summary->Value("B3"), nameA_);
  EXPECT_EQ(summary->Value("C3"), nameB_);
  EXPECT_EQ(summary->Value("B13"), "1 处");

  // The expected risk label is resolved again from the stored result instead of being written out,
  // so a change to the scoring doesn't break this test. A blank level falls back to the flag of
  // the stored pair, as in the record builder.
  auto overview = svc.GetResultByJob(jobId_);
  ASSERT_TRUE(overview) << overview.error().Text();
  auto risk = resolvePairExportRisk(pairId, *overview);
  ASSERT_TRUE(risk);
  auto stored = repo_->GetPair({}, pairId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(summary->Value("B21"), report::riskLevelLabelCN(risk->level.empty() ? stored->Flag : risk->level));
  EXPECT_EQ(summary->Value("B22"), report::SensitivityTierLabel(compare::DefaultConfig().MinOverlapRunes));
  // The check above compares two computed labels and would also pass if both were the fallback
  // text. This one rules that out.
  EXPECT_NE(summary->Value("B22"), "不可确认");

  // Row 1 holds the headings, so the one shared paragraph gives exactly one more row.
  EXPECT_EQ(matches->LastRow(), 2);
  EXPECT_EQ(matches->Value("A2"), "1");
  EXPECT_THAT(matches->Value("I2"), HasSubstr("投标人应当按照招标文件的要求编制投标文件"));
  EXPECT_THAT(matches->Value("J2"), HasSubstr("投标人应当按照招标文件的要求编制投标文件"));
  // The cell must be stored as a number, not as text, so that a spreadsheet can sort and calculate
  // with it.
  EXPECT_EQ(matches->Find("K2")->type, "n");
}

TEST_F(PairExportStoreTest, TheSaveDialogItsCancelItsFailureAndNoWindow) {
  const std::string pairId = AnalyseTwoBids();
  ASSERT_FALSE(pairId.empty());
  CompareService& svc = Service();

  // An answer of blanks counts as a cancelled dialog. That is a success with an empty path, so
  // callers must check the path before they treat the export as written.
  RecordingDialogs cancelled("   ");
  shell::Context window{.dialogs = &cancelled};
  svc.SetContext(&window);
  auto none = svc.ExportPairExcel(pairId);
  ASSERT_TRUE(none) << none.error().Text();
  EXPECT_EQ(*none, "");
  ASSERT_EQ(cancelled.asked.size(), 1u);
  const shell::SaveDialogOptions& opts = cancelled.asked[0];
  EXPECT_EQ(opts.Title, "导出 XLSX 证据");
  EXPECT_EQ(opts.DefaultDirectory, "");
  ASSERT_EQ(opts.Filters.size(), 1u);
  EXPECT_EQ(opts.Filters[0].DisplayName, "工作簿 (*.xlsx)");
  EXPECT_EQ(opts.Filters[0].Pattern, "*.xlsx");
  // The suggested name joins both file names without their extensions. What follows the last
  // underscore is left open, and only the ending is checked.
  const std::string stem = "雷同证据_" + fs::path(nameA_).stem().string() + "_vs_" + fs::path(nameB_).stem().string() + "_";
  EXPECT_THAT(opts.DefaultFilename, ::testing::StartsWith(stem));
  EXPECT_THAT(opts.DefaultFilename, ::testing::EndsWith(".xlsx"));

  // The next export appends to the list of requests, which may move its elements, so opts must not
  // be read from here on.
  cancelled.fail = true;
  auto broken = svc.ExportPairExcel(pairId);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Text(), "dialog broke");

  // Without a window the workbook goes to "reports" in the data folder.
  svc.SetContext(nullptr);
  auto data = settings::DefaultDataDir();
  ASSERT_TRUE(data);
  // The folder must not exist yet: this shows that neither the cancelled nor the failed export
  // wrote there, and that the next one creates it.
  EXPECT_FALSE(fs::exists(*data / "reports"));
  auto path = svc.ExportPairExcel(pairId);
  ASSERT_TRUE(path) << path.error().Text();
  EXPECT_EQ(fs::path(*path).parent_path(), *data / "reports");
  EXPECT_THAT(fs::path(*path).filename().string(), ::testing::StartsWith(stem));
  auto book = xlsx::testing::ReadWorkbook(*path);
  ASSERT_TRUE(book) << book.error().Text();
  EXPECT_EQ(book->sheets.size(), 7u);
}

TEST_F(PairExportStoreTest, EveryParagraphCountsNotOnlyTheWorkspacesFirstPage) {
  // The shared paragraph comes after 120 others, past the texts of the
  // workspace's first page.
  const std::string pairId = AnalyseTwoBids(120);
  ASSERT_FALSE(pairId.empty());
  CompareService& svc = Service();
  auto ws = svc.GetPairWorkspace(pairId, false);
  ASSERT_TRUE(ws) << ws.error().Text();
  ASSERT_TRUE(ws->ParagraphsPartial);
  const auto late = std::find_if(ws->Matches.begin(), ws->Matches.end(),
                                 [](const MatchAnchorDTO& m) { return m.SegAIndex > 100; });
  ASSERT_NE(late, ws->Matches.end());
  // Sheet rows count from 1 and the first is the heading, so the match at position 0 stands in row
  // 2. This holds because no match is excluded here, as an excluded one would get no row and shift
  // the later ones up.
  const size_t row = 2 + static_cast<size_t>(late - ws->Matches.begin());
  for (const auto& p : ws->ParagraphsA)
    if (p.Index == late->SegAIndex) {
      ASSERT_TRUE(p.Text.empty());  // the workspace alone lacks the text
    }

  auto path = svc.ExportPairExcel(pairId);  // no window: the reports folder
  ASSERT_TRUE(path) << path.error().Text();
  auto book = xlsx::testing::ReadWorkbook(*path);
  ASSERT_TRUE(book) << book.error().Text();
  const auto* matches = book->Sheet("内容雷同明细");
  ASSERT_NE(matches, nullptr);
  EXPECT_THAT(matches->Value("I" + std::to_string(row)), HasSubstr("投标人应当按照招标文件的要求编制投标文件"));
  EXPECT_THAT(matches->Value("J" + std::to_string(row)), HasSubstr("投标人应当按照招标文件的要求编制投标文件"));
}

}  // namespace
}  // namespace tendra::app

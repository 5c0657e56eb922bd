// The pair evidence export: the row builders and the record over hand-built
// workspaces, the risk verdict and job facts over a real store, and the whole
// export of a real analysis through the dispatch table, read back from the
// written workbook.
#include "backend/app/export/pair_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "backend/base/fileio.h"
#include "backend/base/uuid.h"
#include "backend/domain/compare/config.h"
#include "backend/base/text.h"
#include "backend/domain/image/deriv.h"
#include "backend/domain/metadata/record.h"
#include "backend/domain/report/export_file.h"
#include "backend/platform/shell/dispatch.h"
#include "backend/platform/xlsx/testing/xlsx_reader.h"

namespace tendra::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// NormalizedID is built from the index by the same "n" rule Match uses for its segment ids, so a
// match and its paragraph agree by index and by id. Change one helper's rule and the other must
// follow.
ParagraphManifestDTO Para(int index, std::string text, int page = 1, std::string label = "") {
  ParagraphManifestDTO p;
  p.Index = index;
  p.Text = std::move(text);
  p.Page = page;
  p.PageLabel = std::move(label);
  p.NormalizedID = "n" + std::to_string(index);
  return p;
}

// Pages, texts, overlap and the exclusion flag stay at their defaults here, so each test sets only
// what it checks. The fixed score and tier are what the first test expects back as 88 and "高度雷同".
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
  // The paragraph with index 9 sits at position 0 of the vector, so the full text is found only if
  // the lookup goes by the paragraph's own index or id, not by vector position.
  ws.ParagraphsB = {Para(9, "投标人应当按照招标文件的要求编制投标文件，并负责。", 0, "iv")};
  ws.OutlineA = {{.Title = " ", .ParaStart = 0, .ParaEnd = 0}, {.Title = "第一章", .ParaStart = 0, .ParaEnd = 3}};
  // The one section of B starts at 20, past index 9, so the match gets a dash for its section
  // instead of the nearest title.
  ws.OutlineB = {{.Title = "第五章", .ParaStart = 20, .ParaEnd = 0}};

  MatchAnchorDTO kept = Match("s1", 1, 9);
  // Side A has only a page number and side B only a label. The row prints the number as "2" and
  // the label as "iv".
  kept.PageA = 2;
  kept.PageLabelB = "iv";
  kept.OverlapRunes = 19;
  // The excluded match comes first and carries a large overlap. If it leaked through, there would
  // be two rows and the sum would be 119 instead of 19.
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
  EXPECT_EQ(r.PageA, "2");
  EXPECT_EQ(r.PageB, "iv");
  EXPECT_EQ(r.TextA, "投标人应当按照招标文件的要求编制投标文件。");  // from the paragraphs: the match carries no text
  EXPECT_EQ(r.TextB, "投标人应当按照招标文件的要求编制投标文件，并负责。");
  // 0.876 is 87.6 percent, shown as the whole number 88.
  EXPECT_EQ(r.ScorePct, 88);
  EXPECT_EQ(got.overlapSum, 19);

  // A match whose paragraph is missing falls back to its own trimmed texts.
  MatchAnchorDTO orphan = Match("s3", 40, 41);
  // TextA holds only spaces, so it counts as missing and TextARaw is taken, trimmed. TextB has
  // content and is used as it stands.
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
  // These two paragraphs give side A its totals. The first counts 3 runes once its outer spaces
  // are trimmed, the second has no Text and counts the 2 runes of its DisplayText, hence 5. The
  // page count is 7, taken from the page numbers and not from the number of paragraphs.
  ws.ParagraphsA = {Para(0, " 一二三 ", 3), Para(1, "", 7)};
  ws.ParagraphsA[1].DisplayText = "四五";
  ws.ParagraphsB = {Para(0, "x", 1)};
  // A set TextLength wins over measuring the text: side B reports 40 runes although "x" is one.
  ws.ParagraphsB[0].TextLength = 40;
  MatchAnchorDTO excluded = Match("s1", 0, 0);
  excluded.ExcludedByTender = true;
  ws.Matches = {excluded};
  ws.Scores.Flag = "medium";
  ws.FormatCompare.OverallScore = 0.675;
  ws.TenderExclusion = PairTenderExclusionDTO{.ExcludedSegmentCount = 6};

  // The workbook's similarity is the pair's overall score, rounded as every
  // view rounds it, not the evidence score beneath it.
  struct Case {
    double overall;
    // The rate keeps one decimal and is held within 0 to 100: 0.4567 becomes 45.67 and then 45.7,
    // while 1.2 is cut to 100 and -0.5 is raised to 0.
    double pct;
  } cases[] = {{0.4567, 45.7}, {0.276, 27.6}, {1.2, 100}, {-0.5, 0}, {0, 0}};
  // Set to a value that fits none of the cases: reading this field by mistake would give 19.4 each
  // time.
  ws.Scores.EvidenceScore = 0.194;
  for (const Case& c : cases) {
    ws.Scores.OverallScore = c.overall;
    report::PairEvidenceWorkbook wb = buildPairEvidenceWorkbook({}, {"严格", 12, 0}, ws);
    EXPECT_DOUBLE_EQ(wb.RepeatRatePct, c.pct) << c.overall;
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
  EXPECT_EQ(wb.FormatSimPct, 68);
  EXPECT_EQ(wb.SensitivityTier, "已调整");
  EXPECT_EQ(wb.MinOverlapRunes, 10);
  EXPECT_EQ(wb.TenderExcludedCount, 6);  // the pair record's 0 gives way to the workspace's
  EXPECT_EQ(wb.FormatRows.size(), 7u);
  ASSERT_EQ(wb.KeywordRows.size(), 1u);

  // A visible count of zero is reported as zero. Together with the 3 above, which stood beside an
  // empty row list, this shows the count is read from the workspace and not derived from the rows.
  ws.VisibleContentCount = 0;
  wb = buildPairEvidenceWorkbook({"high", ""}, {"严格", 12, 2}, ws);
  EXPECT_EQ(wb.ContentCount, 0);
  EXPECT_EQ(wb.RiskLevel, "high");
  // A nonzero count in the job facts wins over the workspace's 6; only a zero gives way to it.
  EXPECT_EQ(wb.TenderExcludedCount, 2);
}

TEST(PairExportRows, RiskComesFromTheMatrixBeforeTheTopPairs) {
  CompareResultDTO r;
  // p1 is in both lists with different verdicts, so the result tells which list was read. p2 is
  // only a top pair and exercises the fallback.
  r.TopPairs = {{.PairID = "p1", .RiskLevel = "high", .RiskTriggers = {"甲"}},
                {.PairID = "p2", .RiskLevel = "low", .RiskTriggers = {"丙", "丁"}}};
  // p0 stands ahead of p1 so that taking the first cell without comparing ids would fail.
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
    auto got = resolvePairExportRisk(c.pairId, r);
    ASSERT_EQ(got.has_value(), c.found) << c.pairId;
    // A missing pair has no verdict to look at, and dereferencing the empty optional below would
    // be undefined.
    if (!got) continue;
    EXPECT_EQ(got->level, c.level) << c.pairId;
    EXPECT_EQ(got->triggers, c.triggers) << c.pairId;
  }
  EXPECT_EQ(pairNotInResultMessage("p9"), "结果摘要中未找到该对（pairId=p9），无法导出核查档位");
}

// ---- keywords, fingerprints, metadata --------------------------------------------------------

TEST(PairExportRows, KeywordRows) {
  // The label "P3" is printed although the page number is 0. The second paragraph has neither
  // label nor page and prints a dash.
  const std::vector<ParagraphManifestDTO> a = {Para(7, "本项目 Alpha 方案", 0, "P3"), Para(12, "alpha 附录", 0)};
  std::vector<ParagraphManifestDTO> b = {Para(2, "", 5)};
  // With Text empty the search and the printed line both use DisplayText. The upper-case spelling
  // shows that matching ignores case.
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
  // Length is judged after trimming, so " 乙 " is one rune and is dropped like "甲", leaving just
  // the note row. The two spellings of Alpha fold into one keyword, found on both sides.
  for (const Case& c : cases) {
    ExportKeywordRows got = keywordExportRows(c.keywords, a, b);
    ASSERT_EQ(got.rows.size(), c.rows) << c.name;
    EXPECT_EQ(got.bothSideCount, c.both) << c.name;
  }
  ExportKeywordRows none = keywordExportRows({"甲"}, a, b);
  EXPECT_EQ(none.rows[0].ZeroHitNote, "未配置关键信息");
  EXPECT_EQ(none.rows[0].Keyword, "");

  // Four keywords give three rows: "alpha" repeats "Alpha" and the first spelling is kept. A
  // keyword found nowhere still gets its row, with dashes and a count of 0.
  ExportKeywordRows got = keywordExportRows({"Alpha", "alpha", "方案", "无此词"}, a, b);
  ASSERT_EQ(got.rows.size(), 3u);
  EXPECT_EQ(got.rows[0].Keyword, "Alpha");
  EXPECT_EQ(got.rows[0].HitsA, "页P3 · 段7 · 本项目 Alpha 方案\n页— · 段12 · alpha 附录");
  EXPECT_EQ(got.rows[0].HitsB, "页5 · 段2 · ALPHA 与 Beta");
  // Two lines from side A and one from side B.
  EXPECT_EQ(got.rows[0].HitCount, 3);
  EXPECT_EQ(got.rows[1].HitsB, "—");
  EXPECT_EQ(got.rows[1].HitCount, 1);
  EXPECT_EQ(got.rows[2].HitsA, "—");
  EXPECT_EQ(got.rows[2].HitCount, 0);
  EXPECT_EQ(got.bothSideCount, 1);
}

TEST(PairExportRows, FingerprintRowsAndMetadataFromTheWorkspace) {
  FingerprintHintDTO h;
  h.PageA = 0;
  h.PageLabelB = "ii";
  h.WinnowScore = 0.675;
  // Side A has only a preview and side B only the full text; each ends up in its row, so the
  // preview stands in when the full text is blank.
  h.TextAPreview = "预览A";
  h.TextB = "全文B";
  // The hits are empty records: the row needs only how many there are.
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
  // Rows follow side A's keys in order, then the keys only side B has. The two custom keys share
  // the label "其他属性" but stay separate rows because their keys differ, which makes four rows in
  // all.
  ws.MetadataA = {{"author", "张三", ""}, {"x-custom", "1", ""}};
  ws.MetadataB = {{"author", "张三", ""}, {"company", "乙公司", ""}, {"y-custom", "2", ""}};
  report::PairEvidenceWorkbook wb = buildPairEvidenceWorkbook({}, {}, ws);
  ASSERT_EQ(wb.MetadataRows.size(), 4u);
  EXPECT_EQ(wb.MetadataSameCount, 1);
  EXPECT_EQ(wb.MetadataRows[1].Field, "其他属性");
  EXPECT_EQ(wb.MetadataRows[2].Field, "公司/单位");
  EXPECT_EQ(wb.MetadataRows[2].ValueA, "");
  EXPECT_EQ(wb.MetadataRows[2].Judge, "缺失");
  EXPECT_EQ(wb.MetadataRows[3].Field, "其他属性");
}

// The workbook and the overview name one number of shared fields: keys that
// describe the pictures or the reading are not properties the authors share.
TEST(PairExportRows, MetadataCountIsTheOverviewsCount) {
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
  // Copies only key and value, the two fields the counting rule is given here.
  auto records = [](const std::vector<MetadataRecordDTO>& list) {
    std::vector<metadata::Record> out;
    for (const auto& r : list) out.push_back({.Key = r.Key, .Value = r.Value});
    return out;
  };
  // The overview counts with the metadata package's rule.
  const int overview = metadata::CountSameFields(records(a), records(b));
  EXPECT_EQ(overview, 2);  // the author and the creator tool
  EXPECT_EQ(wb.MetadataSameCount, overview);
  std::vector<std::string> fields;
  for (const auto& row : wb.MetadataRows) fields.push_back(row.Field + "=" + row.ValueA + "|" + row.ValueB);
  EXPECT_EQ(fields, (std::vector<std::string>{"作者=张三|张三", "其他属性=WPS|", "创作工具=|WPS"}));
}

// Names and templates the writing program filled in show as equal but are no
// shared field: grey in the sheet and left out of the count, as the overview
// leaves them out; a real name beside them still counts.
TEST(PairExportRows, ProgramDefaultsShowButDoNotCount) {
  const std::vector<MetadataRecordDTO> a = {{"author", "Administrator", ""},
                                            {"last_modified_by", "张三", ""},
                                            {"template_source", "Normal.dotm", ""},
                                            {"company", "Normal", ""}};
  PairWorkspaceDTO ws;
  ws.MetadataA = a;
  ws.MetadataB = a;
  // Only the case differs, yet the row is judged different: values are compared case-sensitively
  // here.
  ws.MetadataB[0].Value = "administrator";
  report::PairEvidenceWorkbook wb = buildPairEvidenceWorkbook({}, {}, ws);
  std::vector<std::string> judged;
  for (const auto& row : wb.MetadataRows) judged.push_back(row.Field + "=" + row.Judge);
  EXPECT_EQ(judged, (std::vector<std::string>{"作者=不同", "最后修改者=一致", "文档模板=默认值一致", "公司/单位=一致"}));
  EXPECT_EQ(wb.MetadataSameCount, 2);
  // Now the spellings are equal, and the author moves from different to equal by default. The
  // count stays at 2 either way.
  ws.MetadataB[0].Value = "Administrator";
  wb = buildPairEvidenceWorkbook({}, {}, ws);
  EXPECT_EQ(wb.MetadataRows[0].Judge, "默认值一致");
  EXPECT_EQ(wb.MetadataSameCount, 2);
}

// ---- images and format -----------------------------------------------------------------------

class PairExportImages : public ::testing::Test {
 protected:
  void SetUp() override { image::SetDerivCacheRoot((dir_.Path() / "deriv").string()); }
  // Runs before the fixture's members are destroyed, so the cache root no longer points into the
  // temporary directory when dir_ goes away.
  void TearDown() override { image::SetDerivCacheRoot(""); }
  fileio::TempDir dir_{"pair-export-images"};
};

TEST_F(PairExportImages, RowsSimilarityNotesAndThumbnails) {
  // Side B's pictures have no data URL and are reached only through this digest, so the derivative
  // has to be written before the rows are built.
  const std::string digest = "0123456789abcdef0123456789abcdef";
  image::WriteDerivJPEG(digest, "t", "\xFF\xD8\xFFjpeg");

  ImageMatchDTO raster;
  raster.MatchType = "similar";
  raster.Distance = 7;
  raster.ThumbA = "data:image/png;base64," + text::Base64Encode("\x89PNG\r\n\x1a\nbody");
  raster.SHA256B = digest;
  raster.PageLabelA = "3";
  raster.FigureOrdinalA = 2;
  raster.FileNameA = "image1.png";

  ImageMatchDTO zero = raster;
  // A similar match with distance 0 shows a dash, not 100; only the exact match below gets 100
  // without a distance.
  zero.Distance = 0;

  // Both sides have picture bytes at hand, a data URL for A and the cached file for B, and both
  // must still be left out because the format cannot be embedded.
  ImageMatchDTO vector;
  vector.MatchType = "exact";
  vector.FormatA = "emf";
  vector.FormatB = "emf";
  vector.ThumbA = raster.ThumbA;
  vector.SHA256B = digest;

  ImageMatchDTO vectorB = raster;  // only side B cannot be drawn
  vectorB.FormatA = "png";
  // FormatB is left blank, so the file name's extension is what marks this side as not drawable.
  // Side A keeps its thumbnail, since each side is judged by itself.
  vectorB.FileNameB = "image9.wmf";

  ImageMatchDTO hinted = vector;
  // A hint carried by the match is trimmed and takes the place of the generated note.
  hinted.PreviewHint = "  自带提示  ";

  ImageCompareDTO c;
  c.Matches = {raster, zero, vector, vectorB, hinted};
  auto rows = imageExportRows(c);
  ASSERT_EQ(rows.size(), 5u);

  EXPECT_EQ(rows[0].MatchType, "相似");
  EXPECT_EQ(rows[0].SimPct, "93");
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

  // A data URL with no payload counts as no picture, and so does a digest with no cached file.
  // Both give nullopt instead of an empty image.
  EXPECT_FALSE(exportThumbBytes("data:image/png;base64,", "").has_value());
  EXPECT_FALSE(exportThumbBytes("", "ffffffffffffffffffff").has_value());
}

TEST(PairExportRows, FormatRowsScoreOnlyTheDimensionsThereAre) {
  FormatCompareDTO fc;
  fc.HasDetail = true;
  // "fonts" appears twice and the first entry wins: the score is 68, not 10.
  fc.Detail.Dimensions = {{.Key = "fonts", .Score = 0.675}, {.Key = "size", .Score = 1}, {.Key = "fonts", .Score = 0.1}};
  fc.Detail.DocA.Fonts = {{"宋体", 3}, {"黑体", 1}};
  fc.Detail.DocB.Sizes = {{"12pt", 5}};
  fc.Detail.SharedFonts = {"宋体", "仿宋"};
  // Heading levels are listed as they come, repeats included, without the "×" counts that fonts
  // and sizes get.
  fc.Detail.DocA.HeadingLevels = {1, 2, 2};
  fc.Detail.DocB.TableCount = 4;
  fc.Detail.DocA.Headers = {"页眉一", "页眉二"};
  auto rows = formatExportRows(fc);
  ASSERT_EQ(rows.size(), 7u);
  // The order is part of the contract: the checks below address rows by position, and a dimension
  // without data keeps its place.
  const char* dims[] = {"字体", "字号", "页眉", "页脚", "表格数", "标题层级", "样式段落数"};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(rows[i].Dim, dims[i]);
  EXPECT_EQ(rows[0].Score, "68");
  EXPECT_EQ(rows[0].SumA, "宋体×3、黑体×1");
  EXPECT_EQ(rows[0].Shared, "宋体、仿宋");
  EXPECT_EQ(rows[1].Score, "100");
  EXPECT_EQ(rows[1].SumB, "12pt×5");
  EXPECT_EQ(rows[2].SumA, "页眉一、页眉二");
  EXPECT_EQ(rows[4].SumB, "4");
  EXPECT_EQ(rows[5].Score, "");  // no heading dimension
  EXPECT_EQ(rows[5].SumA, "1、2、2");
  // An unset count is printed as "0", while a missing score stays blank.
  EXPECT_EQ(rows[6].SumA, "0");
}

}  // namespace
}  // namespace tendra::app

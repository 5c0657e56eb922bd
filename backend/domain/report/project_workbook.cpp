/*
 * Lays out the records of a finished comparison as sheets and saves them as one .xlsx file.
 * WriteCompareExcelToFile cleans the path, creates the folder and gives SaveWorkbookOver a
 * callback that runs FillProjectWorkbook on the new book. That function registers the shared
 * styles first and then calls one writer per sheet, leaving out optional sheets that have no
 * content. The table writers put the headers in row 1 and the data from row 2 on, with columns
 * matched by position, so a header list, its width ranges and the row values must change together.
 * The remaining functions turn numbers, pages, differences and sentence hits into short display
 * values and do not touch a workbook.
 */
#include "backend/domain/report/project_workbook.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "backend/base/fileio.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/diff/diff.h"
#include "backend/domain/report/export_file.h"
#include "backend/domain/report/export_rows.h"
#include "backend/domain/report/sheet_rows.h"
namespace tendra::report {

namespace {

using detail::CellOut;
using detail::MakeStyle;
using detail::WriteRow;
using xlsx::HAlign;
using xlsx::Sheet;
using xlsx::Style;
using xlsx::StyleSpec;
using xlsx::VAlign;

// Each side is cut to this many runes before the differ runs, which bounds its work on long
// passages.
constexpr int kDiffCutRunes = 200;
constexpr int kDiffFragmentRunes = 20;
// Counts fragments after pairing, so one that shows both A and B text uses up one place.
constexpr size_t kDiffMaxFragments = 3;
// Limit for the text of one hit; kSentenceRunes applies before joining and kSentenceSummaryRunes
// to the whole joined line.
constexpr int kSentenceRunes = 48;
constexpr int kSentenceSummaryRunes = 160;

std::string joinTriggers(const std::vector<std::string>& items) { return text::Join(items, "、"); }
std::string_view boolCN(bool v) { return v ? "是" : "—"; }

// Common base of the header and risk styles. Callers add colours and borders to the returned spec
// before registering it.
StyleSpec Centred(bool wrap) {
  StyleSpec s;
  s.bold = true;
  s.fontSize = 11;
  s.horizontal = HAlign::kCenter;
  s.vertical = VAlign::kCenter;
  s.wrap = wrap;
  return s;
}

// The header styles are optional so that a writer can tell a style that could not be registered
// from a default one; the exclusion sheet sets its header height only when the style exists.
struct Styles {
  std::optional<Style> header, exclusionHeader;
  Style high, medium, low;

  // The style of a risk-level cell; none for a level outside the three.
  Style Risk(std::string_view level) const {
    // Compares the stored codes, not the Chinese labels shown in the cell. Another level gets a
    // default Style, so its text appears without risk colours.
    if (level == "high") return high;
    if (level == "medium") return medium;
    if (level == "low") return low;
    return {};
  }
};

// Registers the styles in wb before any sheet is filled, since the writers need the resulting
// handles. If AddStyle fails, the header member just stays empty.
Styles MakeStyles(xlsx::Workbook& wb) {
  Styles st;
  StyleSpec header = Centred(true);
  header.fontColor = 0xFFFFFF;
  header.fill = 0x1E3A5F;
  // Only the general header has the bottom border; the exclusion header shares its colours but
  // neither the border nor the wrapping.
  header.bottom = xlsx::BorderSide{1, 0x2563EB};
  if (auto s = wb.AddStyle(header)) st.header = *s;
  StyleSpec exclusion = Centred(false);
  exclusion.fontColor = 0xFFFFFF;
  exclusion.fill = 0x1E3A5F;
  if (auto s = wb.AddStyle(exclusion)) st.exclusionHeader = *s;
  auto risk = [&](uint32_t font, uint32_t fill) {
    StyleSpec s = Centred(false);
    s.fontColor = font;
    s.fill = fill;
    return MakeStyle(wb, s);
  };
  st.high = risk(0xDC2626, 0xFEE2E2);
  st.medium = risk(0xB45309, 0xFEF3C7);
  st.low = risk(0x15803D, 0xDCFCE7);
  return st;
}

// The head row for headers listed in place.
void applySheetHeaderStyle(Sheet& sheet, std::initializer_list<std::string_view> headers,
                           const std::optional<Style>& style) {
  // The span points into the caller's braced list, which lives only until the call ends, so it
  // must not be kept.
  detail::WriteHeaderRow(sheet, std::span(headers.begin(), headers.size()), style);
}

// Columns count from 1 and both ends are included: {2, 3, 28} sets columns B and C to width 28.
struct Widths {
  int first, last;
  double width;
};
void SetWidths(Sheet& sheet, std::initializer_list<Widths> widths) {
  for (const Widths& w : widths) (void)sheet.SetColumnWidth(w.first, w.last, w.width);
}

// One row per pair in the order of TopPairs; the rank in column A is simply the position in that
// list, so the caller must have sorted it.
void writeResultSheet(Sheet& sheet, const Styles& st, const CompareResultExport& result) {
  applySheetHeaderStyle(sheet,
                        {"排名", "文档A", "文档B", "核查档位", "触发原因", "关键信息", "雷同段数", "版式相似%",
                         "图片相同", "图片相似", "指纹提示", "元数据标记", "同文件", "排除段数", "结构能力A",
                         "结构能力B", "结构说明A", "结构说明B"},
                        st.header);
  (void)sheet.FreezeRowsAbove(1);
  SetWidths(sheet, {{1, 1, 6}, {2, 3, 28}, {4, 4, 12}, {5, 5, 28}, {6, 11, 10}, {12, 12, 24}, {13, 14, 10},
                    {15, 16, 12}, {17, 18, 36}});
  const auto& pairs = result.TopPairs;
  // The range includes the header: 10 pairs give rows 1 to 11 over 18 columns. The 18 must follow
  // the header list when a column is added. Without pairs no filter is set.
  if (!pairs.empty()) (void)sheet.AutoFilter(1, 1, static_cast<int>(pairs.size()) + 1, 18);
  for (size_t i = 0; i < pairs.size(); ++i) {
    const PairSummary& p = pairs[i];
    // Index 0 goes to row 2, below the header.
    const int r = static_cast<int>(i) + 2;
    const std::string level = riskLevelLabelCN(p.RiskLevel);
    const std::string triggers = joinTriggers(p.RiskTriggers);
    const std::string flags = joinMetadataFlagLabels(p.MetadataFlags);
    WriteRow(sheet, r,
             {static_cast<int64_t>(i + 1), p.DocAName, p.DocBName, {level, st.Risk(p.RiskLevel)}, triggers,
              p.FocusKeywordHitCount, p.SegmentCount, formatPct(p.Scores.FormatScore), p.ImageExactCount,
              p.ImageSimilarCount, p.FingerprintHintCount, flags, boolCN(p.SameFile), p.ExcludedSegmentCount,
              p.StructureCapabilityA, p.StructureCapabilityB, p.StructureNoteA, p.StructureNoteB});
  }
}

// Plain text in column A from row 1, with no header row, widths or styles, so a new line needs
// only an array entry.
void writeNotesSheet(Sheet& sheet) {
  static constexpr const char* weightExplanationLines[] = {
      "Varnel 比对结果导出说明（Gate-max v1.1）",
      "主表「核查档位」= Gate-max 定级：紧急核查 / 建议核查 / 低关注。",
      "触发原因、关键信息、雷同段数等为 Gate 输入计数与档位依据。",
      "指纹提示仅展示，不参与整对档位 max。",
      "内容红/橙/蓝、重复率与处数各守原口径。",
  };
  int r = 1;
  for (const char* line : weightExplanationLines) (void)sheet.SetString(r++, 1, line);
}

void writeMatrixSheet(Sheet& sheet, const Styles& st, const CompareResultExport& result) {
  applySheetHeaderStyle(sheet,
                        {"文档A", "文档B", "核查档位", "触发原因", "关键信息", "雷同段数", "版式相似%", "图片相同",
                         "图片相似", "指纹提示"},
                        st.header);
  (void)sheet.FreezeRowsAbove(1);
  SetWidths(sheet, {{1, 2, 24}, {3, 3, 12}, {4, 4, 24}, {5, 10, 12}});
  // Matrix cells carry document IDs, while the sheet shows names. If an ID occurs twice in
  // Documents, the later name wins.
  std::map<std::string, std::string, std::less<>> names;
  for (const DocSummary& d : result.Documents) names[d.ID] = d.Name;
  // Returns a view into names, so the map must outlive the rows written below. An unknown ID gives
  // an empty cell, and the row is still written.
  auto nameOf = [&](const std::string& id) -> std::string_view {
    auto it = names.find(id);
    return it == names.end() ? std::string_view() : std::string_view(it->second);
  };
  int r = 2;
  for (const MatrixCell& c : result.Matrix) {
    const std::string level = riskLevelLabelCN(c.RiskLevel);
    const std::string triggers = joinTriggers(c.RiskTriggers);
    WriteRow(sheet, r++,
             {nameOf(c.DocAID), nameOf(c.DocBID), {level, st.Risk(c.RiskLevel)}, triggers, c.FocusKeywordHitCount,
              c.SegmentCount, formatPct(c.FormatScore), c.ImageExactCount, c.ImageSimilarCount,
              c.FingerprintHintCount});
  }
}

void writeExclusionSheet(Sheet& sheet, const Styles& st, const TenderExclusionStats& ex) {
  // Falls back to a default style so that the header texts are written even if the style could not
  // be registered.
  const Style h = st.exclusionHeader.value_or(Style{});
  WriteRow(sheet, 1, {{"统计项", h}, {"数值", h}});
  // Done by hand because this header goes through WriteRow and not through applySheetHeaderStyle.
  if (st.exclusionHeader) (void)sheet.SetRowHeight(1, 24);
  WriteRow(sheet, 2, {"招标段落数", ex.TenderParagraphCount});
  WriteRow(sheet, 3, {"规范化移除段落", ex.ExcludedParagraphCount});
  WriteRow(sheet, 4, {"匹配阶段排除段对", ex.ExcludedSegmentCount});
  WriteRow(sheet, 5, {"受影响文档对数", ex.AffectedPairCount});
  SetWidths(sheet, {{1, 1, 24}, {2, 2, 16}});
}

// One note per row under a single heading; the wide column leaves room for whole sentences.
void writeLeftOutSheet(Sheet& sheet, const Styles& st, const std::vector<std::string>& notes) {
  applySheetHeaderStyle(sheet, {"说明"}, st.header);
  SetWidths(sheet, {{1, 1, 80}});
  int r = 2;
  for (const std::string& line : notes) (void)sheet.SetString(r++, 1, line);
}

// A table-row number or ordinal as a number; an empty text for other rows.
void SetTableNumber(Sheet& sheet, int row, int col, bool isTableRow, int64_t value) {
  // Keeps a real zero apart from "does not apply": a passage that is no table row gets an empty
  // text instead of a misleading 0 or 1.
  if (isTableRow) {
    (void)sheet.SetInt(row, col, value);
  } else {
    (void)sheet.SetString(row, col, "");
  }
}

// Puts the passages of all pairs into one list, with the pair's document names repeated on each
// row so that filtering and sorting keep them attached.
void writeEvidenceSheet(Sheet& sheet, const Styles& st, const std::vector<PairDetailExport>& details) {
  applySheetHeaderStyle(sheet,
                        {"文档A", "文档B", "章节", "雷同块", "段A", "段B", "页A", "页B", "相似度", "层级", "重叠预览",
                         "句级摘要", "文本A", "文本B", "差异说明", "表序", "行号A", "行号B", "格明细A", "格明细B"},
                        st.header);
  (void)sheet.FreezeRowsAbove(1);
  SetWidths(sheet, {{1, 2, 24}, {3, 3, 20}, {4, 4, 14}, {5, 8, 8}, {9, 9, 10}, {10, 10, 8}, {11, 12, 36},
                    {13, 14, 40}, {15, 15, 28}, {16, 18, 8}, {19, 20, 40}});
  // Counted in a first pass because the filter needs its last row before the data is written.
  // Pairs with 3 and 4 passages give 7, so the filter ends at row 8.
  size_t total = 0;
  for (const PairDetailExport& d : details) total += d.Rows.size();
  // 1,048,576 is the number of rows an Excel sheet can have; the minimum is taken before the cast,
  // so a huge total cannot overflow int.
  if (total > 0) (void)sheet.AutoFilter(1, 1, static_cast<int>(std::min<size_t>(total + 1, 1'048'576)), 20);
  // Runs on across pairs; restarting it for each pair would overwrite the rows of the one before.
  int r = 2;
  for (const PairDetailExport& d : details) {
    for (const EvidenceExportRow& e : d.Rows) {
      const std::string pageA = pageHint(e.PageLabelA, e.PageA);
      const std::string pageB = pageHint(e.PageLabelB, e.PageB);
      // Fills columns 1 to 8 in one call; the calls below continue at column 9. Paragraph indexes
      // are 0-based in the record and shown from 1, hence the + 1.
      WriteRow(sheet, r,
               {d.DocAName, d.DocBName, e.SectionTitle, e.ClusterID, e.SegAIndex + 1, e.SegBIndex + 1, pageA, pageB});
      (void)sheet.SetFloat(r, 9, e.Score);
      (void)sheet.SetString(r, 10, e.MatchTier);
      (void)sheet.SetString(r, 11, e.OverlapPreview);
      (void)sheet.SetString(r, 12, e.SentenceSummary);
      (void)sheet.SetString(r, 13, e.TextAPreview);
      (void)sheet.SetString(r, 14, e.TextBPreview);
      (void)sheet.SetString(r, 15, e.DiffSummary);
      // The table ordinal is written as stored, while the two row numbers below are 0-based and
      // get + 1.
      SetTableNumber(sheet, r, 16, e.IsTableRow, e.TableOrd);
      SetTableNumber(sheet, r, 17, e.IsTableRow, e.RowA + 1);
      SetTableNumber(sheet, r, 18, e.IsTableRow, e.RowB + 1);
      (void)sheet.SetString(r, 19, e.CellsA);
      (void)sheet.SetString(r, 20, e.CellsB);
      ++r;
    }
  }
}

// As in the passage list, one row counter runs through all pairs, and a pair without section
// figures adds no row. Coverage is a fraction and becomes a whole percent, so 0.5 is shown as 50.
void writeSectionDupSheet(Sheet& sheet, const Styles& st, const std::vector<PairDetailExport>& details) {
  applySheetHeaderStyle(sheet, {"文档A", "文档B", "章节A", "对齐章节B", "命中段数", "覆盖率%"}, st.header);
  (void)sheet.FreezeRowsAbove(1);
  SetWidths(sheet, {{1, 2, 28}, {3, 4, 32}, {5, 6, 12}});
  int r = 2;
  for (const PairDetailExport& d : details) {
    for (const SectionDupExport& s : d.SectionDups) {
      WriteRow(sheet, r++,
               {d.DocAName, d.DocBName, s.SectionATitle, s.SectionBTitle, s.MatchCount, formatPct(s.Coverage)});
    }
  }
}

// The order of the add calls is the order in which the sheets are added to the book. The result
// and notes sheets are attempted every time, so even an empty comparison asks for them.
void FillProjectWorkbook(xlsx::Workbook& book, const std::vector<PairDetailExport>& details,
                         const CompareResultExport& result) {
  const Styles st = MakeStyles(book);
  // Runs fill only if the sheet was created; otherwise that sheet is skipped and the next ones
  // still follow.
  auto add = [&](const char* name, auto&& fill) {
    if (auto sheet = book.AddSheet(name)) fill(*sheet);
  };
  add("比对结果", [&](Sheet& s) { writeResultSheet(s, st, result); });
  add("说明", [&](Sheet& s) { writeNotesSheet(s); });
  if (!result.Matrix.empty()) add("相似度矩阵", [&](Sheet& s) { writeMatrixSheet(s, st, result); });
  // Having figures is not enough: they must also be marked as enabled.
  if (result.TenderExclusion && result.TenderExclusion->Enabled) {
    add("招标排除", [&](Sheet& s) { writeExclusionSheet(s, st, *result.TenderExclusion); });
  }
  // Depends on there being pairs, not passages, so pairs with empty Rows still give a sheet with
  // just its header.
  if (!details.empty()) add("雷同明细", [&](Sheet& s) { writeEvidenceSheet(s, st, details); });
  // Looks inside the pairs, because a non-empty details list may hold no section figures at all
  // and would give a sheet with only a header.
  const bool anySections =
      std::any_of(details.begin(), details.end(), [](const PairDetailExport& d) { return !d.SectionDups.empty(); });
  if (anySections) add("章节雷同", [&](Sheet& s) { writeSectionDupSheet(s, st, details); });
  if (!result.LeftOutNotes.empty()) add("未参与比对", [&](Sheet& s) { writeLeftOutSheet(s, st, result.LeftOutNotes); });
}

// Lexical clean-up of a path: repeated separators and "." elements go, ".."
// elements take their parent with them, a trailing separator is dropped.
std::string CleanPath(std::string_view path) {
  // Works on the text alone and never looks at the disk, so links are not resolved. "a//b/../c/"
  // becomes "a/c/" and then "a/c"; "/" keeps its only character, and an empty path becomes ".".
  std::string p = fs::path(std::string(path)).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p.empty() ? "." : p;
}

}  // namespace

int64_t formatPct(double v) {
  // Written as a negated comparison so that NaN, which fails any comparison, also gives 0 and
  // never reaches the integer cast. Above 0, the half added below rounds to nearest: 0.456 gives
  // 46 and 0.004 gives 0. Values over 1 are not capped.
  if (!(v > 0)) return 0;
  return static_cast<int64_t>(v * 100 + 0.5);
}

// The label wins even when a page number is present: "iv" with page 6 gives "第 iv 页". A bare
// number is shown as approximate, and 0 or less counts as absent.
std::string pageHint(std::string_view label, int64_t page) {
  if (!label.empty()) return "第 " + std::string(label) + " 页";
  if (page > 0) return fmt::format("约第 {} 页", page);
  return "—";
}

std::string CompareReportFileName(std::string_view projectID, timefmt::TimePoint at) {
  // Trimmed before the cut so that leading blanks do not use up the 8 characters: "
  // proj-2024-xyz" gives "proj-202". An ID of blanks only ends up empty and takes the fallback
  // name.
  std::string id = truncateRunes(text::TrimSpace(projectID), 8);
  if (id.empty()) id = "report";
  return fmt::format("比对报告_{}_{}.xlsx", id, ExportTimeStamp(at));
}

// Compares the full texts first, then diffs only their cut beginnings. For "abc" and "axc" the
// differ finds "b" deleted and "x" inserted, which gives "A独有「b」，非B独有「x」".
std::string FormatDiffSummary(std::string_view a, std::string_view b) {
  if (a == b) return "完全一致";
  const bool cutA = utf8::RuneCountUpTo(a, kDiffCutRunes) > kDiffCutRunes;
  const bool cutB = utf8::RuneCountUpTo(b, kDiffCutRunes) > kDiffCutRunes;
  const std::string sa = truncateRunes(a, kDiffCutRunes);
  const std::string sb = truncateRunes(b, kDiffCutRunes);
  // Built once on the first call and shared by later ones.
  static const diff::Service differ;
  std::vector<std::string> onlyA, onlyB;
  // Unchanged chunks are dropped; a deletion is text only A has, an insertion text only B has.
  for (const diff::Chunk& c : differ.DiffRunes(sa, sb)) {
    if (c.Type == diff::kChunkDelete) onlyA.push_back(c.Text);
    if (c.Type == diff::kChunkInsert) onlyB.push_back(c.Text);
  }
  const size_t longest = std::max(onlyA.size(), onlyB.size());
  std::vector<std::string> fragments;
  // Pairs the k-th deletion with the k-th insertion by position in the lists, so the two need not
  // come from the same place in the texts. Once the shorter list runs out, the rest are reported
  // as missing on the other side. Each round adds one fragment, because at least one list still
  // has an entry.
  for (size_t k = 0; k < longest && fragments.size() < kDiffMaxFragments; ++k) {
    std::string fa = k < onlyA.size() ? "A独有「" + trimRunes(onlyA[k], kDiffFragmentRunes) + "」" : "";
    std::string fb = k < onlyB.size() ? "B独有「" + trimRunes(onlyB[k], kDiffFragmentRunes) + "」" : "";
    if (!fa.empty() && !fb.empty()) {
      fragments.push_back(fa + "，非" + fb);
    } else if (!fa.empty()) {
      fragments.push_back(fa + "（B 缺）");
    } else if (!fb.empty()) {
      fragments.push_back(fb + "（A 缺）");
    }
  }
  const bool cut = cutA || cutB;
  const std::string cutNote = fmt::format("长文仅对比前{}字", kDiffCutRunes);
  // The texts are known to differ here, but no deletion or insertion was found. If a side was cut,
  // the beginnings match and the difference may lie further on, so the note says how far the
  // comparison went.
  if (fragments.empty()) return cut ? "存在差异（" + cutNote + "）" : "格式/空白差异";
  std::string out = text::Join(fragments, "；");
  // Signals that more was found than is shown: 5 deletions and 2 insertions make longest 5, of
  // which three fragments appear.
  if (longest > kDiffMaxFragments) out += "；…";
  if (cut) out += "（" + cutNote + "）";
  return out;
}

std::string FormatSentenceSummary(const std::vector<SentenceHit>& hits, int limit) {
  if (hits.empty()) return "";
  std::vector<std::string> parts;
  for (const SentenceHit& h : hits) {
    // Prefers the overlapping text and falls back to sentence A; a hit with neither is left out,
    // so no bare number pair appears.
    std::string_view t = text::TrimSpace(h.OverlapPreview);
    if (t.empty()) t = text::TrimSpace(h.TextA);
    if (t.empty()) continue;
    // The indexes are 0-based and shown from 1: 0 and 4 become "句1↔5".
    parts.push_back(fmt::format("句{}↔{} {}", h.SentAIndex + 1, h.SentBIndex + 1, trimRunes(t, kSentenceRunes)));
  }
  // The limit applies to the joined line, so a long list can lose its last hits or end inside one.
  return trimRunes(text::Join(parts, "；"), limit > 0 ? limit : kSentenceSummaryRunes);
}

Result<std::string> WriteCompareExcelToFile(const std::vector<PairDetailExport>& details, std::string_view path,
                                            const CompareResultExport& result) {
  // Trimmed before cleaning, because blanks around the path would otherwise count as part of its
  // names. The cleaned form is used for the folder and the save, and is what the caller gets back,
  // so it can differ from the argument.
  const std::string cleaned = CleanPath(text::TrimSpace(path));
  // The folder must exist before the save; if it cannot be created, the function returns here and
  // no workbook is built.
  if (auto st = fileio::MkdirAll(fs::path(cleaned).parent_path()); !st) return Fail(st.error());
  // The callback returns nothing, so the status tested below is the one SaveWorkbookOver reports,
  // not that of single cells or sheets.
  auto st = SaveWorkbookOver(cleaned, [&](xlsx::Workbook& book) { FillProjectWorkbook(book, details, result); });
  if (!st) return Fail(st.error());
  return cleaned;
}

}  // namespace tendra::report

/*
 * Turns one filled PairEvidenceWorkbook into an xlsx file. WritePairEvidenceExcel settles the path
 * and folder, then gives SaveWorkbookOver a callback that runs FillPairWorkbook. That function
 * makes the styles first and then adds the sheets in display order, with each sheet writer reading
 * its part of the data and the shared Styles. The detail writers follow one pattern: header in row
 * 1, data from row 2, then filter and freeze over the final range. Results of layout calls such as
 * widths, heights and merges are discarded, so a failed one does not stop the export.
 */
#include "backend/domain/report/pair_workbook.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "backend/base/fileio.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/report/export_file.h"
#include "backend/domain/report/sheet_rows.h"
namespace tendra::report {

namespace {

using detail::CellOut;
using detail::MakeStyle;
using detail::WriteHeaderRow;
using detail::WriteRow;
using xlsx::HAlign;
using xlsx::Sheet;
using xlsx::Style;
using xlsx::StyleSpec;
using xlsx::VAlign;

// Counted in runes, not bytes, so a Chinese name is cut between characters; twelve common ones
// take 36 bytes in UTF-8.
constexpr int kPairNameRunes = 12;
constexpr double kBodyFont = 10.5;

struct Column {
  const char* header;
  double width;
};

bool Blank(std::string_view s) { return text::TrimSpace(s).empty(); }
// Returns a view of the caller's text, untrimmed, or of a literal, so the result must not outlive
// the argument. " " gives "—", while " a " comes back unchanged.
std::string_view OrDash(std::string_view s) { return Blank(s) ? std::string_view("—") : s; }

// The cells of a row stand side by side, so the longest text sets the height, not the sum. Texts
// of 40, 55 and 10 runes give 55; an empty list gives 0.
int64_t maxRunes(std::initializer_list<std::string_view> texts) {
  size_t most = 0;
  for (std::string_view t : texts) most = std::max(most, utf8::RuneCount(t));
  return static_cast<int64_t>(most);
}

StyleSpec pairThinBorder(StyleSpec s) {
  s.left = s.right = s.top = s.bottom = xlsx::BorderSide{1, 0xD9D9D9};
  return s;
}

// The common base of the workbook's styles. A nullopt colour leaves that property unset. Wrapping
// must stay on for texts whose row height comes from EstimateWrappedRowHeight, which assumes that
// they break into lines.
StyleSpec Spec(bool bold, double size, std::optional<uint32_t> font, std::optional<uint32_t> fill, HAlign h,
               bool wrap = true) {
  StyleSpec s;
  s.bold = bold;
  s.fontSize = size;
  s.fontColor = font;
  s.fill = fill;
  s.horizontal = h;
  s.vertical = VAlign::kCenter;
  s.wrap = wrap;
  return pairThinBorder(s);
}

Style pairFillStyle(xlsx::Workbook& wb, uint32_t fill, uint32_t font, bool centred) {
  return MakeStyle(wb, Spec(true, kBodyFont, font, fill, centred ? HAlign::kCenter : HAlign::kLeft));
}

// One fill in two alignments: left for long texts, centre for short values, so a row keeps one
// colour across its columns.
struct TierStyles {
  Style left, centre;
};

// Every style of the workbook, made once.
struct Styles {
  // Filled in steps by pairSummaryStyles, pairBodyStyles and, for the judge styles,
  // FillPairWorkbook. The sheet writers read it afterwards and do not change it.
  Style header, title, head, plain, bold;
  Style bodyCentre, bodyLeft;
  // green serves the fingerprint sheet and is not a content tier, so Tier does not return it.
  TierStyles high, similar, low, green;
  Style judgeSame, judgeDiff, judgeOther;

  // The fill of a content tier, or none for any other tier.
  const TierStyles* Tier(std::string_view tier) const {
    // The pointer leads into this object and must not outlive it. The comparison is exact: a tier
    // with a stray space gets null, and its row falls back to the body styles.
    if (tier == "高度雷同") return &high;
    if (tier == "相似") return &similar;
    if (tier == "低置信提示") return &low;
    return nullptr;
  }
};

void pairSummaryStyles(xlsx::Workbook& wb, Styles& s) {
  s.title = MakeStyle(wb, Spec(true, 11, 0xFFFFFF, 0x1F3A5F, HAlign::kLeft));
  s.head = MakeStyle(wb, Spec(true, 10, 0x1F2937, 0xE8EEF7, HAlign::kCenter));
  s.plain = MakeStyle(wb, Spec(false, kBodyFont, std::nullopt, std::nullopt, HAlign::kUnset));
  s.bold = MakeStyle(wb, Spec(true, kBodyFont, std::nullopt, std::nullopt, HAlign::kUnset));
}

void pairBodyStyles(xlsx::Workbook& wb, Styles& s) {
  s.header = MakeStyle(wb, Spec(true, 11, 0xFFFFFF, 0x1F3A5F, HAlign::kCenter));
  s.bodyCentre = MakeStyle(wb, Spec(false, kBodyFont, std::nullopt, std::nullopt, HAlign::kCenter));
  s.bodyLeft = MakeStyle(wb, Spec(false, kBodyFont, std::nullopt, std::nullopt, HAlign::kLeft));
  auto tier = [&](uint32_t fill, uint32_t font) {
    // Left comes first, then centre, because the aggregate is filled in member order.
    return TierStyles{pairFillStyle(wb, fill, font, false), pairFillStyle(wb, fill, font, true)};
  };
  s.high = tier(0xFDEBEE, 0xB42318);
  s.similar = tier(0xFAF3E0, 0xB54708);
  s.low = tier(0xEAF3FB, 0x175CD3);
  s.green = tier(0xE8F5E9, 0x067647);
}

// The verdict is coloured by its font alone, without a fill, and does not wrap.
Style pairJudgeStyle(xlsx::Workbook& wb, uint32_t font) {
  return MakeStyle(wb, Spec(true, kBodyFont, font, std::nullopt, HAlign::kCenter, false));
}

// Takes each header and its width from one list, so the two cannot drift apart. Columns count from
// 1. The cells the callers write below must keep the same order, which nothing here checks.
void writePairHeader(Sheet& sheet, std::initializer_list<Column> cols, Style header) {
  std::vector<std::string_view> headers;
  headers.reserve(cols.size());
  int col = 1;
  for (const Column& c : cols) {
    headers.push_back(c.header);
    (void)sheet.SetColumnWidth(col, col, c.width);
    ++col;
  }
  WriteHeaderRow(sheet, headers, header);
}

// lastRow is the last row written, so a sheet without data passes 1; the filter is then stretched
// to row 2 and covers the header and one empty row. lastCol has to match the number of headers.
void applyPairFilterAndFreeze(Sheet& sheet, int lastCol, int lastRow) {
  (void)sheet.FreezeRowsAbove(1);
  (void)sheet.AutoFilter(1, 1, std::max(lastRow, 2), lastCol);
}

// --- summary ---------------------------------------------------------------

class SummaryWriter {
 public:
  // The writer fills the sheet from top to bottom: each public call writes at row_ and moves it
  // down by one, so the order of calls is the layout. It keeps references, so the sheet and the
  // styles must outlive it.
  SummaryWriter(Sheet& sheet, const Styles& st) : sheet_(sheet), st_(st) {}

  void Section(std::string_view title) { Merged(title, st_.title, 22); }
  void Heads(std::string_view a, std::string_view b, std::string_view c) {
    // The cells go in before the height is set, because the row_++ in the height call already
    // moves on to the next row.
    WriteRow(sheet_, row_, {{a, st_.head}, {b, st_.head}, {c, st_.head}});
    (void)sheet_.SetRowHeight(row_++, 20);
  }
  void Data(std::string_view a, std::string_view b, std::string_view c, bool bold) {
    // Bold applies to the two value columns; the label in the first stays plain.
    Style bc = bold ? st_.bold : st_.plain;
    WriteRow(sheet_, row_, {{a, st_.plain}, {b, bc}, {c, bc}});
    (void)sheet_.SetRowHeight(row_++, 22);
  }
  void Note(std::string_view text) { Merged(text, st_.plain, 36); }

 private:
  // Spans columns 1 to 3, the same three that Heads and Data fill. The height is fixed by the
  // caller and does not follow the length of the text.
  void Merged(std::string_view text, Style style, double height) {
    (void)sheet_.Merge(row_, 1, row_, 3, text, style);
    (void)sheet_.SetRowHeight(row_++, height);
  }
  Sheet& sheet_;
  const Styles& st_;
  int row_ = 1;
};

void writePairSummarySheet(Sheet& sheet, const Styles& st, const PairEvidenceWorkbook& wb) {
  (void)sheet.SetColumnWidth(1, 1, 20);
  (void)sheet.SetColumnWidth(2, 3, 38);
  // Data takes text, so counts are converted here. Each temporary string lives until its Data call
  // returns, which keeps the views passed on valid.
  auto num = [](int64_t v) { return std::to_string(v); };
  const int64_t sum = wb.RuneCountA + wb.RuneCountB;
  // Integer division drops the half: 1000 and 1001 runes give 1000. A sum below 1 gives 0.
  const int64_t average = sum < 1 ? 0 : sum / 2;

  SummaryWriter w(sheet, st);
  w.Section("一、文档对照");
  w.Heads("项", "文档 A", "文档 B");
  w.Data("文件名", OrDash(wb.DocAName), OrDash(wb.DocBName), false);
  w.Data("页数", num(wb.PageCountA), num(wb.PageCountB), false);
  w.Data("字数", num(wb.RuneCountA), num(wb.RuneCountB), true);
  w.Section("二、相似度");
  w.Heads("项", "数值", "说明");
  w.Data("平均字数", num(average), "（A 字数 + B 字数）÷ 2", true);
  w.Data("雷同字数", num(wb.OverlapRunes), "明细重叠字合计（参考；百分数不从此列重算）", true);
  // The rate arrives as a percentage, not a fraction, and is shown with one decimal: 87.26 becomes
  // "87.3%". It is not derived from the rune counts above.
  w.Data("相似度", fmt::format("{:.1f}%", wb.RepeatRatePct),
         "该对综合相似度（与风险总览「相似度」、项目列表「最高相似度」同一数值；多对时请导出分最高的一对）", true);
  w.Section("三、维度总览");
  w.Heads("维度", "数量", "备注");
  w.Data("内容雷同", fmt::format("{} 处", wb.ContentCount), "红+橙+蓝，与 L2/L3 同一出口", true);
  w.Data("指纹提示", fmt::format("{} 条", wb.FingerprintCount), "独立维度，不计入内容雷同处数", true);
  w.Data("关键信息", num(wb.KeywordBothSideCount), "双边命中词数；独立维度", true);
  w.Data("图片相同 / 相似", fmt::format("{} / {}", wb.ImageExactCount, wb.ImageSimilarCount), "见「图片相似」表",
         false);
  w.Data("元数据一致项数", num(wb.MetadataSameCount), "见「元数据」表", false);
  w.Data("格式相似 %", num(wb.FormatSimPct), "见「格式」表", false);
  w.Section("四、核查结论与参数");
  w.Heads("项", "值", "说明");
  w.Data("核查档位", riskLevelLabelCN(wb.RiskLevel), OrDash(wb.RiskTriggers), true);
  w.Data("查重档位", OrDash(wb.SensitivityTier), "按任务保存的最小连续字数对应的用户灵敏度档（非内部精算模式）", false);
  w.Data("最小重叠字", num(wb.MinOverlapRunes), "该任务有效最小连续字数；低于此字数的命中不进内容雷同", false);
  w.Data("招标排除段数", num(wb.TenderExcludedCount), "招标排除不计入内容雷同处数", false);
  w.Section("五、口径说明");
  w.Note("唯一总值：内容雷同处数 = 工作台 Matches（红+橙+蓝，排除招标排除），与 L2/L3 面板同一出口。");
  w.Note("分级：红=高度雷同；橙=有差异高相似；蓝=低置信提示。指纹提示、关键信息为独立维度，不计入内容雷同处数。");
  w.Note("相似度：与风险总览「相似度」、项目列表「最高相似度」同一数值（该对落库综合分，一位小数）。处数仍按条计，不是百分数分母。");
  w.Note(
      "内容雷同明细：A/B 原文 = 完整段落（或表格行合并文，与屏上同 match 同口径）；重叠字数 = "
      "一致块字数，不是原文长度。雷同内容 = 两侧相同字全文（不使用 120 字重叠预览，末尾不加省略号）。");
  (void)sheet.FreezeRowsAbove(1);
}

// --- detail sheets ---------------------------------------------------------

void writePairMatchSheet(Sheet& sheet, const Styles& st, const std::vector<PairMatchRow>& rows) {
  // The thirteen headers, the thirteen cells of each row and the 13 given to the filter must
  // change together.
  writePairHeader(sheet,
                  {{"序号", 6}, {"分级", 12}, {"粒度", 10}, {"来源", 8}, {"章节位置 A", 24}, {"章节位置 B", 24},
                   {"页 A", 8}, {"页 B", 8}, {"A 原文", 60}, {"B 原文", 60}, {"重叠字数", 9}, {"相似度 %", 9},
                   {"雷同内容", 30}},
                  st.header);
  // r is the sheet row and i + 1 the printed number, so the first match is number 1 in row 2.
  // After the loop r is one past the last row, hence the r - 1 below.
  int r = 2;
  for (size_t i = 0; i < rows.size(); ++i, ++r) {
    const PairMatchRow& m = rows[i];
    const TierStyles* tier = st.Tier(m.Tier);
    // The tier colours the whole row, texts included; an unknown tier gives an uncoloured row and
    // loses no data.
    const Style left = tier ? tier->left : st.bodyLeft;
    const Style centre = tier ? tier->centre : st.bodyCentre;
    WriteRow(sheet, r,
             {{static_cast<int64_t>(i + 1), centre}, {m.Tier, centre}, {m.Scale, centre}, {m.Source, centre},
              {m.SectionA, left}, {m.SectionB, left}, {m.PageA, centre}, {m.PageB, centre}, {m.TextA, left},
              {m.TextB, left}, {m.OverlapRunes, centre}, {m.ScorePct, centre}, {m.SameText, left}});
    (void)sheet.SetRowHeight(
        r, EstimateWrappedRowHeight(maxRunes({m.TextA, m.TextB, m.SameText, m.SectionA, m.SectionB}), 28));
  }
  applyPairFilterAndFreeze(sheet, 13, r - 1);
}

void writePairFingerprintSheet(Sheet& sheet, const Styles& st, const std::vector<PairFingerprintRow>& rows) {
  writePairHeader(sheet,
                  {{"序号", 6}, {"页 A", 8}, {"页 B", 8}, {"提示强度 %", 10}, {"A 原文", 60}, {"B 原文", 60},
                   {"命中次数", 9}, {"判定依据", 30}},
                  st.header);
  // Green covers the short values and the reason, while the two original texts stay in the plain
  // body style.
  const Style g = st.green.centre;
  int r = 2;
  for (size_t i = 0; i < rows.size(); ++i, ++r) {
    const PairFingerprintRow& f = rows[i];
    WriteRow(sheet, r,
             {{static_cast<int64_t>(i + 1), g}, {f.PageA, g}, {f.PageB, g}, {f.StrengthPct, g}, {f.TextA, st.bodyLeft},
              {f.TextB, st.bodyLeft}, {f.HitCount, g}, {f.Reason, st.green.left}});
    (void)sheet.SetRowHeight(r, EstimateWrappedRowHeight(maxRunes({f.TextA, f.TextB, f.Reason}), 28));
  }
  applyPairFilterAndFreeze(sheet, 8, r - 1);
}

void writePairKeywordSheet(Sheet& sheet, const Styles& st, const std::vector<PairKeywordRow>& rows) {
  writePairHeader(sheet, {{"序号", 6}, {"关键信息", 16}, {"命中段 A", 50}, {"命中段 B", 50}, {"命中次数", 9}},
                  st.header);
  const Style left = st.bodyLeft;
  int r = 2;
  // Without rows a placeholder takes row 2. r moves past it so that the filter range, which ends
  // at r - 1, includes it; the loop below then does nothing.
  if (rows.empty()) {
    WriteRow(sheet, r, {{1, left}, {"未配置关键信息", left}, {"—", left}, {"—", left}, {0, left}});
    (void)sheet.SetRowHeight(r++, 20);
  }
  for (size_t i = 0; i < rows.size(); ++i, ++r) {
    const PairKeywordRow& k = rows[i];
    const auto pos = static_cast<int64_t>(i + 1);
    // A note row keeps its running number and shows 0 hits whatever HitCount holds. The continue
    // still passes through ++i and ++r, so the next keyword gets a row of its own.
    if (!k.ZeroHitNote.empty()) {
      WriteRow(sheet, r, {{pos, left}, {k.ZeroHitNote, left}, {"", left}, {"", left}, {0, left}});
      (void)sheet.SetRowHeight(r, 20);
      continue;
    }
    WriteRow(sheet, r,
             {{pos, st.bodyCentre}, {k.Keyword, left}, {k.HitsA, left}, {k.HitsB, left}, {k.HitCount, st.bodyCentre}});
    (void)sheet.SetRowHeight(r, EstimateWrappedRowHeight(maxRunes({k.HitsA, k.HitsB, k.Keyword}), 24));
  }
  applyPairFilterAndFreeze(sheet, 5, r - 1);
}

// ".jpg", ".png" or "" when no picture can be placed.
std::string sniffImageExt(std::string_view ext, std::string_view bytes) {
  // A given extension decides without a look at the bytes: "JPEG" becomes ".jpeg" and then ".jpg",
  // and "png" becomes ".png". The bytes are examined when it is blank.
  std::string e = text::AsciiLower(text::TrimSpace(ext));
  if (!e.empty()) {
    if (e[0] != '.') e.insert(e.begin(), '.');
    return e == ".jpeg" ? ".jpg" : e;
  }
  // The casts matter where char is signed: a byte 0xFF would otherwise compare as -1 and not
  // match. The size test comes first so that short data is not read past its end.
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xD8) {
    return ".jpg";
  }
  // 0x50 needs no cast, being below 0x80.
  if (bytes.size() >= 8 && static_cast<unsigned char>(bytes[0]) == 0x89 && bytes[1] == 0x50) return ".png";
  return "";
}

void embedThumb(Sheet& sheet, int row, int col, std::string_view bytes, std::string_view ext) {
  // The extension serves as a gate here and is not handed on; InsertPicture gets the bytes. A
  // picture that cannot be placed leaves its cell empty, and the row keeps its other values.
  if (bytes.empty() || sniffImageExt(ext, bytes).empty()) return;
  xlsx::PictureOptions opt;
  opt.xOffset = 4;
  opt.yOffset = 8;
  opt.xScale = opt.yScale = 1;
  opt.oneCell = true;
  (void)sheet.InsertPicture(row, col, bytes, opt);
}

void writePairImageSheet(Sheet& sheet, const Styles& st, const std::vector<PairImageRow>& rows) {
  writePairHeader(sheet,
                  {{"序号", 6}, {"匹配类型", 10}, {"位置 A", 30}, {"位置 B", 30}, {"相似度 %", 10}, {"缩略图 A", 22},
                   {"缩略图 B", 22}, {"备注", 20}},
                  st.header);
  const Style c = st.bodyCentre, l = st.bodyLeft;
  int r = 2;
  for (size_t i = 0; i < rows.size(); ++i, ++r) {
    const PairImageRow& im = rows[i];
    // Columns 6 and 7 get empty styled cells so that the border is there with or without a
    // picture. The thumbnails are then placed over them by the same column numbers, which must
    // follow any change to the headers.
    WriteRow(sheet, r,
             {{static_cast<int64_t>(i + 1), c}, {im.MatchType, c}, {im.LocA, l}, {im.LocB, l}, {im.SimPct, c},
              {"", l}, {"", l}, {im.Note, l}});
    (void)sheet.SetRowHeight(r, 90);
    embedThumb(sheet, r, 6, im.ThumbA, im.ExtA);
    embedThumb(sheet, r, 7, im.ThumbB, im.ExtB);
  }
  applyPairFilterAndFreeze(sheet, 8, r - 1);
}

void writePairMetadataSheet(Sheet& sheet, const Styles& st, const std::vector<PairMetadataRow>& rows) {
  writePairHeader(sheet, {{"字段", 30}, {"文档 A 值", 40}, {"文档 B 值", 40}, {"一致判定", 10}}, st.header);
  const Style l = st.bodyLeft;
  int r = 2;
  for (const PairMetadataRow& m : rows) {
    // Green for equal and red for different values. Everything else is grey, which includes a
    // missing key and equal program defaults.
    const Style judge = m.Judge == "一致" ? st.judgeSame : m.Judge == "不同" ? st.judgeDiff : st.judgeOther;
    WriteRow(sheet, r, {{m.Field, l}, {m.ValueA, l}, {m.ValueB, l}, {m.Judge, judge}});
    (void)sheet.SetRowHeight(r, EstimateWrappedRowHeight(maxRunes({m.ValueA, m.ValueB, m.Field}), 22));
    ++r;
  }
  applyPairFilterAndFreeze(sheet, 4, r - 1);
}

void writePairFormatSheet(Sheet& sheet, const Styles& st, const PairEvidenceWorkbook& wb) {
  writePairHeader(sheet, {{"维度", 14}, {"评分", 8}, {"文档 A 摘要", 40}, {"文档 B 摘要", 40}, {"共有项", 40}},
                  st.header);
  const Style c = st.bodyCentre, l = st.bodyLeft;
  // The overall score has row 2 to itself, so the dimension rows start at 3, and a workbook
  // without them still has one data row.
  WriteRow(sheet, 2, {{"格式相似 %", l}, {wb.FormatSimPct, c}, {"", l}, {"", l}, {"", l}});
  (void)sheet.SetRowHeight(2, 24);
  int r = 3;
  for (const PairFormatRow& f : wb.FormatRows) {
    WriteRow(sheet, r, {{f.Dim, l}, {f.Score, c}, {f.SumA, l}, {f.SumB, l}, {f.Shared, l}});
    (void)sheet.SetRowHeight(r, EstimateWrappedRowHeight(maxRunes({f.SumA, f.SumB, f.Shared}), 22));
    ++r;
  }
  // The note goes under the summary of document A, in column 3, because the score column is
  // narrow. It counts as the last row and so falls inside the filter range.
  if (!Blank(wb.FormatNote)) {
    WriteRow(sheet, r, {{"说明", l}, {"", l}, {wb.FormatNote, l}, {"", l}, {"", l}});
    (void)sheet.SetRowHeight(r, EstimateWrappedRowHeight(maxRunes({wb.FormatNote}), 22));
    ++r;
  }
  applyPairFilterAndFreeze(sheet, 5, r - 1);
}

void FillPairWorkbook(xlsx::Workbook& book, const PairEvidenceWorkbook& wb) {
  // The styles must be complete before the first sheet is written, since the writers copy handles
  // out of st.
  Styles st;
  pairSummaryStyles(book, st);
  pairBodyStyles(book, st);
  st.judgeSame = pairJudgeStyle(book, 0x067647);
  st.judgeDiff = pairJudgeStyle(book, 0xB42318);
  st.judgeOther = pairJudgeStyle(book, 0x667085);

  // A sheet that cannot be added is skipped and the following ones are still written. fill runs at
  // once, so capturing locals by reference is sound. The order of the add calls is the order of
  // the tabs.
  auto add = [&](const char* name, auto&& fill) {
    if (auto sheet = book.AddSheet(name)) fill(*sheet);
  };
  add("对级汇总", [&](Sheet& s) {
    writePairSummarySheet(s, st, wb);
    // Makes the summary the sheet shown when the file is opened.
    s.Activate();
  });
  add("内容雷同明细", [&](Sheet& s) { writePairMatchSheet(s, st, wb.MatchRows); });
  add("指纹提示", [&](Sheet& s) { writePairFingerprintSheet(s, st, wb.FingerprintRows); });
  add("关键信息", [&](Sheet& s) { writePairKeywordSheet(s, st, wb.KeywordRows); });
  add("图片相似", [&](Sheet& s) { writePairImageSheet(s, st, wb.ImageRows); });
  add("元数据", [&](Sheet& s) { writePairMetadataSheet(s, st, wb.MetadataRows); });
  add("格式", [&](Sheet& s) { writePairFormatSheet(s, st, wb); });
}

}  // namespace

std::string PairEvidenceFileName(std::string_view docAName, std::string_view docBName, timefmt::TimePoint at) {
  auto part = [](std::string_view name, const char* fallback) {
    // Cleaning comes before cutting, so the limit applies to characters that really end up in the
    // name, and the fallback also covers a name that cleaning empties.
    std::string s = truncateRunes(sanitizeExportFilePart(name), kPairNameRunes);
    return s.empty() ? std::string(fallback) : s;
  };
  return fmt::format("雷同证据_{}_vs_{}_{}.xlsx", part(docAName, "文档A"), part(docBName, "文档B"),
                     ExportTimeStamp(at));
}

double EstimateWrappedRowHeight(int64_t runes, int runesPerLine) {
  // A line width below 1 is raised to 1, which rules out a division by zero. For 60 runes at 28
  // per line, (60 + 27) / 28 gives 3 lines and 3 * 13 + 14 = 53 points. At 30 lines the sum is 404
  // and is cut to 400, which stays under Excel's row limit of 409 points.
  const int64_t per = std::max(runesPerLine, 1);
  const int64_t lines = runes < 1 ? 1 : (runes + per - 1) / per;
  return std::clamp(static_cast<double>(lines) * 13 + 14, 20.0, 400.0);
}

Result<std::string> WritePairEvidenceExcel(std::string_view dest, const PairEvidenceWorkbook& wb) {
  // Checked before the extension is added, because a blank name would otherwise turn into a
  // usable-looking path.
  if (Blank(dest)) return Fail("empty dest");
  const std::string path = WithXlsxExtension(dest);
  // The folder has to exist before the save starts. The error is passed on unchanged, and no
  // workbook has been built by then.
  if (auto st = fileio::MkdirAll(fs::path(path).parent_path()); !st) return Fail(st.error());
  if (auto st = SaveWorkbookOver(path, [&](xlsx::Workbook& book) { FillPairWorkbook(book, wb); }); !st) {
    return Fail(st.error());
  }
  return path;
}

}  // namespace tendra::report

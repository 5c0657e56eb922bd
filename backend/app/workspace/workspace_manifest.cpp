/*
 * Builds the per-paragraph records a workspace view shows for one document. Matches are first
 * folded into one highlight map per side, keyed by paragraph index, and each paragraph is then
 * converted with a lookup in its side's map. Full texts are optional: a complete build or a range
 * carries them, while a partial build carries previews and then fills in the first paragraphs
 * outside the table of contents and the leading cell of each table row.
 */
#include "backend/app/workspace/workspace_manifest.h"

#include <algorithm>
#include <tuple>

#include "backend/app/workspace/workspace_spans.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/compare/span_merge.h"
#include "backend/domain/normalize/block_ids.h"
#include "backend/domain/parse/text_checks.h"

namespace tendra::app {

namespace {

std::string stripText(const std::string& text) {
  return std::string(text::TrimSpace(parse::StripLegacyMarkup(text)));
}

}  // namespace


// An unknown or empty level ranks 0, so any known level replaces it.
int highlightLevelRank(std::string_view level) {
  if (level == "high") return 3;
  if (level == "medium") return 2;
  if (level == "low") return 1;
  return 0;
}

// A paragraph hit by several matches lists all their IDs in arrival order but shows the level and
// ID of the strongest. Only a strictly higher rank replaces the shown one, so on a tie the first
// match stays: low, high, high shows the second.
void addMatchHighlight(HighlightMap& m, int index, const std::string& level, const std::string& matchID) {
  if (matchID.empty()) return;
  auto [it, inserted] = m.try_emplace(index);
  matchHighlight& h = it->second;
  if (inserted) {
    h = {level, matchID, {matchID}};
    return;
  }
  h.matchIDs.push_back(matchID);
  if (highlightLevelRank(level) > highlightLevelRank(h.level)) {
    h.level = level;
    h.matchID = matchID;
  }
}

// Only a match's main paragraph on each side is marked; extra spans are not read here.
HighlightMaps buildHighlightMaps(const std::vector<MatchAnchorDTO>& matches) {
  HighlightMaps out;
  for (const auto& m : matches) {
    if (m.ExcludedByTender) continue;
    addMatchHighlight(out.A, m.SegAIndex, m.HighlightLevel, m.ID);
    addMatchHighlight(out.B, m.SegBIndex, m.HighlightLevel, m.ID);
  }
  return out;
}

std::string paragraphPreview(const std::string& stripped) {
  return compare::PreviewText(stripped, kParagraphPreviewRunes);
}

// A null grid gives no value, which differs from a grid without rows. Empty rows are skipped, so a
// row's position in the result can be lower than the Row number its cells carry.
std::optional<TableGridDTO> tableGridToDTO(const normalize::TableGridSnapshot* grid) {
  if (grid == nullptr) return std::nullopt;
  TableGridDTO out;
  out.TableOrd = grid->TableOrd;
  out.ColCount = grid->ColCount;
  for (const auto& row : grid->Rows) {
    if (row.empty()) continue;
    std::vector<TableCellDTO> cells;
    cells.reserve(row.size());
    for (const auto& c : row) cells.push_back({c.Row, c.Col, c.ColSpan, c.RowSpan, c.PathKey, "", c.ParaIndex});
    out.Rows.push_back(std::move(cells));
  }
  return out;
}

namespace {

std::optional<TocBlockDTO> tocBlockToDTO(const normalize::TocBlockSnapshot* toc) {
  if (toc == nullptr) return std::nullopt;
  TocBlockDTO out{toc->StartParseNodeID, toc->EndParseNodeID, {}};
  out.Entries.reserve(toc->Entries.size());
  for (const auto& e : toc->Entries)
    out.Entries.push_back({e.ParseNodeID, e.Text, e.Level, e.TargetAnchor, e.TargetNormID, e.ParaIndex});
  return out;
}

ParagraphManifestDTO manifestOf(const normalize::Paragraph& p, const HighlightMap& highlights, bool withTexts) {
  ParagraphManifestDTO m;
  const std::string stripped = stripText(p.Text);
  m.Index = p.Index;
  m.TextPreview = paragraphPreview(stripped);
  // The length counts runes of the whole stripped text, not of the preview or of bytes, so a
  // reader can tell that a preview was cut.
  m.TextLength = static_cast<int>(utf8::RuneCount(stripped));
  m.Page = p.Page;
  m.PageLabel = p.PageLabel;
  m.ParseBlockID = p.BlockID;
  m.SourceParseBlockID = p.SourceParseBlockID;
  m.NormalizedID = p.NormalizedID;
  m.PathKey = p.PathKey;
  m.SplitPart = p.SplitPart;
  m.PhysicalOrdinal = p.PhysicalOrdinal;
  m.PageUncertain = p.PageUncertain;
  // Either exclusion flag on the paragraph sets both fields of the record, so the two always
  // agree.
  m.ExcludedByTender = p.ExcludedByTender || p.Excluded;
  m.Excluded = m.ExcludedByTender;
  m.ExcludedReason = p.ExcludedReason;
  m.TenderSource = p.TenderSource;
  m.SectionID = p.SectionID;
  m.IsHeading = p.IsHeading;
  m.HeadingLevel = p.HeadingLevel;
  m.RawStart = p.RawStart;
  m.RawEnd = p.RawEnd;
  m.CleanStart = p.Start;
  m.CleanEnd = p.End;
  m.GlobalStart = p.GlobalStart;
  m.GlobalEnd = p.GlobalEnd;
  m.BlockType = normalize::CanonicalBlockType(p.BlockType);
  m.TocHint = p.TocHint;
  m.FigureOrdinal = p.FigureOrdinal;
  m.ImageRelID = p.ImageRelID;
  m.ImageMediaName = p.ImageMediaName;
  m.TocTargetNormalizedID = p.TocTargetNormID;
  m.TableGrid = tableGridToDTO(p.TableGrid.get());
  m.TocBlock = tocBlockToDTO(p.TocBlock.get());
  // Only the upper end is capped; a smaller value passes through unchanged.
  m.IndentLevel = std::min(p.IndentLevel, kMaxIndentLevel);
  m.ListMarker = std::string(text::TrimSpace(p.ListMarker));
  m.FontHint = std::string(text::TrimSpace(p.FontFamily));
  m.TableCellMerged = p.TableCellMerged;
  if (withTexts) {
    m.Text = stripped;
    m.DisplayText = stripped;
    m.RawText = p.RawText;
    m.Sentences.reserve(p.Sentences.size());
    for (const auto& s : p.Sentences) m.Sentences.push_back({s.Index, s.Text, s.Start, s.End});
  }
  // The lookup uses the paragraph's own Index, the number that matches refer to, not its position
  // in the vector.
  if (auto it = highlights.find(p.Index); it != highlights.end()) {
    m.Matched = true;
    m.HighlightLevel = it->second.level;
    m.MatchID = it->second.matchID;
    m.MatchIDs = it->second.matchIDs;
  }
  return m;
}

}  // namespace

std::vector<ParagraphManifestDTO> buildParagraphManifest(const std::vector<normalize::Paragraph>& paragraphs,
                                                         const HighlightMap& highlights, bool withTexts) {
  std::vector<ParagraphManifestDTO> out;
  out.reserve(paragraphs.size());
  for (const auto& p : paragraphs) out.push_back(manifestOf(p, highlights, withTexts));
  return out;
}

std::vector<ParagraphManifestDTO> buildParagraphManifestRange(const std::vector<normalize::Paragraph>& paragraphs,
                                                              const HighlightMap& highlights, int start, int end) {
  const int count = static_cast<int>(paragraphs.size());
  // Bounds are clamped rather than rejected: -2 to 50 over 12 paragraphs gives 0 to 12, and a
  // reversed or fully outside range gives an empty list.
  start = std::max(start, 0);
  end = std::min(end, count);
  std::vector<ParagraphManifestDTO> out;
  if (start >= end) return out;
  out.reserve(static_cast<size_t>(end - start));
  for (int i = start; i < end; ++i) {
    out.push_back(manifestOf(paragraphs[static_cast<size_t>(i)], highlights, true));
    // The record reports the position in the vector. This comes after the conversion, because the
    // highlight lookup there has already used the paragraph's own Index.
    out.back().Index = i;
  }
  return out;
}

// Collects positions that should not use up the inline text budget: paragraphs hinted or typed as
// contents, the holder of a non-empty contents block, and the paragraphs its entries name. A
// negative entry index means no paragraph and is ignored.
std::set<int> tocSkipIndexesForInline(const std::vector<normalize::Paragraph>& paragraphs) {
  std::set<int> skip;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    const auto& p = paragraphs[i];
    const std::string bt = text::AsciiLower(text::TrimSpace(p.BlockType));
    if (p.TocHint || bt == "toc" || bt == "catalog") skip.insert(static_cast<int>(i));
    if (p.TocBlock && !p.TocBlock->Entries.empty()) {
      skip.insert(static_cast<int>(i));
      for (const auto& e : p.TocBlock->Entries)
        if (e.ParaIndex >= 0) skip.insert(e.ParaIndex);
    }
  }
  return skip;
}

// Gives each table row one full text, that of its first non-blank paragraph by column and then by
// order within the cell. If column 0 is blank and column 1 has two paragraphs, the leader is (1,
// 0). The first pass finds the leaders and the second writes them, since a smaller cell may come
// later in the list.
void fillTableRowLeadersFullText(const std::vector<normalize::Paragraph>& paragraphs,
                                 std::vector<ParagraphManifestDTO>& manifests) {
  // (table, row) -> (column, paragraph in cell) of its leader
  std::map<std::pair<int, int>, std::pair<int, int>> leaders;
  for (const auto& p : paragraphs) {
    auto tp = parseTablePathKey(p.PathKey);
    if (!tp || text::TrimSpace(p.Text).empty()) continue;
    const std::pair<int, int> cell{tp->Col, tp->Para};
    auto [it, inserted] = leaders.try_emplace({tp->Table, tp->Row}, cell);
    if (!inserted && cell < it->second) it->second = cell;
  }
  if (leaders.empty()) return;
  // Manifests are matched to paragraphs by position, so the two lists must be in the same order;
  // the shorter one sets the limit.
  const size_t n = std::min(manifests.size(), paragraphs.size());
  for (size_t i = 0; i < n; ++i) {
    const auto& p = paragraphs[i];
    auto tp = parseTablePathKey(p.PathKey);
    if (!tp) continue;
    auto it = leaders.find({tp->Table, tp->Row});
    if (it == leaders.end() || it->second != std::pair{tp->Col, tp->Para}) continue;
    std::string stripped = stripText(p.Text);
    if (stripped.empty()) continue;
    manifests[i].Text = stripped;
    manifests[i].DisplayText = std::move(stripped);
  }
}

// A partial build keeps previews and lengths for all paragraphs but gives full text to few. Those
// get only Text and DisplayText; RawText and Sentences stay empty.
std::vector<ParagraphManifestDTO> buildParagraphManifestForWorkspace(
    const std::vector<normalize::Paragraph>& paragraphs, const HighlightMap& highlights, bool partial) {
  if (!partial) return buildParagraphManifest(paragraphs, highlights, true);
  auto out = buildParagraphManifest(paragraphs, highlights, false);
  const std::set<int> skip = tocSkipIndexesForInline(paragraphs);
  int filled = 0;
  for (size_t i = 0; i < paragraphs.size() && filled < kPartialFirstPageTexts; ++i) {
    if (skip.contains(static_cast<int>(i))) continue;
    std::string stripped = stripText(paragraphs[i].Text);
    out[i].Text = stripped;
    out[i].DisplayText = std::move(stripped);
    // Blank paragraphs also count towards the limit, while skipped contents paragraphs do not, so
    // a long table of contents cannot use up the first page.
    ++filled;
  }
  // Row leaders are filled whatever the limit, so tables far below the first page still have a
  // text for each row that has one.
  fillTableRowLeadersFullText(paragraphs, out);
  return out;
}

}  // namespace tendra::app

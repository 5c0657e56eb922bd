// The project report export: the assembly of the workbook's records and the
// bound method that chooses the destination and writes it.
#include "backend/app/export/report_export.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <unordered_set>

#include "backend/app/workspace/workspace_context.h"
#include "backend/base/fileio.h"
#include "backend/base/log.h"
#include "backend/base/text.h"
#include "backend/base/timefmt.h"
#include "backend/base/utf8.h"
#include "backend/domain/compare/left_out.h"
#include "backend/domain/compare/span_merge.h"
#include "backend/domain/report/export_file.h"
#include "backend/domain/report/export_rows.h"
#include "backend/domain/settings/settings.h"
#include "backend/domain/similarity/compare_text.h"
#include "backend/domain/similarity/sentence_align.h"

namespace tendra::app {

namespace {

const CancelToken kBackground{};

// A longest text-A column above this many runes means the rows carry more than
// the workspace's short previews.
constexpr size_t kPreviewRunes = 120;

std::string trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }

// A negative textCut is raised to 0 before the cast, because -1 turned into size_t would become
// the largest length and switch the cut off.
std::string cutText(std::string_view s, int textCut) {
  return compare::PreviewText(s, static_cast<size_t>(std::max(textCut, 0)));
}

// A match side's text: its text trimmed, else its preview.
std::string matchSideText(const MatchAnchorDTO& m, bool sideA) {
  // Text made only of whitespace counts as missing, so "  " falls back to the preview; the preview
  // itself is returned as it stands, untrimmed.
  std::string t = trimmed(sideA ? m.TextA : m.TextB);
  if (t.empty()) t = sideA ? m.TextAPreview : m.TextBPreview;
  return t;
}

report::ExportTableRow exportTableRowOf(const TableRowViewRowDTO& row) {
  report::ExportTableRow out;
  out.cells.reserve(row.Cells.size());
  for (const auto& c : row.Cells) {
    report::ExportTableCell cell;
    cell.col = c.Col;
    cell.segIndexes.assign(c.SegIndexes.begin(), c.SegIndexes.end());
    out.cells.push_back(std::move(cell));
  }
  out.combinedText = row.CombinedText;
  out.sep = row.Sep;
  return out;
}

// An unresolved row gives "", which buildWorkspaceExportRows takes as the sign to show the match's
// own text instead of cells.
std::string tableCells(const ExportSideIndex& side, const TableRowViewRowDTO* row) {
  if (row == nullptr) return "";
  return report::formatExportTableCells(side.paragraphText, exportTableRowOf(*row));
}

// The leader index is enough as a key, since buildExportSideIndex files each row's ordinal under
// its leader. 0 stands for a missing row or an unlisted leader, and the caller then tries the
// other side.
int tableOrdOf(const ExportSideIndex& side, const TableRowViewRowDTO* row) {
  if (row == nullptr) return 0;
  auto it = side.tableOrdBySeg.find(row->LeaderSegIndex);
  return it == side.tableOrdBySeg.end() ? 0 : it->second;
}

std::string sentenceSummary(const std::vector<report::SentenceHit>& hits) {
  return report::FormatSentenceSummary(hits, kExportSentenceSummaryRunes);
}

}  // namespace

ExportSideIndex buildExportSideIndex(const std::vector<TableRowViewDTO>& views,
                                     const std::vector<ParagraphManifestDTO>& paragraphs) {
  ExportSideIndex side;
  size_t total = 0;
  for (const auto& v : views) total += v.Rows.size();
  side.rows.reserve(total);  // the maps keep pointers into it
  // Each entry points at a row inside the caller's views, not at a copy. The clean text is worked
  // out once here, so resolving a match later costs only string comparisons.
  for (const auto& v : views)
    for (const auto& r : v.Rows) side.rows.push_back({&r, v.TableOrd, similarity::CompareClean(r.CombinedText)});
  // The maps are filled only once all rows are in place. ir must stay a reference: a copy made for
  // each turn of the loop would leave the maps pointing at a dead variable.
  for (const auto& ir : side.rows) {
    const TableRowViewRowDTO& r = *ir.row;
    // Two rows with the same leader index leave the later one here; the earlier one can still be
    // found by its text through byClean.
    side.byLeader[r.LeaderSegIndex] = &ir;
    side.tableOrdBySeg[r.LeaderSegIndex] = ir.tableOrd;
    for (int m : r.MemberSegIndexes) {
      side.byMember[m] = &ir;
      side.tableOrdBySeg[m] = ir.tableOrd;
    }
    // Rows without clean text stay out, or all blank rows would meet under one key and count as
    // having the same text.
    if (!ir.clean.empty()) side.byClean[ir.clean].push_back(&ir);
  }
  for (const auto& p : paragraphs) {
    // Each candidate is trimmed before the test, so a display text of spaces does not hide a
    // usable text or preview. A paragraph with none of the three gets no entry at all.
    std::string t = trimmed(p.DisplayText);
    if (t.empty()) t = trimmed(p.Text);
    if (t.empty()) t = trimmed(p.TextPreview);
    if (!t.empty()) side.paragraphText[p.Index] = std::move(t);
  }
  // The pointers survive the return because a moved vector keeps its buffer. Copying an
  // ExportSideIndex would not work the same way: the copy's maps would still point into the
  // source's rows.
  return side;
}

const TableRowViewRowDTO* resolveExportTableRow(const ExportSideIndex& side, int segIndex, std::string_view text) {
  const std::string clean = similarity::CompareClean(text);
  auto lookup = [&](const std::unordered_map<int, const ExportIndexedRow*>& m) -> const ExportIndexedRow* {
    auto it = m.find(segIndex);
    return it == m.end() ? nullptr : it->second;
  };
  // Both index hits are fetched up front because they serve twice: first on the condition that the
  // text agrees, and at the end as a last resort without it.
  const ExportIndexedRow* leader = lookup(side.byLeader);
  const ExportIndexedRow* member = lookup(side.byMember);
  if (leader != nullptr && (clean.empty() || leader->clean == clean)) return leader->row;
  if (member != nullptr && (clean.empty() || member->clean == clean)) return member->row;
  // A match's text outweighs its index. With rows led by 5, 20 and 30, where 20 and 30 share the
  // asked text, segIndex 5 passes over its own row and gets 20, at distance 15 against 25.
  if (!clean.empty()) {
    if (auto it = side.byClean.find(clean); it != side.byClean.end() && !it->second.empty()) {
      const ExportIndexedRow* best = nullptr;
      int64_t bestDist = std::numeric_limits<int64_t>::max();
      for (const ExportIndexedRow* r : it->second) {
        // The subtraction is done in 64 bits, as the difference of two ints may not fit in an int.
        const int64_t d = std::llabs(static_cast<int64_t>(r->row->LeaderSegIndex) - segIndex);
        // The strict comparison keeps the first row of equal distance, and the list is in row
        // order: for segIndex 25 with leaders 20 and 30 both distances are 5, so 20 stays.
        if (d < bestDist) {
          best = r;
          bestDist = d;
        }
      }
      // best is set by now: the list is not empty, and the distance between two ints is below the
      // starting maximum.
      return best->row;
    }
  }
  if (leader != nullptr) return leader->row;
  if (member != nullptr) return member->row;
  return nullptr;
}

std::vector<report::SentenceHit> sentenceHitsFromDTO(const std::vector<SentenceHitDTO>& hits) {
  std::vector<report::SentenceHit> out;
  out.reserve(hits.size());
  for (const auto& h : hits) out.push_back({h.SentAIndex, h.SentBIndex, h.TextA, h.OverlapPreview});
  return out;
}

std::vector<report::EvidenceExportRow> buildWorkspaceExportRows(int textCut, int rowLimit, const PairWorkspaceDTO& ws) {
  const ExportSideIndex sideA = buildExportSideIndex(ws.TableRowViewsA, ws.ParagraphsA);
  const ExportSideIndex sideB = buildExportSideIndex(ws.TableRowViewsB, ws.ParagraphsB);

  // Paragraphs of rows a table-row match stands for: their own matches would
  // repeat the row.
  std::unordered_set<int> coveredA, coveredB;
  // Coverage needs a pass of its own before any row is made, because a body match may stand ahead
  // of the table-row match that covers it.
  for (const auto& m : ws.Matches) {
    // A tender-excluded table-row match gives no row, so it must not cover its paragraphs either;
    // otherwise their own matches would vanish with nothing in their place.
    if (m.ExcludedByTender || !m.IsTableRowMatch) continue;
    // The lookup uses the same index and text as the export pass below, so the row covered here is
    // the row shown there. Only the member indexes are taken; a leader is covered when the row
    // also lists it as a member.
    if (const auto* r = resolveExportTableRow(sideA, m.SegAIndex, matchSideText(m, true)))
      coveredA.insert(r->MemberSegIndexes.begin(), r->MemberSegIndexes.end());
    if (const auto* r = resolveExportTableRow(sideB, m.SegBIndex, matchSideText(m, false)))
      coveredB.insert(r->MemberSegIndexes.begin(), r->MemberSegIndexes.end());
  }

  std::vector<report::EvidenceExportRow> rows;
  const size_t limit = static_cast<size_t>(std::max(rowLimit, 0));
  for (const auto& m : ws.Matches) {
    // The limit counts rows already added, so excluded and covered matches use up none of it. A
    // limit of 0 or below gives an empty result.
    if (rows.size() >= limit) break;
    if (m.ExcludedByTender) continue;
    const std::string textA = matchSideText(m, true);
    const std::string textB = matchSideText(m, false);
    report::EvidenceExportRow row;
    row.SectionTitle = m.SectionTitle;
    row.ClusterID = m.ClusterID;
    row.SegAIndex = m.SegAIndex;
    row.SegBIndex = m.SegBIndex;
    row.PageA = m.PageA;
    row.PageB = m.PageB;
    row.PageLabelA = m.PageLabelA;
    row.PageLabelB = m.PageLabelB;
    row.Score = m.Score;
    row.OverlapPreview = m.OverlapPreview;
    row.SentenceSummary = sentenceSummary(sentenceHitsFromDTO(m.SentenceHits));
    // The differences are taken from the full texts, not from the cut previews, so a change beyond
    // textCut still reaches the summary.
    row.DiffSummary = report::FormatDiffSummary(textA, textB);
    if (m.IsTableRowMatch) {
      const auto* rowA = resolveExportTableRow(sideA, m.SegAIndex, textA);
      const auto* rowB = resolveExportTableRow(sideB, m.SegBIndex, textB);
      row.CellsA = tableCells(sideA, rowA);
      row.CellsB = tableCells(sideB, rowB);
      row.MatchTier = std::string(compare::kKindTableRow);
      row.IsTableRow = true;
      row.TableOrd = tableOrdOf(sideA, rowA);
      // Side A's ordinal is preferred; 0 means it gave none, so with A at 0 and B at 4 the row
      // reports 4.
      if (row.TableOrd == 0) row.TableOrd = tableOrdOf(sideB, rowB);
      // 0 is also the Row value of a table's first row in the views, so it does not by itself tell
      // that the side was unresolved.
      row.RowA = rowA != nullptr ? rowA->Row : 0;
      row.RowB = rowB != nullptr ? rowB->Row : 0;
      // Each side falls back on its own: one column may show formatted cells while the other,
      // whose row was not found, shows the match text.
      row.TextAPreview = cutText(row.CellsA.empty() ? textA : row.CellsA, textCut);
      row.TextBPreview = cutText(row.CellsB.empty() ? textB : row.CellsB, textCut);
    } else {
      // One covered side is enough to drop the match, even when its other paragraph lies outside
      // every table.
      if (coveredA.contains(m.SegAIndex) || coveredB.contains(m.SegBIndex)) continue;
      row.MatchTier = m.MatchTier;
      row.TextAPreview = cutText(textA, textCut);
      row.TextBPreview = cutText(textB, textCut);
      // The summary built from the hits is handed over and replaced by the result. For a
      // sentence-range body match the equal text takes its place: with A blank and B " x " the
      // column shows "x".
      row.SentenceSummary = report::sentenceExportSummary(m.BlockKind, m.BodyRange, m.EqualTextA, m.EqualTextB,
                                                          std::move(row.SentenceSummary));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The accepted kinds are listed rather than the refused ones, so a kind added later stays out of
// the export until it is named here.
bool exportableMatchKind(std::string_view kind) {
  return kind.empty() || kind == compare::kKindConfirmed || kind == compare::kKindTableRow;
}

double segmentThresholdFromJob(const compare::Job* job) {
  if (job == nullptr) return compare::AnalysisTierPresetForMode("standard").SegmentMatchThreshold;
  if (job->Config.SegmentMatchThreshold > 0) return job->Config.SegmentMatchThreshold;
  return compare::AnalysisTierPresetForMode("strict").SegmentMatchThreshold;
}

std::vector<report::EvidenceExportRow> exportRowsFromSegments(const std::vector<compare::SegmentRecord>& segments,
                                                              double threshold, int textCut, int rowLimit) {
  std::vector<report::EvidenceExportRow> rows;
  const size_t limit = static_cast<size_t>(std::max(rowLimit, 0));
  for (const auto& s : segments) {
    if (rows.size() >= limit) break;
    // The kind is tested before the sentence hits are extracted, so a skipped segment costs
    // neither that work nor a place under the limit.
    if (!exportableMatchKind(s.MatchKind)) continue;
    std::vector<report::SentenceHit> hits;
    for (const auto& h : similarity::ExtractSentenceHits(s.TextA, s.TextB, false, threshold))
      hits.push_back({h.SentAIndex, h.SentBIndex, h.TextA, h.OverlapPreview});
    report::EvidenceExportRow row;
    row.SegAIndex = s.SegAIndex;
    row.SegBIndex = s.SegBIndex;
    row.Score = s.Score;
    row.IsTableRow = s.MatchKind == compare::kKindTableRow;
    // Other kinds keep an empty tier, even "confirmed". Pages, section, cells and table ordinal
    // stay at their defaults, as nothing here looks them up for a stored segment.
    if (row.IsTableRow) row.MatchTier = std::string(compare::kKindTableRow);
    row.SentenceSummary = sentenceSummary(hits);
    row.DiffSummary = report::FormatDiffSummary(s.TextA, s.TextB);
    row.TextAPreview = cutText(s.TextA, textCut);
    row.TextBPreview = cutText(s.TextB, textCut);
    rows.push_back(std::move(row));
  }
  return rows;
}

report::CompareResultExport compareResultFromDTO(const CompareResultDTO& overview) {
  report::CompareResultExport out;
  out.Documents.reserve(overview.Documents.size());
  for (const auto& d : overview.Documents) out.Documents.push_back({d.ID, d.Name});
  out.TopPairs.reserve(overview.TopPairs.size());
  for (const auto& p : overview.TopPairs) {
    report::PairSummary s;
    s.DocAName = p.DocAName;
    s.DocBName = p.DocBName;
    s.RiskLevel = p.RiskLevel;
    s.RiskTriggers = p.RiskTriggers;
    s.FocusKeywordHitCount = p.FocusKeywordHitCount;
    s.SegmentCount = p.SegmentCount;
    s.Scores.FormatScore = p.Scores.FormatScore;
    s.ImageExactCount = p.ImageExactCount;
    s.ImageSimilarCount = p.ImageSimilarCount;
    s.FingerprintHintCount = p.FingerprintHintCount;
    // A missing flag list and an empty one become the same empty list.
    s.MetadataFlags = p.MetadataFlags.value_or(std::vector<std::string>{});
    s.SameFile = p.SameFile;
    s.ExcludedSegmentCount = p.ExcludedSegmentCount;
    s.StructureCapabilityA = p.StructureCapabilityA;
    s.StructureCapabilityB = p.StructureCapabilityB;
    s.StructureNoteA = p.StructureNoteA;
    s.StructureNoteB = p.StructureNoteB;
    out.TopPairs.push_back(std::move(s));
  }
  out.Matrix.reserve(overview.Matrix.size());
  for (const auto& c : overview.Matrix) {
    report::MatrixCell m;
    m.DocAID = c.DocAID;
    m.DocBID = c.DocBID;
    m.RiskLevel = c.RiskLevel;
    m.RiskTriggers = c.RiskTriggers;
    m.FocusKeywordHitCount = c.FocusKeywordHitCount;
    m.SegmentCount = c.SegmentCount;
    m.FormatScore = c.FormatScore;
    m.ImageExactCount = c.ImageExactCount;
    m.ImageSimilarCount = c.ImageSimilarCount;
    m.FingerprintHintCount = c.FingerprintHintCount;
    out.Matrix.push_back(std::move(m));
  }
  // Missing statistics stay missing rather than turning into zeros, which keeps "not recorded"
  // apart from "recorded with nothing excluded".
  if (overview.TenderExclusion) {
    const auto& t = *overview.TenderExclusion;
    // The values are matched by position, so their order must follow the fields of
    // TenderExclusionStats.
    out.TenderExclusion = report::TenderExclusionStats{t.Enabled, t.TenderParagraphCount, t.ExcludedParagraphCount,
                                                       t.ExcludedSegmentCount, t.AffectedPairCount};
  }
  for (const auto& d : overview.LeftOutDocuments) out.LeftOutNotes.push_back(compare::LeftOutDocumentText(d));
  for (const auto& f : overview.FailedPairs) out.LeftOutNotes.push_back(compare::FailedPairText(f));
  return out;
}

Result<std::vector<report::PairDetailExport>> buildExportEvidenceDetails(const CompareResultDTO& overview,
                                                                         const ExportEvidenceSources& sources) {
  std::vector<report::PairDetailExport> details;
  const size_t positions = std::min(overview.TopPairs.size(), static_cast<size_t>(kExportPairLimit));
  for (size_t i = 0; i < positions; ++i) {
    const PairSummaryDTO& ranked = overview.TopPairs[i];
    // The blank pair has already used its position: 35 ranked pairs with one blank id among the
    // first 30 give 29 details, and the 31st does not move up.
    if (ranked.PairID.empty()) continue;
    report::PairDetailExport detail;
    detail.DocAName = ranked.DocAName;
    detail.DocBName = ranked.DocBName;
    // Calling an empty std::function would throw, so an unset source is turned into an ordinary
    // error, which leads on to the stored rows.
    auto ws = sources.workspace ? sources.workspace(ranked.PairID)
                                : Result<PairWorkspaceDTO>(Fail("no workspace source"));
    // A workspace that was built is final even when it yields no rows; the stored segments are
    // consulted only on an error.
    if (ws) {
      detail.Rows = buildWorkspaceExportRows(kExportTextCut, kExportRowLimit, *ws);
      for (const auto& s : ws->SectionDupStats)
        detail.SectionDups.push_back({s.SectionATitle, s.SectionBTitle, s.MatchCount, s.Coverage});
      size_t maxTextA = 0;
      for (const auto& r : detail.Rows) maxTextA = std::max(maxTextA, utf8::RuneCount(r.TextAPreview));
      if (maxTextA > 0)
        log::Info("export pair passages", {{"pairId", ranked.PairID},
                                           {"maxTextA", static_cast<int64_t>(maxTextA)},
                                           {"fullTextPath", maxTextA > kPreviewRunes}});
    } else if (text::Contains(ws.error().Text(), "[ERR_WORKSPACE_STALE]")) {
      // Details gathered for earlier pairs are dropped with this return, so the caller never gets
      // a partly filled list.
      return std::unexpected(ws.error());
    } else {
      auto rows = sources.segmentRows ? sources.segmentRows(ranked.PairID)
                                      : Result<std::vector<report::EvidenceExportRow>>(Fail("no segment source"));
      // The pair is passed over without an error and the loop goes on, so details can be shorter
      // than the ranking and must not be matched to it by position.
      if (!rows) continue;
      detail.Rows = std::move(*rows);
    }
    details.push_back(std::move(detail));
  }
  return details;
}

shell::Middleware ReportsDownloadMiddleware() {
  return [](const shell::HttpRequest& req, shell::HttpResponse& res) -> bool {
    // The response is left untouched for addresses outside the prefix; true below means the
    // request has been answered, with an error status or with the file.
    if (!req.path.starts_with(kReportsDownloadPrefix)) return false;
    if (req.method != "GET" && req.method != "HEAD") {
      res.status = 405;
      return true;
    }
    const std::string name = req.path.substr(kReportsDownloadPrefix.size());
    auto data = settings::DefaultDataDir();
    // The name must be one path part: "a.xlsx" passes, while "", "..", "sub/a.xlsx" and
    // "sub\a.xlsx" are refused before a path is formed.
    const bool plain = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
                       name.find('\\') == std::string::npos;
    // data is dereferenced only after it was tested. A refused name, a missing data folder and a
    // failed read all end in the same 404.
    auto bytes = plain && data ? fileio::ReadFile(*data / kReportsFolder / name, kMaxServedReportBytes)
                               : Result<std::string>(Fail("not a report"));
    if (!bytes) {
      res.status = 404;
      res.contentType = "text/plain; charset=utf-8";
      res.body = "not found";
      return true;
    }
    res.status = 200;
    // Never shown in place: a report is a file to keep, whatever its kind.
    res.contentType = "application/octet-stream";
    // RFC 5987: the name in UTF-8, every byte outside the plain set escaped.
    std::string encoded;
    // The byte has to be unsigned: isalnum is undefined for negative values, and the shift below
    // would give a negative index for bytes of 0x80 and above. "报" is E6 8A A5 in UTF-8 and
    // becomes "%E6%8A%A5".
    for (unsigned char c : name) {
      if (std::isalnum(c) || c == '.' || c == '-' || c == '_') encoded += static_cast<char>(c);
      else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        encoded += '%';
        encoded += kHex[c >> 4];
        encoded += kHex[c & 15];
      }
    }
    res.headers.emplace("Content-Disposition", "attachment; filename*=UTF-8''" + encoded);
    res.headers.emplace("Cache-Control", "no-store");
    // HEAD reads the file too, so it reports the same status and headers as GET and differs only
    // in having no body.
    if (req.method == "GET") res.body = std::move(*bytes);
    return true;
  };
}

Result<std::string> chooseExportDestination(const shell::Context* window, std::string_view title,
                                            const std::string& defaultName) {
  if (window) {
    shell::SaveDialogOptions opts;
    opts.Title = std::string(title);
    opts.DefaultFilename = defaultName;
    opts.Filters = {{std::string(kReportFilterName), std::string(kReportFilterPattern)}};
    auto chosen = shell::SaveFileDialog(window, opts);
    if (!chosen) return Fail(chosen.error());
    // Cancelling is a success that carries "", not an error, so the caller has to test for an
    // empty path before writing.
    if (text::TrimSpace(*chosen).empty()) return std::string();
    return std::move(*chosen);
  }
  auto data = settings::DefaultDataDir();
  if (!data) return Fail(data.error());
  // Only the path is put together here; the folder is not created and an existing file of that
  // name is not looked for.
  return (*data / kReportsFolder / defaultName).string();
}

}  // namespace tendra::app

// The pair evidence workbook export: the row builders, the record, and the
// service's export call with its reads and its choice of destination.
#include "backend/app/export/pair_export.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "backend/app/workspace/match_texts.h"
#include "backend/app/export/report_export.h"
#include "backend/base/text.h"
#include "backend/base/timefmt.h"
#include "backend/domain/compare/verdict.h"
#include "backend/domain/image/deriv.h"
#include "backend/domain/metadata/record.h"
#include "backend/domain/similarity/fingerprint_hints.h"
#include "backend/domain/similarity/focus_keywords.h"

namespace tendra::app {

namespace {

// Flattens the workspace of one document pair into the rows and totals of an evidence workbook.
// buildPairEvidenceWorkbook is the entry point: it runs the row builders for matches,
// fingerprints, keywords, images, metadata and formats, then fills the summary figures from their
// results and from the workspace. The small converters ahead of them turn wire objects back into
// domain types, so that the text resolution and field counting of the domain can be reused.
// resolvePairExportRisk looks up the risk of a pair in a result, in the form the workbook builder
// takes. The functions share no mutable state.
const CancelToken kBackground{};

bool Blank(std::string_view s) { return text::TrimSpace(s).empty(); }

// The first of the texts that is not blank, trimmed; "" when all are.
std::string FirstNonBlank(std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts) {
    if (!Blank(t)) return std::string(text::TrimSpace(t));
  }
  return "";
}

// Carries over only the fields set here; the rest of each domain paragraph keeps its defaults, so
// code fed from this list must not depend on them.
std::vector<normalize::Paragraph> paragraphsFromManifestDTO(const std::vector<ParagraphManifestDTO>& manifests) {
  std::vector<normalize::Paragraph> out;
  out.reserve(manifests.size());
  for (const ParagraphManifestDTO& m : manifests) {
    normalize::Paragraph p;
    p.Index = m.Index;
    // The order is a preference: the text itself, then the display text, then the raw text,
    // skipping blank ones.
    p.Text = FirstNonBlank({m.Text, m.DisplayText, m.RawText});
    p.Page = m.Page;
    p.PageLabel = m.PageLabel;
    p.BlockID = m.ParseBlockID;
    p.NormalizedID = m.NormalizedID;
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<normalize::TableRowView> tableRowViewsFromDTO(const std::vector<TableRowViewDTO>& views) {
  std::vector<normalize::TableRowView> out;
  out.reserve(views.size());
  for (const TableRowViewDTO& v : views) {
    normalize::TableRowView view;
    view.TableOrd = v.TableOrd;
    for (const TableRowViewRowDTO& r : v.Rows) {
      normalize::TableRowViewRow row;
      row.Row = r.Row;
      row.LeaderSegIndex = r.LeaderSegIndex;
      row.MemberSegIndexes = r.MemberSegIndexes;
      row.CombinedText = r.CombinedText;
      row.Sep = r.Sep;
      view.Rows.push_back(std::move(row));
    }
    out.push_back(std::move(view));
  }
  return out;
}

// Rebuilds just enough of a segment record for ResolveMatchTexts; fields not set here, such as the
// score, stay at their defaults and are read from the anchor instead.
compare::SegmentRecord segmentRecordFromMatchAnchor(const MatchAnchorDTO& m) {
  compare::SegmentRecord r;
  r.ID = m.ID;
  r.SegAIndex = m.SegAIndex;
  r.SegBIndex = m.SegBIndex;
  r.SegANormID = m.SegANormID;
  r.SegBNormID = m.SegBNormID;
  r.TextA = m.TextA;
  r.TextB = m.TextB;
  // Reduces the kind to two values. The evidence row receives this value too, not a kind stored on
  // the anchor.
  r.MatchKind = m.IsTableRowMatch ? "table_row" : "confirmed";
  return r;
}

std::vector<report::OutlineSection> outlineOf(const std::vector<OutlineSectionDTO>& outline) {
  std::vector<report::OutlineSection> out;
  out.reserve(outline.size());
  for (const OutlineSectionDTO& s : outline) out.push_back({s.Title, s.ParaStart, s.ParaEnd});
  return out;
}

// Only the keys the overview compares: a picture's digest is no property the
// two authors share.
std::vector<report::MetadataEntry> metadataEntries(const std::vector<MetadataRecordDTO>& records) {
  std::vector<report::MetadataEntry> out;
  out.reserve(records.size());
  // A compared key whose value is a program default is kept and flagged by the third field, not
  // dropped.
  for (const MetadataRecordDTO& r : records)
    if (metadata::IsComparedMetadataKey(r.Key))
      out.push_back({r.Key, r.Value, metadata::IsProgramDefaultValue(r.Key, r.Value)});
  return out;
}

// The overview's count of shared fields, so both name one number for the pair.
int64_t sharedMetadataFieldCount(const std::vector<MetadataRecordDTO>& a, const std::vector<MetadataRecordDTO>& b) {
  // Copies key and value alone into domain records, so the count rests on these two and nothing
  // else from the wire object.
  auto records = [](const std::vector<MetadataRecordDTO>& list) {
    std::vector<metadata::Record> out;
    out.reserve(list.size());
    for (const MetadataRecordDTO& r : list) out.push_back({.Key = r.Key, .Value = r.Value});
    return out;
  };
  return metadata::CountSameFields(records(a), records(b));
}

std::vector<report::FormatCount> formatCounts(const std::vector<format::CountItem>& items) {
  std::vector<report::FormatCount> out;
  out.reserve(items.size());
  for (const format::CountItem& c : items) out.push_back({c.Name, c.Count});
  return out;
}

// The highest page number on which a paragraph lies, used as the page count: pages 1, 3, 3 give 3.
// It is 0 without paragraphs or page numbers, and pages after the last paragraph do not show up in
// it.
int64_t maxParagraphPage(const std::vector<ParagraphManifestDTO>& paragraphs) {
  int64_t page = 0;
  for (const ParagraphManifestDTO& p : paragraphs) page = std::max<int64_t>(page, p.Page);
  return page;
}

// The per-paragraph rule lives in paragraphExportRuneCount, which gets the recorded length along
// with both texts.
int64_t sumParagraphRunes(const std::vector<ParagraphManifestDTO>& paragraphs) {
  int64_t sum = 0;
  for (const ParagraphManifestDTO& p : paragraphs)
    sum += report::paragraphExportRuneCount(p.TextLength, p.Text, p.DisplayText);
  return sum;
}

std::string joinTriggers(const std::vector<std::string>& triggers) { return text::Join(triggers, "；"); }

}  // namespace

std::string pairNotInResultMessage(std::string_view pairId) {
  return fmt::format("结果摘要中未找到该对（pairId={}），无法导出核查档位", pairId);
}

// The matrix is searched before the top pairs, so its level and triggers win when both list the
// pair. Only the id passed in is trimmed; ids in the result must match it exactly. None means that
// neither list has the pair.
std::optional<PairExportRisk> resolvePairExportRisk(std::string_view pairIdIn, const CompareResultDTO& result) {
  const std::string_view pairId = text::TrimSpace(pairIdIn);
  for (const MatrixCellDTO& c : result.Matrix) {
    if (c.PairID == pairId) return PairExportRisk{c.RiskLevel, joinTriggers(c.RiskTriggers)};
  }
  for (const PairSummaryDTO& p : result.TopPairs) {
    if (p.PairID == pairId) return PairExportRisk{p.RiskLevel, joinTriggers(p.RiskTriggers)};
  }
  return std::nullopt;
}

// ---- row builders ------------------------------------------------------------------------

ExportMatchRows projectExportMatchRows(const PairWorkspaceDTO& ws) {
  // Converted once, ahead of the loop, because every match resolves its texts against the same
  // paragraphs, row views and outlines.
  const auto paragraphsA = paragraphsFromManifestDTO(ws.ParagraphsA);
  const auto paragraphsB = paragraphsFromManifestDTO(ws.ParagraphsB);
  const auto viewsA = tableRowViewsFromDTO(ws.TableRowViewsA);
  const auto viewsB = tableRowViewsFromDTO(ws.TableRowViewsB);
  const auto outlineA = outlineOf(ws.OutlineA);
  const auto outlineB = outlineOf(ws.OutlineB);

  ExportMatchRows out;
  for (const MatchAnchorDTO& m : ws.Matches) {
    // A match excluded by the tender yields no row and adds nothing to overlapSum.
    if (m.ExcludedByTender) continue;
    const compare::SegmentRecord seg = segmentRecordFromMatchAnchor(m);
    const MatchTexts texts = ResolveMatchTexts(paragraphsA, paragraphsB, viewsA, seg, viewsB);

    EvidenceRowInput in;
    // Tier and scale may sit in either of two fields; the first one that is not blank is used.
    in.Tier = FirstNonBlank({m.Tier, m.EvidenceTier});
    in.Scale = FirstNonBlank({m.Scale, m.EvidenceScale});
    in.BlockKind = m.BlockKind;
    in.BodyRange = m.BodyRange;
    in.MatchKind = seg.MatchKind;
    in.IsTableRow = m.IsTableRowMatch;
    in.Score = m.Score;
    in.OverlapRunes = m.OverlapRunes;
    in.OverlapPreview = m.OverlapPreview;
    in.EqualTextA = m.EqualTextA;
    in.EqualTextB = m.EqualTextB;
    // Both sides get the same section title but their own segment index and outline, so a chapter
    // taken from the outline can differ between A and B.
    in.SectionA = report::sectionOrChapter(m.SectionTitle, m.SegAIndex, outlineA);
    in.SectionB = report::sectionOrChapter(m.SectionTitle, m.SegBIndex, outlineB);
    in.PageA = report::pageLabel(m.PageLabelA, m.PageA);
    in.PageB = report::pageLabel(m.PageLabelB, m.PageB);
    in.Source = m.Source;
    in.MatchTextA = texts.MatchA;
    in.MatchTextB = texts.MatchB;
    // The resolved full text is kept untrimmed. Only when it is blank does the anchor's own text
    // step in, then its raw text, both trimmed.
    in.TextA = Blank(texts.FullA) ? FirstNonBlank({m.TextA, m.TextARaw}) : texts.FullA;
    in.TextB = Blank(texts.FullB) ? FirstNonBlank({m.TextB, m.TextBRaw}) : texts.FullB;

    report::PairMatchRow row = ProjectEvidenceRow(in);
    // Sums the value of the finished row, not that of the anchor, so the total agrees with the
    // rows in the sheet. It must be read before the row is moved away.
    out.overlapSum += row.OverlapRunes;
    out.rows.push_back(std::move(row));
  }
  return out;
}

std::vector<report::PairFingerprintRow> fingerprintExportRows(const std::vector<FingerprintHintDTO>& hints) {
  std::vector<report::PairFingerprintRow> out;
  out.reserve(hints.size());
  for (const FingerprintHintDTO& h : hints) {
    report::PairFingerprintRow row;
    row.PageA = report::pageLabel(h.PageLabelA, h.PageA);
    row.PageB = report::pageLabel(h.PageLabelB, h.PageB);
    row.StrengthPct = report::roundedPercent(h.WinnowScore);
    // The preview stands in when the hint carries no full text for that side.
    row.TextA = Blank(h.TextA) ? h.TextAPreview : h.TextA;
    row.TextB = Blank(h.TextB) ? h.TextBPreview : h.TextB;
    // An unset count is replaced by the number of listed hits: a HitCount of 0 with 3 hits is
    // exported as 3.
    row.HitCount = h.HitCount > 0 ? h.HitCount : static_cast<int64_t>(h.Hits.size());
    const std::string reason = similarity::FingerprintHintReasonLabel(h.ReasonCodes);
    row.Reason = Blank(reason) ? "—" : reason;
    out.push_back(std::move(row));
  }
  return out;
}

// Gives one line per paragraph that contains the keyword, however often it occurs there, with
// page, paragraph index and the paragraph's text.
std::vector<std::string> keywordOccLines(const std::vector<ParagraphManifestDTO>& paragraphs,
                                         std::string_view keyword) {
  std::vector<std::string> lines;
  for (const ParagraphManifestDTO& p : paragraphs) {
    const std::string& t = !p.Text.empty() ? p.Text : !p.DisplayText.empty() ? p.DisplayText : p.TextPreview;
    if (report::keywordContains(t, keyword))
      lines.push_back(fmt::format("页{} · 段{} · {}", report::pageLabel(p.PageLabel, p.Page), p.Index, t));
  }
  return lines;
}

ExportKeywordRows keywordExportRows(const std::vector<std::string>& focusKeywords,
                                    const std::vector<ParagraphManifestDTO>& paragraphsA,
                                    const std::vector<ParagraphManifestDTO>& paragraphsB) {
  // Works on the normalised keywords that were kept, so the rows can be fewer than the keywords
  // given.
  const std::vector<std::string> keywords = similarity::NormalizeFocusKeywords(focusKeywords).Kept;
  ExportKeywordRows out;
  // A single note row takes the place of the table, and bothSideCount stays 0.
  if (keywords.empty()) {
    report::PairKeywordRow note;
    note.ZeroHitNote = std::string(kNoKeywordsNote);
    out.rows.push_back(std::move(note));
    return out;
  }
  for (const std::string& kw : keywords) {
    const auto linesA = keywordOccLines(paragraphsA, kw);
    const auto linesB = keywordOccLines(paragraphsB, kw);
    report::PairKeywordRow row;
    row.Keyword = kw;
    row.HitsA = linesA.empty() ? "—" : text::Join(linesA, "\n");
    row.HitsB = linesB.empty() ? "—" : text::Join(linesB, "\n");
    // Counts paragraphs, not occurrences: two lines on side A and one on side B give 3.
    row.HitCount = static_cast<int64_t>(linesA.size() + linesB.size());
    // Counts keywords found on both sides; a keyword with many hits on one side alone adds
    // nothing.
    if (!linesA.empty() && !linesB.empty()) ++out.bothSideCount;
    out.rows.push_back(std::move(row));
  }
  return out;
}

// Tries the picture embedded in the data URL first and goes to the stored derivative only if that
// does not decode. None means the row is exported without a thumbnail on that side.
std::optional<report::DecodedImage> exportThumbBytes(std::string_view thumbDataURL, std::string_view digest) {
  if (auto decoded = report::decodeImageDataURL(thumbDataURL)) return decoded;
  // Without a digest there is no key under which to look up the derivative.
  if (Blank(digest)) return std::nullopt;
  if (auto cached = image::ReadDerivJPEG(digest, "t")) return report::DecodedImage{std::move(*cached), ".jpg"};
  return std::nullopt;
}

std::vector<report::PairImageRow> imageExportRows(const ImageCompareDTO& images) {
  std::vector<report::PairImageRow> out;
  out.reserve(images.Matches.size());
  for (const ImageMatchDTO& m : images.Matches) {
    const bool exact = m.MatchType == "exact";
    // These flags serve twice: they choose the note below and they skip the thumbnail of a side
    // that cannot be drawn.
    const bool vectorA = image::IsNonRasterEmbed(m.FormatA, m.FileNameA);
    const bool vectorB = image::IsNonRasterEmbed(m.FormatB, m.FileNameB);
    report::PairImageRow row;
    row.MatchType = exact ? "完全相同" : "相似";
    // The exact flag is passed along with the distance, so the helper can tell an exact match
    // apart from a merely close one.
    row.SimPct = report::imageSimPct(exact, m.Distance);
    // A hint that came with the match takes precedence over the one generated from the format.
    if (!Blank(m.PreviewHint)) {
      row.Note = std::string(text::TrimSpace(m.PreviewHint));
    } else if (vectorA || vectorB) {
      // The hint names the format of the side that cannot be drawn.
      row.Note = image::UnsupportedEmbedHint(vectorA ? m.FormatA : m.FormatB);
    }
    row.LocA = report::imageLoc(m.PageLabelA, m.PageA, m.FigureOrdinalA, m.FileNameA);
    row.LocB = report::imageLoc(m.PageLabelB, m.PageB, m.FigureOrdinalB, m.FileNameB);
    // A side that is not raster keeps empty bytes and an empty extension, yet the row is still
    // exported with its locations and note.
    if (!vectorA) {
      if (auto pic = exportThumbBytes(m.ThumbA, m.SHA256A)) {
        row.ThumbA = std::move(pic->bytes);
        row.ExtA = std::move(pic->ext);
      }
    }
    if (!vectorB) {
      if (auto pic = exportThumbBytes(m.ThumbB, m.SHA256B)) {
        row.ThumbB = std::move(pic->bytes);
        row.ExtB = std::move(pic->ext);
      }
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<report::PairFormatRow> formatExportRows(const FormatCompareDTO& fc) {
  const format::PairDetail& d = fc.Detail;
  // Accepts either of two key spellings and takes the first dimension that matches. A missing
  // dimension gives an empty cell, which stays distinct from a real score of 0.
  const auto score = [&](std::string_view k1, std::string_view k2) -> std::string {
    for (const format::Dimension& dim : d.Dimensions) {
      if (dim.Key == k1 || dim.Key == k2) return std::to_string(report::roundedPercent(dim.Score));
    }
    return "";
  };
  const auto joined = [](const std::vector<std::string>& v) { return text::Join(v, "、"); };
  // The same seven rows in the same order for any pair, even when the values are empty. The last
  // column lists shared values and is filled for fonts and sizes only.
  return {
      {"字体", score("font", "fonts"), report::joinFormatCounts(formatCounts(d.DocA.Fonts)),
       report::joinFormatCounts(formatCounts(d.DocB.Fonts)), joined(d.SharedFonts)},
      {"字号", score("size", "sizes"), report::joinFormatCounts(formatCounts(d.DocA.Sizes)),
       report::joinFormatCounts(formatCounts(d.DocB.Sizes)), joined(d.SharedSizes)},
      {"页眉", score("header", "headers"), joined(d.DocA.Headers), joined(d.DocB.Headers), ""},
      {"页脚", score("footer", "footers"), joined(d.DocA.Footers), joined(d.DocB.Footers), ""},
      {"表格数", score("table", "tables"), std::to_string(d.DocA.TableCount), std::to_string(d.DocB.TableCount), ""},
      {"标题层级", score("heading", "headings"), report::joinInts(d.DocA.HeadingLevels),
       report::joinInts(d.DocB.HeadingLevels), ""},
      {"样式段落数", score("style", "styled"), std::to_string(d.DocA.StyledParagraphs),
       std::to_string(d.DocB.StyledParagraphs), ""},
  };
}

// Gathers rows and totals from the workspace, with the risk and job settings supplied by the
// caller. The row lists whose sizes or sums feed the summary are built first and moved into the
// workbook afterwards.
report::PairEvidenceWorkbook buildPairEvidenceWorkbook(const PairExportRisk& risk, const PairExportJobMeta& meta,
                                                       const PairWorkspaceDTO& ws) {
  report::PairEvidenceWorkbook wb;
  ExportMatchRows matches = projectExportMatchRows(ws);
  // Absent focus keywords are treated as an empty list, which produces the single note row.
  ExportKeywordRows keywords =
      keywordExportRows(ws.FocusKeywords.value_or(std::vector<std::string>{}), ws.ParagraphsA, ws.ParagraphsB);
  report::MetadataExport metadata =
      report::metadataExportRows(metadataEntries(ws.MetadataA), metadataEntries(ws.MetadataB));

  wb.DocAName = ws.DocA.FileName;
  wb.DocBName = ws.DocB.FileName;
  wb.PageCountA = maxParagraphPage(ws.ParagraphsA);
  wb.PageCountB = maxParagraphPage(ws.ParagraphsB);
  wb.RuneCountA = sumParagraphRunes(ws.ParagraphsA);
  wb.RuneCountB = sumParagraphRunes(ws.ParagraphsB);
  wb.OverlapRunes = matches.overlapSum;
  // The same conversion the project card applies to its matrix cells, so equal scores show as
  // equal percentages in both places.
  wb.RepeatRatePct = compare::SimilarityPercent(ws.Scores.OverallScore);
  // The caller's level wins; the flag in the workspace scores is used only when that level is
  // blank. The triggers have no such fallback.
  wb.RiskLevel = Blank(risk.level) ? ws.Scores.Flag : risk.level;
  wb.RiskTriggers = risk.triggers;
  // A visible count below 1 gives way to the number of exported rows: 0 with 4 rows is shown as 4.
  // Fingerprints follow the same pattern with the number of hints.
  wb.ContentCount = ws.VisibleContentCount >= 1 ? ws.VisibleContentCount : static_cast<int64_t>(matches.rows.size());
  wb.FingerprintCount = ws.VisibleFingerprintCount >= 1 ? ws.VisibleFingerprintCount
                                                        : static_cast<int64_t>(ws.FingerprintHints.size());
  wb.KeywordBothSideCount = keywords.bothSideCount;
  // Taken from the comparison's own counters, not counted from the image rows.
  wb.ImageExactCount = ws.ImageCompare.ExactCount;
  wb.ImageSimilarCount = ws.ImageCompare.SimilarCount;
  wb.MetadataSameCount = sharedMetadataFieldCount(ws.MetadataA, ws.MetadataB);
  wb.FormatSimPct = report::roundedPercent(ws.FormatCompare.OverallScore);
  wb.SensitivityTier = meta.tier;
  wb.MinOverlapRunes = meta.minOverlapRunes;
  wb.TenderExcludedCount = meta.excludedSegments;
  // The workspace's exclusion count is consulted only when the job reports 0, so a nonzero job
  // figure is not overwritten.
  if (wb.TenderExcludedCount == 0 && ws.TenderExclusion) wb.TenderExcludedCount = ws.TenderExclusion->ExcludedSegmentCount;
  // Must stay after ContentCount and OverlapRunes are set: the size of the row list is needed
  // above and cannot be relied on once the rows are moved out.
  wb.MatchRows = std::move(matches.rows);
  wb.FingerprintRows = fingerprintExportRows(ws.FingerprintHints);
  wb.KeywordRows = std::move(keywords.rows);
  wb.ImageRows = imageExportRows(ws.ImageCompare);
  wb.MetadataRows = std::move(metadata.rows);
  wb.FormatRows = formatExportRows(ws.FormatCompare);
  wb.FormatNote = ws.FormatCompare.Detail.LimitationNote;
  return wb;
}

}  // namespace tendra::app

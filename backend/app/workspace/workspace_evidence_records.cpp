#include "backend/app/workspace/workspace_evidence_records.h"

#include <algorithm>
#include <cmath>

#include "backend/app/workspace/workspace_evidence.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/report/export_file.h"
#include "backend/domain/report/export_rows.h"
#include "backend/domain/similarity/match_overlap.h"
#include "backend/domain/similarity/myers_runs.h"

namespace tendra::app {

namespace {

std::string trimLower(std::string_view s) { return text::AsciiLower(text::TrimSpace(s)); }

bool equalsIgnoringCase(std::string_view s, std::string_view want) { return text::AsciiLower(s) == want; }

bool isSentenceBody(std::string_view blockKind, std::string_view bodyRange) {
  return equalsIgnoringCase(blockKind, "body") && equalsIgnoringCase(bodyRange, "sentence");
}

std::string cut80(std::string_view s) { return report::trimRunes(s, kEvidencePreviewRunes); }

// The navigator's copy: lists copied, an empty list written as null, no spans.
MatchEvidenceDTO navigatorEvidence(const MatchEvidenceDTO& e) {
  MatchEvidenceDTO out;
  if (e.ReasonCodes && !e.ReasonCodes->empty()) out.ReasonCodes = *e.ReasonCodes;
  out.LexiconHits = e.LexiconHits;
  out.FeatureCodes = e.FeatureCodes;
  out.Anchor = e.Anchor;
  out.Coverage = e.Coverage;
  out.SegA = e.SegA;
  out.SegB = e.SegB;
  out.Pages = e.Pages;
  return out;
}

}  // namespace

std::string normalizedEvidenceScale(const MatchAnchorDTO& m) {
  const std::string kind = trimLower(m.BlockKind);
  if (kind == "toc") return "toc";
  if (kind == "body") return trimLower(m.BodyRange) == "sentence" ? "sentence" : "paragraph";
  if (kind == "table") return "table-row";
  if (kind == "heading") return "chapter";
  if (m.IsTableRowMatch) return "table-row";
  const std::string scale = trimLower(m.EvidenceScale);
  for (std::string_view known : {"toc", "chapter", "sentence", "paragraph", "table-row"})
    if (scale == known) return scale;
  return "paragraph";
}

std::string derivedEvidenceSource(const MatchAnchorDTO& m) {
  if (!m.EntityKinds.empty()) return "entity";
  if (m.IsTableRowMatch) return "table";
  if (equalsIgnoringCase(m.EvidenceScale, kScaleChapter)) return "heading";
  if (containsReasonCodeDTO(m.Evidence, "fingerprint:")) return "fingerprint";
  return "content";
}

void enrichMatchFourTuple(std::vector<MatchAnchorDTO>& matches) {
  for (auto& m : matches) {
    m.Tier = std::string(text::TrimSpace(m.EvidenceTier));
    m.Scale = normalizedEvidenceScale(m);
    if (m.EvidenceScale.empty()) m.EvidenceScale = m.Scale;
    m.Source = derivedEvidenceSource(m);
    if (!m.Evidence) m.Evidence.emplace();
    auto& e = *m.Evidence;
    if (!e.ReasonCodes) e.ReasonCodes.emplace();
    e.SegA = m.SegAIndex;
    e.SegB = m.SegBIndex;
    if (m.OverlapRunes > 0) e.Anchor = m.OverlapRunes;
    if (m.PaintCoverage > 0) e.Coverage = m.PaintCoverage;
    if (m.PageA > 0 || m.PageB > 0) e.Pages = EvidencePagesDTO{m.PageA, m.PageB};
  }
}

std::optional<std::vector<EvidenceRecordDTO>> buildEvidenceRecords(const std::vector<MatchAnchorDTO>& matches) {
  if (matches.empty()) return std::nullopt;
  std::vector<EvidenceRecordDTO> out;
  out.reserve(matches.size());
  for (const auto& m : matches) {
    EvidenceRecordDTO r;
    r.ID = m.ID;
    r.Tier = m.Tier;
    r.Scale = m.Scale;
    r.Source = m.Source;
    r.HighlightLevel = m.HighlightLevel;
    r.MatchTier = m.MatchTier;
    r.EvidenceTier = m.EvidenceTier;
    r.EvidenceScale = m.EvidenceScale;
    r.Score = m.Score;
    r.OverlapRunes = m.OverlapRunes;
    r.SegAIndex = m.SegAIndex;
    r.SegBIndex = m.SegBIndex;
    r.PageA = m.PageA;
    r.PageB = m.PageB;
    if (isSentenceBody(m.BlockKind, m.BodyRange)) {
      r.TextAPreview = cut80(m.EqualTextA);
      r.TextBPreview = cut80(m.EqualTextB);
      r.OverlapPreview = r.TextAPreview;
    } else {
      r.TextAPreview = shortestPreview(m.TextAPreview, m.OverlapPreview);
      r.TextBPreview = shortestPreview(m.TextBPreview, m.OverlapPreview);
      r.OverlapPreview = cut80(m.OverlapPreview);
    }
    r.NavLabel = r.TextAPreview.empty() ? r.TextBPreview : r.TextAPreview;
    if (m.Evidence) r.Evidence = navigatorEvidence(*m.Evidence);
    r.IsTableRowMatch = m.IsTableRowMatch;
    r.BlockKind = m.BlockKind;
    r.BodyRange = m.BodyRange;
    r.SentenceSpansA = m.SentenceSpansA;
    r.SentenceSpansB = m.SentenceSpansB;
    r.EqualTextA = m.EqualTextA;
    r.EqualTextB = m.EqualTextB;
    r.EqualSpansA = m.EqualSpansA;
    r.EqualSpansB = m.EqualSpansB;
    out.push_back(std::move(r));
  }
  return out;
}

std::string shortestPreview(std::string_view first, std::string_view second) {
  std::string_view a = text::TrimSpace(first);
  std::string_view b = text::TrimSpace(second);
  return cut80(a.empty() ? b : a);
}

std::string evidenceTierLabelFrom(std::string_view tier) {
  const std::string t = trimLower(tier);
  if (t == "red") return "高度雷同";
  if (t == "orange") return "相似";
  return "低置信提示";
}

std::string evidenceClassScaleLabel(std::string_view blockKind, std::string_view bodyRange) {
  const std::string kind = trimLower(blockKind);
  if (kind == "toc") return "目录";
  if (kind == "body") return trimLower(bodyRange) == "sentence" ? "句子" : "段落";
  if (kind == "table") return "表格";
  if (kind == "heading") return "标题";
  return "—";
}

std::string evidenceSourceLabelFrom(std::string_view source, bool isTableRow) {
  const std::string s = trimLower(source);
  if (s == "table") return "表格";
  if (s == "heading") return "标题";
  return isTableRow ? "表格" : "正文";
}

std::string exportSameText(std::string_view bodyRange, std::string_view equalTextA, std::string_view equalTextB,
                           std::string_view textA, std::string_view textB) {
  std::string same = trimLower(bodyRange) == "sentence" ? similarity::SharedEqualText(equalTextA, equalTextB)
                                                        : similarity::SharedEqualText(textA, textB);
  if (same.empty()) return "—";
  return report::truncateRunes(same, kSameTextMaxRunes);
}

report::PairMatchRow ProjectEvidenceRow(const EvidenceRowInput& in) {
  std::string a(text::TrimSpace(in.TextA));
  std::string b(text::TrimSpace(in.TextB));
  const std::string_view p = text::TrimSpace(in.OverlapPreview);
  if (!p.empty() && a == p && b == p) {
    const std::string_view matchA = text::TrimSpace(in.MatchTextA);
    const std::string_view matchB = text::TrimSpace(in.MatchTextB);
    const size_t sideRunes = utf8::RuneCount(p);
    if (utf8::RuneCount(matchA) > sideRunes) a = std::string(matchA);
    if (utf8::RuneCount(matchB) > sideRunes) b = std::string(matchB);
  }
  int overlap = in.OverlapRunes;
  if (overlap < 1 && !a.empty() && !b.empty()) overlap = similarity::ExtractMatchOverlap(a, b).Runes;
  if (overlap < 1)
    overlap = static_cast<int>(std::min(utf8::RuneCount(a), utf8::RuneCount(b)));

  const auto orDash = [](std::string_view v) {
    return text::TrimSpace(v).empty() ? std::string("—") : std::string(v);
  };
  report::PairMatchRow row;
  row.Tier = evidenceTierLabelFrom(in.Tier);
  row.Scale = evidenceClassScaleLabel(in.BlockKind, in.BodyRange);
  row.Source = evidenceSourceLabelFrom(in.Source, in.IsTableRow);
  row.SectionA = orDash(in.SectionA);
  row.SectionB = orDash(in.SectionB);
  row.PageA = orDash(in.PageA);
  row.PageB = orDash(in.PageB);
  row.SameText = exportSameText(in.BodyRange, in.EqualTextA, in.EqualTextB, a, b);
  row.TextA = std::move(a);
  row.TextB = std::move(b);
  row.OverlapRunes = overlap;
  row.ScorePct = report::roundedPercent(in.Score);
  return row;
}

}  // namespace tendra::app

/*
 * Turns stored fingerprint segments into the hints shown beside the matches. Segments and
 * non-excluded matches are first converted to the similarity module's own type, whose merge groups
 * the hints and drops the covered ones. Each surviving group is then joined back to its stored
 * segment by index pair for its ID and evidence score, and to the paragraphs for pages and labels.
 */
#include "backend/app/workspace/workspace_hints.h"

#include <map>
#include <utility>

#include "backend/app/workspace/workspace_manifest.h"
#include "backend/app/workspace/workspace_spans.h"
#include "backend/base/text.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/domain/similarity/fingerprint_hints.h"

namespace tendra::app {

namespace {

// A missing paragraph yields page 0 and an empty label, so a stale index still produces a hint,
// only without a page.
std::pair<int, std::string> pageOf(const std::vector<normalize::Paragraph>& paragraphs, int index) {
  const normalize::Paragraph* p = paragraphByIndex(paragraphs, index);
  if (p == nullptr) return {0, ""};
  return {p->Page, p->PageLabel};
}

std::string stripped(const std::string& text) {
  return std::string(text::TrimSpace(parse::StripLegacyMarkup(text)));
}

}  // namespace

std::vector<similarity::MergedFingerprintHint> mergeWorkspaceFingerprintHints(
    const std::vector<compare::SegmentRecord>& fingerprints, const std::vector<MatchAnchorDTO>& matches) {
  if (fingerprints.empty()) return {};
  std::vector<similarity::SegmentMatch> hints;
  hints.reserve(fingerprints.size());
  for (const auto& s : fingerprints) {
    similarity::SegmentMatch h;
    h.SegAIndex = s.SegAIndex;
    h.SegBIndex = s.SegBIndex;
    h.TextA = s.TextA;
    h.TextB = s.TextB;
    h.Score = s.Score;
    // The stored segment has one score, which serves as both the general and the winnow score.
    h.WinnowScore = s.Score;
    hints.push_back(std::move(h));
  }
  std::vector<similarity::SegmentMatch> confirmed;
  for (const auto& m : matches) {
    // A match excluded by the tender must not count as confirmed, or it would hide hints for text
    // whose match is itself left out.
    if (m.ExcludedByTender) continue;
    similarity::SegmentMatch c;
    c.SegAIndex = m.SegAIndex;
    c.SegBIndex = m.SegBIndex;
    c.TextA = m.TextA;
    c.TextB = m.TextB;
    // A table row match spans several paragraphs. Passing their indexes along lets it cover hints
    // on any member, not just on its main paragraph.
    for (const auto& x : m.ExtraSpansA) c.TableRowMembersA.push_back(x.SegIndex);
    for (const auto& x : m.ExtraSpansB) c.TableRowMembersB.push_back(x.SegIndex);
    confirmed.push_back(std::move(c));
  }
  return similarity::MergeFingerprintHints(hints, confirmed);
}

std::vector<FingerprintHintDTO> buildWorkspaceFingerprintHints(
    const std::vector<compare::SegmentRecord>& fingerprints, const std::vector<MatchAnchorDTO>& matches,
    const std::vector<normalize::Paragraph>& paragraphsA, const std::vector<normalize::Paragraph>& paragraphsB) {
  if (fingerprints.empty()) return {};
  struct Recorded {
    std::string id;
    double evidence = 0;
  };
  // Merging drops IDs and evidence scores, so they are kept here by index pair. When two segments
  // share a pair, the later one wins.
  std::map<std::pair<int, int>, Recorded> byPair;
  for (const auto& s : fingerprints)
    byPair.insert_or_assign(std::pair{s.SegAIndex, s.SegBIndex}, Recorded{s.ID, s.EvidenceScore});
  const auto merged = mergeWorkspaceFingerprintHints(fingerprints, matches);
  std::vector<FingerprintHintDTO> out;
  out.reserve(merged.size());
  for (size_t k = 0; k < merged.size(); ++k) {
    const auto& g = merged[k];
    FingerprintHintDTO h;
    const std::pair<int, int> first{g.SegAIndex, g.SegBIndex};
    auto rec = byPair.find(first);
    // The fallback uses the position among merged groups, so it is unique within one result but
    // can change when the groups do.
    h.ID = rec != byPair.end() && !rec->second.id.empty() ? rec->second.id : "fp-merged-" + std::to_string(k);
    h.EvidenceScore = rec != byPair.end() ? rec->second.evidence : 0;
    h.SegAIndex = g.SegAIndex;
    h.SegBIndex = g.SegBIndex;
    for (const auto& [a, b] : g.HitPairs) {
      auto [pa, la] = pageOf(paragraphsA, a);
      auto [pb, lb] = pageOf(paragraphsB, b);
      h.Hits.push_back({a, b, pa, pb, std::move(la), std::move(lb)});
    }
    h.HitsA = g.HitsA;
    h.HitsB = g.HitsB;
    h.HitCount = static_cast<int>(g.HitPairs.size());
    h.ReasonCodes = {kFingerprintHintReason};
    h.WinnowScore = g.WinnowScore;
    std::tie(h.PageA, h.PageLabelA) = pageOf(paragraphsA, g.SegAIndex);
    std::tie(h.PageB, h.PageLabelB) = pageOf(paragraphsB, g.SegBIndex);
    h.TextA = stripped(g.TextA);
    h.TextB = stripped(g.TextB);
    // Previews are cut from the stripped text, so markup does not use up preview runes.
    h.TextAPreview = paragraphPreview(h.TextA);
    h.TextBPreview = paragraphPreview(h.TextB);
    out.push_back(std::move(h));
  }
  return out;
}

}  // namespace tendra::app

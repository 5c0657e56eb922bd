// What the pair workspace would show of each pair, counted without building
// the workspace: the visible content matches and fingerprint hints rebuilt
// from the stored segments, and the metadata fields two documents share.
#include <map>
#include <set>

#include "backend/app/compare/compare_result.h"
#include "backend/app/compare/result_reader.h"
#include "backend/app/workspace/workspace_verdict.h"
#include "backend/app/workspace/workspace_hints.h"
#include "backend/app/services/document_service.h"
#include "backend/app/workspace/match_anchors.h"
#include "backend/app/workspace/workspace_matches.h"
#include "backend/base/text.h"
#include "backend/domain/similarity/fingerprint_hints.h"

namespace tendra::app {

namespace {

// Counts, for a list of pairs, the content matches and fingerprint hints a reader would see, and
// returns them keyed by pair id. pairVisibleCountsFromWorkspace takes the pairs in order: it
// splits the stored segments by kind, loads both documents through a memo that lasts for the call,
// rebuilds the matches and then counts the hints against those matches. When a document does not
// load, visibleCountsFromPairWorkspace supplies both numbers from the pair workspace instead. The
// metadata helpers at the end pass straight through to the metadata domain.
std::string sideFormat(const normalize::NormalizedDocument& d) { return std::string(text::TrimSpace(d.SourceFormat)); }

}  // namespace

// The hints are merged with the matches before counting, so the matches of the same pair must be
// built first.
int visibleFingerprintHintCount(const std::vector<compare::SegmentRecord>& fingerprints,
                                const std::vector<MatchAnchorDTO>& matches) {
  return static_cast<int>(mergeWorkspaceFingerprintHints(fingerprints, matches).size());
}

Result<std::pair<int, int>> ResultReader::visibleCountsFromPairWorkspace(const std::string& pairId) {
  auto w = workspace_.GetPairWorkspace(pairId, true);
  if (!w) return Fail(w.error());
  return std::pair<int, int>{w->VisibleContentCount, w->VisibleFingerprintCount};
}

Result<VisibleCounts> ResultReader::pairVisibleCountsFromWorkspace(CancelToken ctx, const compare::Job& job,
                                                                     const std::vector<compare::PairRecord>& pairs) {
  VisibleCounts out;
  // Returns before the normalization check, so a job without pairs succeeds whatever its
  // normalization state.
  if (pairs.empty()) return out;
  if (auto s = validateResultNormalization(&job); !s) return WrapFail("visible count", s.error());
  // A threshold of zero or below means unset and falls back to the strict preset.
  const double threshold = job.Config.SegmentMatchThreshold > 0
                               ? job.Config.SegmentMatchThreshold
                               : compare::AnalysisTierPresetForMode(compare::kModeStrict).SegmentMatchThreshold;
  const resultReadExclusion exclusion = resolveResultReadExclusion(&job);
  const int minOverlap = job.Config.MinOverlapRunes >= 1 ? job.Config.MinOverlapRunes : 8;

  // Per call: a document shared by several pairs is read and normalised once.
  std::map<std::string, normalize::NormalizedDocumentPtr> normMemo;
  // Only successful loads enter the memo; a document that failed is tried again for the next pair
  // that needs it.
  auto load = [&](const std::string& id) -> Result<normalize::NormalizedDocumentPtr> {
    if (auto it = normMemo.find(id); it != normMemo.end()) return it->second;
    if (!normCache_ || !importer_) return Fail("workspace normalize unavailable");
    auto d = docs_ ? docs_->GetByID(ctx, id) : Result<document::Document>(Fail("no document store"));
    if (!d) return Fail("document " + id + " not found");
    auto paged = workspace_.loadPagedForResultRead(ctx, *d, job, exclusion);
    if (!paged) return Fail(paged.error());
    normMemo.emplace(id, *paged);
    return *paged;
  };

  for (const auto& pair : pairs) {
    auto segs = repo_ ? repo_->ListSegmentsByPair(ctx, pair.ID) : Result<std::vector<compare::SegmentRecord>>(Fail("no compare store"));
    // Ends the whole call, not just this pair: the counts gathered so far are discarded with it.
    if (!segs) return WrapFail("pair " + pair.ID + " visible count: list segments", segs.error());
    std::vector<compare::SegmentRecord> content;
    std::vector<compare::SegmentRecord> fingerprints;
    for (auto& s : *segs) {
      if (s.MatchKind == compare::kKindFingerprint) fingerprints.push_back(std::move(s));
      else if (s.MatchKind != compare::kKindEntityReview) content.push_back(std::move(s));
    }
    // Explicit zeros give the pair an entry in both maps, and neither document is loaded for it.
    if (content.empty() && fingerprints.empty()) {
      out.content[pair.ID] = 0;
      out.fingerprint[pair.ID] = 0;
      continue;
    }
    auto a = load(pair.DocAID);
    // When side A failed, B is not loaded and takes over A's error, so the fallback starts without
    // a second read.
    auto b = a ? load(pair.DocBID) : Result<normalize::NormalizedDocumentPtr>(Fail(a.error()));
    if (!a || !b) {
      // Kept so that, if the fallback fails as well, the message names both the load error and the
      // workspace error.
      const Error first = !a ? a.error() : b.error();
      auto fallback = visibleCountsFromPairWorkspace(pair.ID);
      // A pair whose document was removed since shows nothing; the overview
      // names it as removed instead of failing as a whole.
      if (!fallback && fallback.error().Text() == compare::kErrPairDocumentRemoved) fallback = std::pair{0, 0};
      if (!fallback)
        return Fail("pair " + pair.ID + " visible count: " + first.Text() + "; workspace: " + fallback.error().Text());
      out.content[pair.ID] = fallback->first;
      out.fingerprint[pair.ID] = fallback->second;
      continue;
    }
    const normalize::NormalizedDocument& na = **a;
    const normalize::NormalizedDocument& nb = **b;
    // Works on the segments in place, so it has to run before buildWorkspaceMatchesEx reads them.
    compare::BackfillSegmentDisplaySpans(content, na.Paragraphs, nb.Paragraphs);
    const bool crossFormat = workspaceCrossFormat(sideFormat(na), sideFormat(nb));
    auto matches = buildWorkspaceMatchesEx(minOverlap, content, na.Paragraphs, crossFormat, 0, threshold, nb.Paragraphs,
                                           na.Sections, na.TableRowViews, nb.TableRowViews,
                                           job.Config.EnableExactRunsPass, true);
    out.content[pair.ID] = countVisibleMatchAnchorsDTO(matches);
    // Uses the matches just built with this job's threshold and overlap, which keeps the two
    // numbers of a pair consistent.
    out.fingerprint[pair.ID] = visibleFingerprintHintCount(fingerprints, matches);
  }
  return out;
}

const std::set<std::string>& excludedMetadataKeys() { return metadata::ExcludedMetadataKeys(); }

int countMetadataSameFields(const std::vector<metadata::Record>& a, const std::vector<metadata::Record>& b) {
  return metadata::CountSameFields(a, b);
}

}  // namespace tendra::app

// What the pair workspace would show of each pair, counted without building
// the workspace: the visible content matches and fingerprint hints rebuilt
// from the stored segments, and the metadata fields two documents share.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "backend/app/compare/compare_result.h"
#include "backend/app/compare/result_reader.h"
#include "backend/app/workspace/workspace_verdict.h"
#include "backend/app/workspace/workspace_hints.h"
#include "backend/app/services/document_service.h"
#include "backend/app/workspace/match_anchors.h"
#include "backend/app/workspace/workspace_matches.h"
#include "backend/base/text.h"
#include "backend/domain/similarity/block_parallel.h"
#include "backend/domain/similarity/fingerprint_hints.h"

namespace tendra::app {

namespace {

std::string sideFormat(const normalize::NormalizedDocument& d) { return std::string(text::TrimSpace(d.SourceFormat)); }

}  // namespace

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
  return pairVisibleCountsFromWorkspace(ctx, job, pairs, {});
}

Result<VisibleCounts> ResultReader::pairVisibleCountsFromWorkspace(CancelToken ctx, const compare::Job& job,
                                                                     const std::vector<compare::PairRecord>& pairs,
                                                                     const WithListedSegments& with) {
  VisibleCounts out;
  if (pairs.empty()) return out;
  if (auto s = validateResultNormalization(&job); !s) return WrapFail("visible count", s.error());
  const double threshold = job.Config.SegmentMatchThreshold > 0
                               ? job.Config.SegmentMatchThreshold
                               : compare::AnalysisTierPresetForMode(compare::kModeStrict).SegmentMatchThreshold;
  const resultReadExclusion exclusion = resolveResultReadExclusion(&job);
  const int minOverlap = job.Config.MinOverlapRunes >= 1 ? job.Config.MinOverlapRunes : 8;

  // A pair's stored segments, split by kind: the content matches and the
  // fingerprint hints (entity reviews are not counted).
  struct Listed {
    std::vector<compare::SegmentRecord> content;
    std::vector<compare::SegmentRecord> fingerprints;
    bool needsDocuments() const { return !content.empty() || !fingerprints.empty(); }
  };
  auto list = [&](const compare::PairRecord& pair) -> Result<Listed> {
    auto segs = repo_ ? repo_->ListSegmentsByPair(ctx, pair.ID) : Result<std::vector<compare::SegmentRecord>>(Fail("no compare store"));
    if (!segs) return WrapFail("pair " + pair.ID + " visible count: list segments", segs.error());
    Listed split;
    for (auto& s : *segs) {
      if (s.MatchKind == compare::kKindFingerprint) split.fingerprints.push_back(std::move(s));
      else if (s.MatchKind != compare::kKindEntityReview) split.content.push_back(std::move(s));
    }
    return split;
  };
  // Per call: each document that a pair with segments needs is read and
  // normalised once.
  auto load = [&](const std::string& id) -> Result<normalize::NormalizedDocumentPtr> {
    if (!normCache_ || !importer_) return Fail("workspace normalize unavailable");
    auto d = docs_ ? docs_->GetByID(ctx, id) : Result<document::Document>(Fail("no document store"));
    if (!d) return Fail("document " + id + " not found");
    auto paged = workspace_.loadPagedForResultRead(ctx, *d, job, exclusion);
    if (!paged) return Fail(paged.error());
    return *paged;
  };
  // The light pair workspace of a pair whose documents did not load; rare, so
  // one at a time.
  std::mutex fallbackMu;
  std::map<std::string, Result<normalize::NormalizedDocumentPtr>> loaded;

  auto countPair = [&](const compare::PairRecord& pair, Listed& listed) -> Result<std::pair<int, int>> {
    if (!listed.needsDocuments()) return std::pair{0, 0};
    const auto& a = loaded.at(pair.DocAID);
    const auto& b = a ? loaded.at(pair.DocBID) : a;
    if (!a || !b) {
      const Error first = !a ? a.error() : b.error();
      std::lock_guard lock(fallbackMu);
      auto fallback = visibleCountsFromPairWorkspace(pair.ID);
      // A pair whose document was removed since shows nothing; the overview
      // names it as removed instead of failing as a whole.
      if (!fallback && fallback.error().Text() == compare::kErrPairDocumentRemoved) fallback = std::pair{0, 0};
      if (!fallback)
        return Fail("pair " + pair.ID + " visible count: " + first.Text() + "; workspace: " + fallback.error().Text());
      return *fallback;
    }
    const normalize::NormalizedDocument& na = **a;
    const normalize::NormalizedDocument& nb = **b;
    compare::BackfillSegmentDisplaySpans(listed.content, na.Paragraphs, nb.Paragraphs);
    const bool crossFormat = workspaceCrossFormat(sideFormat(na), sideFormat(nb));
    auto matches = buildWorkspaceMatchesEx(minOverlap, listed.content, na.Paragraphs, crossFormat, 0, threshold,
                                           nb.Paragraphs, na.Sections, na.TableRowViews, nb.TableRowViews,
                                           job.Config.EnableExactRunsPass, true);
    return std::pair{countVisibleMatchAnchorsDTO(matches), visibleFingerprintHintCount(listed.fingerprints, matches)};
  };

  // Three steps, each spread over the processors: every pair's segments are
  // listed; every document a pair with segments needs is loaded, before any
  // pair is counted, so that no pair waits on a load another pair started; the
  // pairs are counted, the most segments first so that no long pair is left to
  // run alone at the end. Every result goes to its pair's own slot.
  std::vector<std::optional<Result<Listed>>> listed(pairs.size());
  similarity::SpreadOverProcessors(pairs.size(), [&](size_t k) { listed[k] = list(pairs[k]); });
  std::vector<std::string> ids;
  for (size_t k = 0; k < pairs.size(); ++k) {
    if (!*listed[k] || !(*listed[k])->needsDocuments()) continue;
    ids.push_back(pairs[k].DocAID);
    ids.push_back(pairs[k].DocBID);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<std::optional<Result<normalize::NormalizedDocumentPtr>>> docs(ids.size());
  similarity::SpreadOverProcessors(ids.size(), [&](size_t k) { docs[k] = load(ids[k]); });
  for (size_t k = 0; k < ids.size(); ++k) loaded.emplace(ids[k], std::move(*docs[k]));
  docs.clear();

  auto size = [&](size_t k) -> size_t {
    const auto& l = *listed[k];
    return l ? l->content.size() + l->fingerprints.size() : 0;
  };
  if (with.ready) with.ready();
  std::vector<std::optional<Result<std::pair<int, int>>>> counted(pairs.size());
  similarity::SpreadOverProcessorsLargestFirst(pairs.size(), size, [&](size_t k) {
    auto& l = *listed[k];
    if (!l) {
      counted[k] = Fail(l.error());
      return;
    }
    if (with.pair) with.pair(k, l->content);
    counted[k] = countPair(pairs[k], *l);
    // What the count read is not needed again.
    *l = Listed{};
  });
  // The first failing pair in stored order decides the error, as a walk in order would.
  for (size_t k = 0; k < pairs.size(); ++k) {
    auto& c = *counted[k];
    if (!c) return Fail(c.error());
    out.content[pairs[k].ID] = c->first;
    out.fingerprint[pairs[k].ID] = c->second;
  }
  return out;
}

const std::set<std::string>& excludedMetadataKeys() { return metadata::ExcludedMetadataKeys(); }

int countMetadataSameFields(const std::vector<metadata::Record>& a, const std::vector<metadata::Record>& b) {
  return metadata::CountSameFields(a, b);
}

}  // namespace tendra::app

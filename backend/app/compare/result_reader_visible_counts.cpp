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
  VisibleCounts out;
  if (pairs.empty()) return out;
  if (auto s = validateResultNormalization(&job); !s) return WrapFail("visible count", s.error());
  const double threshold = job.Config.SegmentMatchThreshold > 0
                               ? job.Config.SegmentMatchThreshold
                               : compare::AnalysisTierPresetForMode(compare::kModeStrict).SegmentMatchThreshold;
  const resultReadExclusion exclusion = resolveResultReadExclusion(&job);
  const int minOverlap = job.Config.MinOverlapRunes >= 1 ? job.Config.MinOverlapRunes : 8;

  // Per call: a document shared by several pairs is read and normalised once,
  // by the first worker that needs it, while other documents load beside it.
  struct LoadedDoc {
    std::once_flag once;
    Result<normalize::NormalizedDocumentPtr> doc = Fail("not loaded");
  };
  std::mutex memoMu;
  std::map<std::string, std::shared_ptr<LoadedDoc>> normMemo;
  auto load = [&](const std::string& id) -> Result<normalize::NormalizedDocumentPtr> {
    std::shared_ptr<LoadedDoc> slot;
    {
      std::lock_guard lock(memoMu);
      auto& at = normMemo[id];
      if (!at) at = std::make_shared<LoadedDoc>();
      slot = at;
    }
    std::call_once(slot->once, [&] {
      if (!normCache_ || !importer_) {
        slot->doc = Fail("workspace normalize unavailable");
        return;
      }
      auto d = docs_ ? docs_->GetByID(ctx, id) : Result<document::Document>(Fail("no document store"));
      if (!d) {
        slot->doc = Fail("document " + id + " not found");
        return;
      }
      auto paged = workspace_.loadPagedForResultRead(ctx, *d, job, exclusion);
      slot->doc = paged ? Result<normalize::NormalizedDocumentPtr>(*paged) : Fail(paged.error());
    });
    return slot->doc;
  };
  // The light pair workspace of a pair whose documents did not load; rare, so
  // one at a time.
  std::mutex fallbackMu;

  auto countPair = [&](const compare::PairRecord& pair) -> Result<std::pair<int, int>> {
    auto segs = repo_ ? repo_->ListSegmentsByPair(ctx, pair.ID) : Result<std::vector<compare::SegmentRecord>>(Fail("no compare store"));
    if (!segs) return WrapFail("pair " + pair.ID + " visible count: list segments", segs.error());
    std::vector<compare::SegmentRecord> content;
    std::vector<compare::SegmentRecord> fingerprints;
    for (auto& s : *segs) {
      if (s.MatchKind == compare::kKindFingerprint) fingerprints.push_back(std::move(s));
      else if (s.MatchKind != compare::kKindEntityReview) content.push_back(std::move(s));
    }
    if (content.empty() && fingerprints.empty()) return std::pair{0, 0};
    auto a = load(pair.DocAID);
    auto b = a ? load(pair.DocBID) : Result<normalize::NormalizedDocumentPtr>(Fail(a.error()));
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
    compare::BackfillSegmentDisplaySpans(content, na.Paragraphs, nb.Paragraphs);
    const bool crossFormat = workspaceCrossFormat(sideFormat(na), sideFormat(nb));
    auto matches = buildWorkspaceMatchesEx(minOverlap, content, na.Paragraphs, crossFormat, 0, threshold, nb.Paragraphs,
                                           na.Sections, na.TableRowViews, nb.TableRowViews,
                                           job.Config.EnableExactRunsPass, true);
    return std::pair{countVisibleMatchAnchorsDTO(matches), visibleFingerprintHintCount(fingerprints, matches)};
  };

  // Each pair is counted on its own, so the pairs spread over the processors.
  std::vector<std::optional<Result<std::pair<int, int>>>> counted(pairs.size());
  similarity::SpreadOverProcessors(pairs.size(), [&](size_t k) { counted[k] = countPair(pairs[k]); });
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

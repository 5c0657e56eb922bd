/*
 * Bounds a compare job twice: first in the document pairs handed on for matching, then in the
 * matched segments one pair may store. For pairs, selectNgramCandidates merges the screened
 * candidates with the generated ones where the policy asks for it, then ranks and cuts them. For
 * segments, capSegmentsByPairApart splits records by kind and passes just the cappable ones to
 * capConfirmedSegmentsByPair, and joinCappedSegments lines the parts up again; capSegmentsByPair
 * runs both on one list. No state outlives a call, and the segment functions take their lists by
 * value and move records through.
 */
#include "backend/domain/compare/policy.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "backend/base/text.h"

namespace tendra::compare {

namespace {

using similarity::PairCandidate;

// A passage's paragraphs and texts with the smaller of each first.
std::tuple<int, int, std::string_view, std::string_view> SideFreePlace(const SegmentRecord& r) {
  // The views point into r, so the result is usable only while the record is alive and its texts
  // have not been moved out.
  const std::string_view a = r.TextA, b = r.TextB;
  return {std::min(r.SegAIndex, r.SegBIndex), std::max(r.SegAIndex, r.SegBIndex), std::min(a, b), std::max(a, b)};
}

std::pair<std::string, std::string> UnorderedKey(const PairCandidate& c) {
  return c.DocA <= c.DocB ? std::make_pair(c.DocA, c.DocB) : std::make_pair(c.DocB, c.DocA);
}

}  // namespace

std::vector<PairCandidate> mergeCandidates(const std::vector<PairCandidate>& first,
                                           const std::vector<PairCandidate>& second) {
  std::vector<PairCandidate> out;
  std::map<std::pair<std::string, std::string>, size_t> slot;
  out.reserve(first.size() + second.size());
  auto enter = [&](const PairCandidate& c, bool fromSecond) {
    // The slot offered is the index a new pair is about to take in out; for a known pair
    // try_emplace leaves the stored index alone.
    auto [it, fresh] = slot.try_emplace(UnorderedKey(c), out.size());
    // With C-D at 0.2 then 0.3 in the first list, 0.3 stands; a 0.3 from the second list changes
    // nothing, while D-C at 0.9 takes over the same slot.
    if (fresh) {
      out.push_back(c);
    } else if (!fromSecond || c.PreScore > out[it->second].PreScore) {
      out[it->second] = c;
    }
  };
  for (const auto& c : first) enter(c, false);
  for (const auto& c : second) enter(c, true);
  return out;
}

std::vector<PairCandidate> allPairCandidates(const fingerprint::FingerprintMap& fingerprints) {
  // The map iterates its ids in ascending byte order.
  std::vector<std::pair<const std::string*, const fingerprint::Fingerprint*>> docs;
  docs.reserve(fingerprints.size());
  // Only pointers are collected, so the map must stay unchanged until the pairs are built.
  for (const auto& [id, fp] : fingerprints) docs.emplace_back(&id, fp.get());
  std::vector<PairCandidate> out;
  if (docs.size() >= 2) out.reserve(docs.size() * (docs.size() - 1) / 2);
  for (size_t i = 0; i < docs.size(); ++i) {
    for (size_t j = i + 1; j < docs.size(); ++j) {
      // A document without a fingerprint still gets its pairs, at share 0, so n documents give
      // n(n-1)/2 candidates: 1770 for 60.
      double share = 0;
      if (docs[i].second != nullptr && docs[j].second != nullptr)
        share = fingerprint::MinHashJaccard(docs[i].second->MinHash, docs[j].second->MinHash);
      out.push_back({*docs[i].first, *docs[j].first, share});
    }
  }
  return out;
}

std::pair<std::string, std::string> PairOrderKey(const std::map<std::string, std::string>& orderKeys,
                                                 const std::string& docA, const std::string& docB) {
  auto key = [&](const std::string& id) {
    auto it = orderKeys.find(id);
    return it == orderKeys.end() ? id : it->second;
  };
  std::string a = key(docA), b = key(docB);
  if (b < a) std::swap(a, b);
  return {std::move(a), std::move(b)};
}

std::vector<PairCandidate> selectNgramCandidates(const std::vector<PairCandidate>& screened,
                                                 const fingerprint::FingerprintMap& fingerprints, int comparedDocs,
                                                 const Config& c, const std::map<std::string, std::string>& orderKeys) {
  std::string policy(text::TrimSpace(c.PairPolicy));
  // The count tested is comparedDocs, not the size of the fingerprint map: 50 still means all
  // pairs, 51 means screened ones.
  if (policy.empty()) policy = comparedDocs > kManyDocuments ? std::string(kPolicyScreen) : std::string(kPolicyAll);
  std::vector<PairCandidate> candidates;
  if (policy == kPolicyAll || policy == kPolicyTop) {
    // Screened candidates go first, so on an equal score the screened one survives with its own
    // document order.
    candidates = mergeCandidates(screened, allPairCandidates(fingerprints));
  } else {
    candidates = screened;
  }
  int cap = c.MaxNgramPairs;
  // An empty policy over many documents has already become the screen policy, so this default
  // reaches only a spelled-out "all"; "top" without a cap is left uncut.
  if (policy == kPolicyAll && cap <= 0 && comparedDocs > kManyDocuments) cap = kManyDocumentsPairCap;
  // Without a cut the list is returned unsorted, in merge order; callers get score order only when
  // the cap bites.
  if (cap <= 0 || static_cast<size_t>(cap) >= candidates.size()) return candidates;
  std::stable_sort(candidates.begin(), candidates.end(), [&](const PairCandidate& x, const PairCandidate& y) {
    if (x.PreScore != y.PreScore) return x.PreScore > y.PreScore;
    return PairOrderKey(orderKeys, x.DocA, x.DocB) < PairOrderKey(orderKeys, y.DocA, y.DocB);
  });
  candidates.resize(static_cast<size_t>(cap));
  return candidates;
}

std::vector<SegmentRecord> capConfirmedSegmentsByPair(std::vector<SegmentRecord> records, int cap) {
  if (cap < 1 || records.empty()) return records;
  // Each record is kept at most once, so the kept ones are moved out.
  std::vector<std::vector<SegmentRecord*>> groups;
  std::map<std::string, size_t> groupOf;
  for (auto& r : records) {
    auto [it, fresh] = groupOf.try_emplace(r.PairID, groups.size());
    if (fresh) groups.emplace_back();
    // These pointers stay valid because records is never resized below, only moved from element by
    // element.
    groups[it->second].push_back(&r);
  }
  std::vector<SegmentRecord> out;
  out.reserve(records.size());
  const auto limit = static_cast<size_t>(cap);
  for (const auto& g : groups) {
    if (g.size() <= limit) {
      for (auto* r : g) out.push_back(std::move(*r));
      continue;
    }
    // The pair's own copied passages are its evidence: they take the room
    // first, best scored first; tender text fills what is left, in its order,
    // so the workspace can still show some of what was moved aside.
    std::vector<SegmentRecord*> copies;
    std::vector<SegmentRecord*> excluded;
    // Both lists keep input order, which the tender records rely on since only the copies are
    // sorted.
    for (auto* r : g) (r->ExcludedByTender ? excluded : copies).push_back(r);
    // Ties go by where the passage sits on either side, read without regard to
    // which side is A: which passages fill the room must not turn on the ids.
    std::stable_sort(copies.begin(), copies.end(), [](const SegmentRecord* x, const SegmentRecord* y) {
      if (x->Score != y->Score) return x->Score > y->Score;
      return SideFreePlace(*x) < SideFreePlace(*y);
    });
    // As kept never exceeds limit, the subtraction for room below cannot wrap. With a cap of 5, 4
    // copies and 7 tender records give 4 and 1; 9 copies and 3 tender records give 5 and 0.
    const size_t kept = std::min(limit, copies.size());
    for (size_t i = 0; i < kept; ++i) out.push_back(std::move(*copies[i]));
    const size_t room = std::min(limit - kept, excluded.size());
    for (size_t i = 0; i < room; ++i) out.push_back(std::move(*excluded[i]));
  }
  return out;
}

CappedSegments capSegmentsByPairApart(std::vector<SegmentRecord> records, int cap) {
  CappedSegments out;
  // Nothing capped: every record stays where it is.
  if (cap <= 0 || records.empty()) {
    // The kinds stay mixed in the capped part, so joining this single list gives back the input
    // order.
    out.capped = std::move(records);
    return out;
  }
  std::vector<SegmentRecord> others;
  for (auto& r : records) {
    if (r.MatchKind == kKindFingerprint) out.fingerprints.push_back(std::move(r));
    else if (r.MatchKind == kKindEntityReview) out.reviews.push_back(std::move(r));
    else others.push_back(std::move(r));
  }
  out.capped = capConfirmedSegmentsByPair(std::move(others), cap);
  return out;
}

// A pair's records must all be in one list: the cap was applied per list, so a pair split over two
// lists capped at 5 could keep 10.
std::vector<SegmentRecord> joinCappedSegments(std::vector<CappedSegments> lists) {
  size_t n = 0;
  for (const auto& l : lists) n += l.capped.size() + l.reviews.size() + l.fingerprints.size();
  std::vector<SegmentRecord> out;
  out.reserve(n);
  // Parts are the outer loop and lists the inner one; the other way round, one list's reviews
  // would land before the next list's capped records, unlike a single cap over all pairs.
  for (auto part : {&CappedSegments::capped, &CappedSegments::reviews, &CappedSegments::fingerprints})
    for (auto& l : lists)
      out.insert(out.end(), std::make_move_iterator((l.*part).begin()), std::make_move_iterator((l.*part).end()));
  return out;
}

std::vector<SegmentRecord> capSegmentsByPair(std::vector<SegmentRecord> records, int cap) {
  std::vector<CappedSegments> one;
  // Pushed in rather than given in a braced list, which would copy the records.
  one.push_back(capSegmentsByPairApart(std::move(records), cap));
  return joinCappedSegments(std::move(one));
}

}  // namespace tendra::compare

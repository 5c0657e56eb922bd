/*
 * Pairs the pictures of two documents and renders the result. ComparePairOptions takes extracted
 * pictures, matches equal digests first and then hands the B pictures still free to
 * PairNearestFirst, which pairs by Hamming distance between perceptual hashes.
 * FindSimilarPHashPairs reaches the same pairing from stored metadata records, which it first
 * splits into digests and hashes. The pairing works on string views into the caller's lists, so
 * those lists must stay unchanged until it returns. PairSummaryJSON turns a comparison into the
 * JSON summary.
 */
#include "backend/domain/image/compare.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "backend/base/json.h"
#include "backend/base/text.h"
#include "backend/domain/image/deriv.h"
#include "backend/domain/image/phash.h"
#include "backend/domain/image/picture_store.h"

namespace tendra::image {

namespace {
struct PHashEntry {
  std::string sha256;
  std::string phash;
};

// Repeats are kept here because SharedHashes drops them later. The key must match exactly,
// including case, and values that are blank after trimming are skipped.
std::vector<std::string> DigestsOf(const std::vector<KeyValue>& records) {
  std::vector<std::string> out;
  for (const KeyValue& r : records) {
    if (r.Key != "embedded_image_sha256") continue;
    std::string v(text::TrimSpace(r.Value));
    if (!v.empty()) out.push_back(std::move(v));
  }
  return out;
}

// A record value has the form digest|hash and is split at the first bar, so "d1|00ff" gives d1 and
// 00ff. A value without a bar, or with nothing on one side of it, is dropped without an error.
std::vector<PHashEntry> PHashEntriesOf(const std::vector<KeyValue>& records) {
  std::vector<PHashEntry> out;
  for (const KeyValue& r : records) {
    if (r.Key != "embedded_image_phash") continue;
    const std::string_view v = text::TrimSpace(r.Value);
    const size_t bar = v.find('|');
    if (bar == std::string_view::npos) continue;
    PHashEntry e{std::string(v.substr(0, bar)), std::string(v.substr(bar + 1))};
    if (!e.sha256.empty() && !e.phash.empty()) out.push_back(std::move(e));
  }
  return out;
}

using HashView = std::pair<std::string_view, std::string_view>;  // digest, perceptual hash

// Similar pictures of two lists, paired nearest first over both lists at once
// (at most limit bits apart, never two of one digest, no B picture marked in
// usedB, no A picture marked in skipA), as (A index, B index) in A order. A
// greedy walk led by one list would pair otherwise when the lists are
// exchanged, and which document is side A follows its id. Ties go to the pair
// nearer the lists' starts.
std::vector<std::pair<size_t, size_t>> PairNearestFirst(const std::vector<HashView>& a, const std::vector<HashView>& b,
                                                        const std::vector<bool>& skipA, std::vector<bool>& usedB,
                                                        int limit) {
  struct Near {
    int distance;
    size_t i, j;
  };
  // Holds every admissible pair within the limit before any is chosen, so time, and at worst
  // memory, grow with the product of the list lengths.
  std::vector<Near> near;
  for (size_t i = 0; i < a.size(); ++i) {
    if (skipA[i] || a[i].second.empty()) continue;
    for (size_t j = 0; j < b.size(); ++j) {
      // Copies of one picture have equal digests and would be 0 bits apart; skipping them keeps a
      // leftover duplicate from being reported as merely similar.
      if (usedB[j] || b[j].second.empty() || b[j].first == a[i].first) continue;
      const int d = HammingDistance(a[i].second, b[j].second);
      if (d <= limit) near.push_back({d, i, j});
    }
  }
  // The first three keys do not change when i and j swap roles, which keeps the result independent
  // of which list is A. At equal distance (1,1) goes before (0,2): both sums are 2, but the larger
  // index is 1 against 2. The last key decides only between mirrored pairs such as (1,2) and
  // (2,1), which share no picture and so cannot block each other.
  std::sort(near.begin(), near.end(), [](const Near& x, const Near& y) {
    if (x.distance != y.distance) return x.distance < y.distance;
    if (x.i + x.j != y.i + y.j) return x.i + x.j < y.i + y.j;
    if (std::max(x.i, x.j) != std::max(y.i, y.j)) return std::max(x.i, x.j) < std::max(y.i, y.j);
    return x.i < y.i;
  });
  std::vector<bool> takenA(a.size(), false);
  std::vector<std::pair<size_t, size_t>> out;
  for (const Near& n : near) {
    // A pair is taken only while both its pictures are free. The marks go into the caller's usedB,
    // so that vector has changed on return.
    if (takenA[n.i] || usedB[n.j]) continue;
    takenA[n.i] = true;
    usedB[n.j] = true;
    out.emplace_back(n.i, n.j);
  }
  // Selection ran by distance; this restores A order. Each A index occurs at most once, so the B
  // index never decides.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

PairComparison ComparePairOptions(const std::vector<EmbeddedImage>& a, const std::vector<EmbeddedImage>& b,
                                  int threshold, bool withThumbnails) {
  PairComparison res;
  // The counts are set before the early return, so a comparison with one empty side still reports
  // how many pictures the other has.
  res.CountA = static_cast<int>(a.size());
  res.CountB = static_cast<int>(b.size());
  if (a.empty() || b.empty()) return res;
  // The last B picture of a repeated digest is the one indexed.
  std::unordered_map<std::string, size_t> byDigest;
  for (size_t j = 0; j < b.size(); ++j) byDigest[b[j].SHA256] = j;
  std::vector<bool> used(b.size(), false);
  for (const EmbeddedImage& img : a) {
    auto it = byDigest.find(img.SHA256);
    // One B index stands for each digest, so a digest gives at most one exact match. With d twice
    // in both lists, the first A picture takes the second B copy and the second A picture finds it
    // used.
    if (it == byDigest.end() || used[it->second]) continue;
    used[it->second] = true;
    res.Matches.push_back(PairMatch{"exact", img, b[it->second], 0, {}, {}});
    ++res.ExactCount;
  }
  const int limit = threshold < 1 ? kSimilarThreshold : threshold;
  std::vector<HashView> ha, hb;
  for (const EmbeddedImage& img : a) ha.emplace_back(img.SHA256, img.PHash);
  for (const EmbeddedImage& img : b) hb.emplace_back(img.SHA256, img.PHash);
  // The skip list is all false, so an A picture with an exact match may also get a similar one,
  // while used still bars the B pictures taken above.
  for (const auto& [i, j] : PairNearestFirst(ha, hb, std::vector<bool>(a.size(), false), used, limit)) {
    res.Matches.push_back(PairMatch{"similar", a[i], b[j], HammingDistance(a[i].PHash, b[j].PHash), {}, {}});
    ++res.SimilarCount;
  }
  // Done after matching, so that pictures without a partner are not decoded.
  if (withThumbnails) {
    for (PairMatch& m : res.Matches) {
      m.ThumbA = ThumbnailDataURL(m.ImageA.Bytes());
      m.ThumbB = ThumbnailDataURL(m.ImageB.Bytes());
    }
  }
  return res;
}

// Zero numbers and empty strings are left out of a match. An exact match therefore has no distance
// key, and neither has a similar one at 0 bits; matchType tells them apart.
std::string PairSummaryJSON(const PairComparison& cmp) {
  Json out;
  out["exactCount"] = cmp.ExactCount;
  out["similarCount"] = cmp.SimilarCount;
  out["countA"] = cmp.CountA;
  out["countB"] = cmp.CountB;
  // Starts as an array so that a comparison without matches writes [] for the key.
  Json matches = Json::array();
  for (const PairMatch& m : cmp.Matches) {
    Json j;
    j["matchType"] = m.Type;
    j["sha256A"] = m.ImageA.SHA256;
    j["sha256B"] = m.ImageB.SHA256;
    json::PutOmitEmpty(j, "phashA", m.ImageA.PHash);
    json::PutOmitEmpty(j, "phashB", m.ImageB.PHash);
    json::PutOmitEmpty(j, "fileNameA", m.ImageA.FileName);
    json::PutOmitEmpty(j, "fileNameB", m.ImageB.FileName);
    json::PutOmitEmpty(j, "distance", m.Distance);
    json::PutOmitEmpty(j, "figureOrdinalA", m.ImageA.ParaIndex);
    json::PutOmitEmpty(j, "figureOrdinalB", m.ImageB.ParaIndex);
    json::PutOmitEmpty(j, "pageA", m.ImageA.Page);
    json::PutOmitEmpty(j, "pageB", m.ImageB.Page);
    matches.push_back(std::move(j));
  }
  out["matches"] = std::move(matches);
  return DumpJson(out);
}

Result<std::string> ComparePairSummaryJSON(const std::string& pathA, const std::string& pathB) {
  return PictureStore().PairSummaryJSON(pathA, pathB);
}

std::vector<std::string> SharedHashes(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> out;
  if (a.empty() || b.empty()) return out;
  const std::unordered_set<std::string> inB(b.begin(), b.end());
  std::unordered_set<std::string> taken;
  for (const std::string& s : a) {
    // insert reports true only the first time a string is seen, which drops repeats and keeps the
    // order of a.
    if (inB.contains(s) && taken.insert(s).second) out.push_back(s);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> FindSimilarPHashPairs(const std::vector<KeyValue>& a,
                                                                       const std::vector<KeyValue>& b, int threshold) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::vector<std::string> shared = SharedHashes(DigestsOf(a), DigestsOf(b));
  const std::unordered_set<std::string> sharedSet(shared.begin(), shared.end());
  const std::vector<PHashEntry> ea = PHashEntriesOf(a), eb = PHashEntriesOf(b);
  if (ea.empty() || eb.empty()) return out;
  const int limit = threshold <= 0 ? kSimilarThreshold : threshold;
  // Starts all false, unlike in ComparePairOptions: a B picture whose digest is shared can still
  // be the partner of another A picture.
  std::vector<bool> used(eb.size(), false);
  std::vector<HashView> ha, hb;
  std::vector<bool> skip;
  for (const PHashEntry& e : ea) {
    ha.emplace_back(e.sha256, e.phash);
    skip.push_back(sharedSet.contains(e.sha256));
  }
  for (const PHashEntry& e : eb) hb.emplace_back(e.sha256, e.phash);
  for (const auto& [i, j] : PairNearestFirst(ha, hb, skip, used, limit)) out.emplace_back(ea[i].sha256, eb[j].sha256);
  return out;
}

}  // namespace tendra::image

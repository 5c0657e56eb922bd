// The pure pieces of the risk overview: its cache envelope, the same-file
// pairs, the image and format evidence counts of a pair, the ranking of the
// pair summaries and the job list's entries. No store is read here.
#include <algorithm>
#include <cmath>
#include <map>

#include "backend/app/compare/compare_result.h"
#include "backend/app/compare/compare_preparation.h"
#include "backend/base/text.h"
#include "backend/base/timefmt.h"
#include "backend/domain/compare/risk_gates.h"
#include "backend/domain/compare/verdict.h"
#include "backend/domain/format/detail.h"

namespace tendra::app {

// Weak dimensions count just when no strong one exists, so a rising score can lower the result:
// 0.7, 0.5, 0.1 gives 3, but 0.85, 0.5, 0.1 gives 1.
int formatEvidenceCountFromDetail(const format::PairDetail& d) {
  if (d.Dimensions.empty()) return d.OverallScore > 0 ? 1 : 0;
  int strong = 0;
  for (const auto& dim : d.Dimensions) strong += dim.Score >= 0.8;
  return strong > 0 ? strong : static_cast<int>(d.Dimensions.size());
}

std::string GetSegmentsAlgoVersionText() { return std::string(compare::kSegmentsAlgoVersion); }

// ---- the cache envelope --------------------------------------------------------------

bool l2CacheRawFieldsOKForCard(std::string_view text) {
  auto j = ParseJson(text);
  if (!j || !j->is_object()) return false;
  auto r = j->find("result");
  if (r == j->end() || !r->is_object()) return false;
  auto n = r->find("pairCount");
  if (n == r->end() || !n->is_number()) return false;
  // An empty array passes, since a job without pairs has one.
  auto m = r->find("matrix");
  return m != r->end() && !m->is_null();
}

// The shape check comes first because the lookups below need an object with a result in it. An
// unusable text gives nullopt rather than an error, and the overview is then built again.
std::optional<CompareResultDTO> decodeL2ResultCache(std::string_view text, const std::string& jobId) {
  if (text.empty() || !l2CacheRawFieldsOKForCard(text)) return std::nullopt;
  auto j = ParseJson(text);
  if (!j) return std::nullopt;
  int64_t v = 0;
  auto vit = j->find("v");
  if (vit == j->end() || !json::IntegerValue(*vit, v) || v != kResultCacheVersion) return std::nullopt;
  auto r = CompareResultDTOFromJson((*j)["result"]);
  // The job id inside the envelope must match, so an overview stored under the wrong job is not
  // served.
  if (!r || r->JobID != jobId) return std::nullopt;
  return std::move(*r);
}

std::string encodeL2ResultCache(const CompareResultDTO& r) {
  Json j = Json::object();
  j["v"] = kResultCacheVersion;
  j["result"] = ToJson(r);
  return DumpJson(j);
}

// ---- pure pieces --------------------------------------------------------------------

std::vector<SameFilePairDTO> buildSameFilePairs(const std::map<std::string, std::string>& names,
                                                const std::map<std::string, std::string>& hashes) {
  std::map<std::string, std::vector<std::string>> byHash;
  // Documents without a hash are skipped; grouped under the empty string they would pass for
  // copies of one another.
  for (const auto& [id, hash] : hashes)
    if (!hash.empty()) byHash[hash].push_back(id);
  std::vector<SameFilePairDTO> out;
  auto nameOf = [&](const std::string& id) {
    auto it = names.find(id);
    return it != names.end() ? it->second : std::string();
  };
  for (auto& [hash, ids] : byHash) {
    if (ids.size() < 2) continue;
    std::sort(ids.begin(), ids.end());
    // A group of n documents gives n(n-1)/2 pairs: 3 for three copies, 6 for four.
    for (size_t i = 0; i < ids.size(); ++i)
      for (size_t k = i + 1; k < ids.size(); ++k) out.push_back({ids[i], ids[k], nameOf(ids[i]), nameOf(ids[k]), hash});
  }
  // Names compare by bytes, and an id without a name sorts first as an empty string. Being stable,
  // the sort leaves pairs with equal names in hash and id order.
  std::stable_sort(out.begin(), out.end(), [](const SameFilePairDTO& a, const SameFilePairDTO& b) {
    if (a.DocAName != b.DocAName) return a.DocAName < b.DocAName;
    return a.DocBName < b.DocBName;
  });
  return out;
}

std::pair<int, int> imageCountsForPair(const compare::PairRecord& pair) {
  return compare::StoredImageCounts(pair.ImageCompareJSON).value_or(std::pair{0, 0});
}

int imageHitCountForPair(const compare::PairRecord& pair) {
  // A readable comparison wins even when it counts 0. The flags are a coarser fallback: a flag
  // adds 1 however many images it stands for.
  if (auto c = compare::StoredImageCounts(pair.ImageCompareJSON)) return c->first + c->second;
  int n = 0;
  if (auto flags = parseMetadataFlags(pair.MetadataFlagsJSON))
    for (const auto& f : *flags) n += f == "shared_image_hash" || f == "similar_image";
  return n;
}

// Pairs equal in all three keys keep the order they came in, so the input order decides full ties.
void rankPairSummaries(std::vector<PairSummaryDTO>& pairs) {
  std::stable_sort(pairs.begin(), pairs.end(), [](const PairSummaryDTO& a, const PairSummaryDTO& b) {
    const int ra = GateLevelRank(a.RiskLevel);
    const int rb = GateLevelRank(b.RiskLevel);
    if (ra != rb) return ra > rb;
    if (a.SegmentCount != b.SegmentCount) return a.SegmentCount > b.SegmentCount;
    return a.FocusKeywordHitCount > b.FocusKeywordHitCount;
  });
}

CompareJobSummaryDTO jobToSummaryDTO(const compare::Job& job, int pairCount) {
  CompareJobSummaryDTO s;
  s.JobID = job.ID;
  s.Status = job.Status;
  s.CreatedAt = timefmt::UnixMillis(job.CreatedAt);
  // A job that has not started or ended leaves these fields unset instead of sending a zero time.
  if (job.StartedAt) s.StartedAt = timefmt::UnixMillis(*job.StartedAt);
  if (job.EndedAt) s.EndedAt = timefmt::UnixMillis(*job.EndedAt);
  s.PairCount = pairCount;
  s.ErrorMsg = job.ErrorMsg;
  return s;
}

}  // namespace tendra::app

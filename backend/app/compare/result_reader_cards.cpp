// One card per project for the home page and the project list, following the
// project's newest analysis that is not a pair rerun, and the card cache
// {"v":7,"summary":...} kept in that job's row.
#include <cmath>
#include <set>

#include "backend/app/compare/compare_result.h"
#include "backend/app/compare/result_reader.h"
#include "backend/base/text.h"
#include "backend/domain/compare/risk_gates.h"
#include "backend/domain/compare/verdict.h"

namespace tendra::app {

namespace {

// Turns the state of a project's job, or the stored overview of a completed one, into a small
// summary, reusing a summary already cached for that job where it still fits.
// cardSummaryForProject is the read path: it picks the job, tries readCard, and otherwise builds a
// card, storing it with writeCard when it is final. persistLatestCardSummary is the write path and
// rebuilds the card without consulting the cached one. Both use cardSummaryFromL2Result, whose
// complete flag says whether the overview was consistent enough for a final card. The risk level
// "pending" marks a card that must be built again on a later read.
const CancelToken kBackground{};

// How far back the card looks past pair reruns for the project's analysis.
constexpr int kCardJobLookback = 200;

// A RerunPairID of spaces alone counts as unset, so such a job is still an ordinary analysis.
bool isRerun(const compare::Job& j) { return !text::TrimSpace(j.Config.RerunPairID).empty(); }

ProjectCardSummaryDTO baseCard(const std::string& projectId, const compare::Job& job, std::string status, int pairs) {
  ProjectCardSummaryDTO c;
  c.ProjectID = projectId;
  c.Status = std::move(status);
  c.LatestJob = jobToSummaryDTO(job, pairs);
  return c;
}

ProjectCardSummaryDTO draftCard(const std::string& projectId) {
  ProjectCardSummaryDTO c;
  c.ProjectID = projectId;
  c.Status = "draft";
  return c;
}

}  // namespace

int GateLevelRank(const std::string& level) { return compare::riskLevelRank(level); }

// The match is exact and case-sensitive. "pending" and the empty string fail it, which is what
// keeps an unfinished card from being served out of the cache.
bool isValidGateLevel(std::string_view level) { return level == "low" || level == "medium" || level == "high"; }

// The status is "completed" because the job itself is done; the level "pending" says that its
// result could not be summarised yet.
ProjectCardSummaryDTO pendingCardSummary(const std::string& projectId, const compare::Job& job, int pairCount) {
  ProjectCardSummaryDTO c = baseCard(projectId, job, "completed", pairCount);
  c.RiskLevel = "pending";
  c.PairCount = pairCount;
  return c;
}

ProjectCardSummaryDTO failedCardSummary(const std::string& projectId, const compare::Job& job) {
  return baseCard(projectId, job, "failed", 0);
}

// For a completed job with no pairs to compare: nothing can raise the risk, so the level is low
// and the pair count is left unset.
ProjectCardSummaryDTO lowCardSummary(const std::string& projectId, const compare::Job& job) {
  ProjectCardSummaryDTO c = baseCard(projectId, job, "completed", 0);
  c.RiskLevel = "low";
  return c;
}

// Builds the card of a completed job from its overview. Any inconsistency yields a pending card
// with *complete false; *complete turns true only on the two paths that return a final card, so
// callers can use it to decide on caching or reporting an error.
ProjectCardSummaryDTO cardSummaryFromL2Result(const std::string& projectId, const compare::Job& job,
                                              const CompareResultDTO& overview, bool* complete) {
  *complete = false;
  const int n = overview.PairCount;
  const std::string_view jobId = text::TrimSpace(overview.JobID);
  // The overview must name this very job, and below this very project; a blank id is refused too,
  // so figures of another job cannot end up on the card.
  if (jobId.empty() || jobId != job.ID) return pendingCardSummary(projectId, job, n);
  const std::string_view pid = text::TrimSpace(overview.ProjectID);
  if (pid.empty() || pid != projectId) return pendingCardSummary(projectId, job, n);
  // No pairs and no cells agree with each other, so this is a finished result and not a missing
  // one.
  if (n == 0 && overview.Matrix.empty()) {
    *complete = true;
    return lowCardSummary(projectId, job);
  }
  // A partial matrix would understate the risk: with a PairCount of 3 and 2 cells, the absent pair
  // might be the worst one.
  if (overview.Matrix.empty() || static_cast<int>(overview.Matrix.size()) != n)
    return pendingCardSummary(projectId, job, n);
  std::string level = "low";
  // Matches the starting level "low": a cell replaces it only with a rank above 1, and on equal
  // ranks the earlier cell's level stays.
  int best = 1;
  double rate = 0;
  int segments = 0;
  for (const auto& cell : overview.Matrix) {
    if (!isValidGateLevel(cell.RiskLevel)) return pendingCardSummary(projectId, job, n);
    if (const int r = GateLevelRank(cell.RiskLevel); r > best) {
      best = r;
      level = cell.RiskLevel;
    }
    // The pair's similarity as the overview shows it, one figure everywhere.
    rate = std::max(rate, compare::SimilarityPercent(cell.Score));
    // Segments add up over the pairs while the rate keeps the highest pair: cells with 40 and 65
    // percent and 2 and 5 segments give a rate of 65 and 7 segments.
    segments += cell.SegmentCount;
  }
  ProjectCardSummaryDTO c = baseCard(projectId, job, "completed", n);
  c.RiskLevel = level;
  c.RepeatRate = rate;
  c.HighSegmentCount = segments;
  c.PairCount = n;
  *complete = true;
  return c;
}

std::string encodeCardSummary(const ProjectCardSummaryDTO& c) {
  Json j = Json::object();
  j["v"] = kCardCacheVersion;
  j["summary"] = ToJson(c);
  return DumpJson(j);
}

// Returns none for anything but a well-formed card of the current version, so callers treat old or
// damaged text like an empty cache and rebuild.
std::optional<ProjectCardSummaryDTO> decodeCardSummary(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto j = ParseJson(text);
  if (!j || !j->is_object()) return std::nullopt;
  int64_t v = 0;
  auto vit = j->find("v");
  // Raising kCardCacheVersion therefore invalidates every stored card at once, without touching
  // the rows.
  if (vit == j->end() || !json::IntegerValue(*vit, v) || v != kCardCacheVersion) return std::nullopt;
  auto s = j->find("summary");
  if (s == j->end()) return std::nullopt;
  auto c = ProjectCardSummaryDTOFromJson(*s);
  if (!c || c->ProjectID.empty()) return std::nullopt;
  return std::move(*c);
}

namespace {

// The project's newest job that is not a pair rerun, or none.
Result<std::optional<compare::Job>> newestAnalysisJob(compare::Repository& repo, const std::string& projectId) {
  // Asks for a single job first, since the newest is often enough; the longer listing is read only
  // when that one is a rerun. Both steps depend on the store listing the newest job first.
  auto jobs = repo.ListJobsByProject(kBackground, projectId, 1);
  if (!jobs) return Fail(jobs.error());
  if (jobs->empty()) return std::optional<compare::Job>{};
  if (!isRerun(jobs->front())) return std::optional<compare::Job>{std::move(jobs->front())};
  jobs = repo.ListJobsByProject(kBackground, projectId, kCardJobLookback);
  if (!jobs) return Fail(jobs.error());
  for (auto& j : *jobs)
    if (!isRerun(j)) return std::optional<compare::Job>{std::move(j)};
  // With nothing but reruns within the lookback, the project counts as having no analysis, which
  // callers show as a draft.
  return std::optional<compare::Job>{};
}

// The pairs a card counts: those without the tender document.
Result<int> workPairCount(compare::Repository& repo, const compare::Job& job) {
  auto n = repo.CountPairsByJob(kBackground, job.ID);
  if (!n) return Fail(n.error());
  // Without a tender document the stored count is already the answer, so the pair rows need not be
  // listed.
  if (job.Config.TenderDocID.empty() || *n == 0) return static_cast<int>(*n);
  auto pairs = repo.ListPairsByJob(kBackground, job.ID);
  if (!pairs) return Fail(pairs.error());
  int count = 0;
  // Adds 1 for a pair in which neither side is the tender document. With tender T and works A and
  // B, the pairs T-A, T-B and A-B count as 1.
  for (const auto& p : *pairs) count += p.DocAID != job.Config.TenderDocID && p.DocBID != job.Config.TenderDocID;
  return count;
}

// Best effort: a failed save is ignored, because the next read can build the card again.
void writeCard(compare::Repository& repo, const std::string& jobId, const ProjectCardSummaryDTO& c) {
  if (jobId.empty()) return;
  (void)repo.SaveCardSummaryCache(kBackground, jobId, encodeCardSummary(c));
}

// A failed load looks the same as no cached card, so a cache problem costs a rebuild and not an
// error.
std::optional<ProjectCardSummaryDTO> readCard(compare::Repository& repo, const std::string& jobId) {
  if (jobId.empty()) return std::nullopt;
  auto text = repo.LoadCardSummaryCache(kBackground, jobId);
  if (!text) return std::nullopt;
  return decodeCardSummary(*text);
}

}  // namespace

// The one error passed on is a failed job listing. Later failures to load, count or decode become
// a pending card, which is not cached.
Result<ProjectCardSummaryDTO> ResultReader::cardSummaryForProject(const std::string& projectId) {
  if (!repo_) return draftCard(projectId);
  auto newest = newestAnalysisJob(*repo_, projectId);
  if (!newest) return WrapFail("list jobs", newest.error());
  if (!*newest) return draftCard(projectId);
  const compare::Job& job = **newest;
  const std::string& st = job.Status;
  if (st == compare::kJobFailed || st == compare::kJobCancelled) {
    // The cached status must fit the job's present status, so a card stored under another state is
    // not shown. A cancelled job shares the "failed" card.
    if (auto c = readCard(*repo_, job.ID); c && c->ProjectID == projectId && c->Status == "failed") return *c;
    ProjectCardSummaryDTO c = failedCardSummary(projectId, job);
    writeCard(*repo_, job.ID, c);
    return c;
  }
  if (st == compare::kJobQueued) return baseCard(projectId, job, "queued", 0);
  if (st == compare::kJobPending || st == compare::kJobRunning) {
    ProjectCardSummaryDTO c = baseCard(projectId, job, "running", 0);
    // Progress is rounded to a whole percent, 41.6 to 42. Queued and running cards are not cached,
    // as their state still changes.
    c.Progress = std::round(job.Progress.Percent);
    return c;
  }
  if (st != compare::kJobCompleted) return draftCard(projectId);

  // The level check turns away the pending cards that persistLatestCardSummary may have stored, so
  // those are rebuilt from the overview here.
  if (auto c = readCard(*repo_, job.ID);
      c && c->ProjectID == projectId && c->Status == "completed" && isValidGateLevel(c->RiskLevel))
    return *c;
  auto raw = repo_->LoadL2ResultCache(kBackground, job.ID);
  // Without a stored overview the pair count decides: some pairs mean the result is still
  // outstanding, none mean a final low card that may be cached.
  if (!raw || raw->empty()) {
    auto n = workPairCount(*repo_, job);
    if (!n) return pendingCardSummary(projectId, job, 0);
    if (*n > 0) return pendingCardSummary(projectId, job, *n);
    ProjectCardSummaryDTO c = lowCardSummary(projectId, job);
    writeCard(*repo_, job.ID, c);
    return c;
  }
  // The cheap probe first: the list never decodes an overview it cannot use.
  if (!l2CacheRawFieldsOKForCard(*raw)) return pendingCardSummary(projectId, job, 0);
  auto overview = decodeL2ResultCache(*raw, job.ID);
  if (!overview) return pendingCardSummary(projectId, job, 0);
  bool complete = false;
  ProjectCardSummaryDTO c = cardSummaryFromL2Result(projectId, job, *overview, &complete);
  // Caching an incomplete card would be pointless, as the level check above refuses it on the next
  // read.
  if (complete) writeCard(*repo_, job.ID, c);
  return c;
}

// Ids are trimmed, and blanks and repeats dropped, so " p1", "p1", "", "p2" gives two cards in
// first-seen order. The result can be shorter than the input; match cards by ProjectID, not by
// position.
std::vector<ProjectCardSummaryDTO> ResultReader::ListProjectCardSummaries(const std::vector<std::string>& ids) {
  std::vector<ProjectCardSummaryDTO> out;
  std::set<std::string> seen;
  for (const auto& raw : ids) {
    const std::string id(text::TrimSpace(raw));
    if (id.empty() || !seen.insert(id).second) continue;
    auto c = cardSummaryForProject(id);
    // A project whose jobs cannot be listed appears as a draft, so one failure does not empty the
    // whole list.
    out.push_back(c ? std::move(*c) : draftCard(id));
  }
  return out;
}

// Without a store, a project id or an analysis that has ended there is nothing to store, and that
// counts as success.
Status ResultReader::persistLatestCardSummary(const std::string& projectIdIn) {
  const std::string projectId(text::TrimSpace(projectIdIn));
  if (!repo_ || projectId.empty()) return Ok();
  auto newest = newestAnalysisJob(*repo_, projectId);
  if (!newest) return Fail(newest.error());
  if (!*newest) return Ok();
  const compare::Job& job = **newest;
  if (job.Status == compare::kJobFailed || job.Status == compare::kJobCancelled) {
    writeCard(*repo_, job.ID, failedCardSummary(projectId, job));
    return Ok();
  }
  if (job.Status != compare::kJobCompleted) return Ok();
  auto overview = resultForCompletedJob(&job);
  // Even when the result cannot be had, a card is written before the error is returned, replacing
  // whatever card the job had.
  if (!overview) {
    auto n = workPairCount(*repo_, job);
    ProjectCardSummaryDTO c = !n ? pendingCardSummary(projectId, job, 0)
                              : *n == 0 ? lowCardSummary(projectId, job)
                                        : pendingCardSummary(projectId, job, *n);
    writeCard(*repo_, job.ID, c);
    return Fail(overview.error());
  }
  bool complete = false;
  ProjectCardSummaryDTO c = cardSummaryFromL2Result(projectId, job, *overview, &complete);
  // Written whether complete or not, unlike on the read path; an incomplete card also returns
  // kErrCardIncomplete to the caller.
  writeCard(*repo_, job.ID, c);
  if (!complete) return Fail(std::string(kErrCardIncomplete));
  return Ok();
}

}  // namespace tendra::app

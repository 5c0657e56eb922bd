// The compare run: document selection, the tender filter and configuration
// hash, preparation, screening, the candidate policy, matching, scoring with the
// tender split, segment records, the cap, images and the one-transaction save.
#include <algorithm>
#include <atomic>
#include <bit>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <cmath>

#include "backend/base/log.h"
#include "backend/base/uuid.h"
#include "backend/domain/compare/left_out.h"
#include "backend/domain/compare/pipeline.h"
#include "backend/domain/compare/policy.h"
#include "backend/domain/compare/span_merge.h"
#include "backend/domain/compare/run_scoring.h"
#include "backend/domain/compare/verdict.h"
#include "backend/domain/image/compare.h"
#include "backend/domain/image/picture_store.h"
#include "backend/domain/image/warmup.h"
#include "backend/domain/similarity/block_parallel.h"
#include "backend/domain/similarity/entity_scan.h"
#include "backend/domain/similarity/repeated_pairs.h"
#include "backend/domain/similarity/screen_match.h"
#include "backend/pkg/memguard/memguard.h"

namespace tendra::compare {

namespace {
std::string fmtCount(std::string_view prefix, int a, int b) {
  return std::string(prefix) + std::to_string(a) + "/" + std::to_string(b);
}
// A document's place among the compared ones: its content digest, then its
// file name, then its id.
std::string DocumentOrderKey(const document::Document& d) {
  std::string key = d.FileHash;
  key += '\x1f';
  key += d.FileName;
  key += '\x1f';
  key += d.ID;
  return key;
}
bool isScreeningMode(const Config& c) { return AnalysisTierPresetForMode(c.AnalysisMode).Mode == kModeScreening; }

bool paragraphExcluded(const normalize::NormalizedDocument* doc, int index) {
  if (!doc || index < 0 || index >= static_cast<int>(doc->Paragraphs.size())) return false;
  const auto& p = doc->Paragraphs[index];
  return p.Excluded || p.ExcludedByTender;
}
}  // namespace

similarity::MatchOptions jobMatchOptions(const Config& c) {
  auto o = c.MatchOptions();
  if (isScreeningMode(c)) {
    o.SkipOrphanSections = true;
    o.MaxCompareParagraphs = 900;
  }
  return o;
}

int matchProgressStep(int candidates) { return candidates <= 60 ? 1 : (candidates + 49) / 50; }

int simHashDistance(const fingerprint::Fingerprint* a, const fingerprint::Fingerprint* b) {
  if (!a || !b) return 0;
  return std::popcount(a->SimHash ^ b->SimHash);
}

double minHashShare(const fingerprint::Fingerprint* a, const fingerprint::Fingerprint* b) {
  if (!a || !b || a->MinHash.empty() || a->MinHash.size() != b->MinHash.size()) return 0;
  size_t eq = 0;
  for (size_t i = 0; i < a->MinHash.size(); ++i) eq += a->MinHash[i] == b->MinHash[i];
  return static_cast<double>(eq) / static_cast<double>(a->MinHash.size());
}

bool isTenderSegment(const normalize::TenderFilter* filter, const similarity::SegmentMatch& m,
                     const normalize::NormalizedDocument* a, const normalize::NormalizedDocument* b) {
  if (!filter) return false;
  return filter->ShouldExcludeSegment(m.TextA, m.TextB, similarity::SharedEntityValueList) ||
         paragraphExcluded(a, m.SegAIndex) || paragraphExcluded(b, m.SegBIndex);
}

ScoredPair scorePairResult(const similarity::PairResult& res, const ScoreInputs& in) {
  ScoredPair out;
  const auto* a = in.normA;
  const auto* b = in.normB;
  std::vector<similarity::SegmentMatch> kept, excluded;
  for (const auto& m : res.Segments) {
    (isTenderSegment(in.filter, m, a, b) ? excluded : kept).push_back(m);
  }
  double evidence = res.Score.EvidenceScore;
  if (in.filter) {
    evidence = similarity::AggregateEvidenceScore(kept, a ? similarity::ParagraphsRuneCount(a->Paragraphs) : 0,
                                                  b ? similarity::ParagraphsRuneCount(b->Paragraphs) : 0)
                   .Score;
  }
  PairRecord& p = out.pair;
  p.ID = NewUuid();
  p.JobID = in.jobId;
  p.DocAID = res.Score.DocAID;
  p.DocBID = res.Score.DocBID;
  p.SimHashDistance = simHashDistance(in.fpA, in.fpB);
  p.MinHashJaccard = minHashShare(in.fpA, in.fpB);
  p.EvidenceScore = evidence;
  p.MetadataRisk = in.risk ? in.risk->Score : 0;
  p.MetadataFlagsJSON = metadata::FlagsJSON(in.risk ? in.risk->Flags : std::vector<std::string>{});
  p.FormatScore = format::ComparePair(in.profileA, in.profileB);
  p.OverallScore = OverallScoreWithConfig(p.MinHashJaccard, evidence, p.MetadataRisk, *in.config);
  p.ExcludedSegmentCount = static_cast<int>(excluded.size());
  p.SegmentsAlgoVersion = std::string(kSegmentsAlgoVersion);
  auto add = [&](bool excl, std::string_view kind, const similarity::SegmentMatch& m) {
    auto r = segmentRecordFromMatch(p.ID, excl, kind, m);
    enrichSegmentRecordSpans(&r, a, b);
    out.segments.push_back(std::move(r));
  };
  for (const auto& m : kept) add(false, m.IsTableRowMatch ? "table_row" : "confirmed", m);
  for (const auto& m : excluded) add(true, "confirmed", m);
  for (const auto& h : res.FingerprintHints) {
    if (isTenderSegment(in.filter, h, a, b)) continue;
    add(false, "fingerprint", h);
  }
  return out;
}

void renumberScoredPair(ScoredPair& scored) {
  scored.pair.ID = NewUuid();
  for (auto& r : scored.segments) {
    r.ID = NewUuid();
    r.PairID = scored.pair.ID;
  }
}

bool sameFileHash(const std::map<std::string, std::string>& hashes, const std::string& a, const std::string& b) {
  auto ha = hashes.find(a);
  auto hb = hashes.find(b);
  return ha != hashes.end() && hb != hashes.end() && !ha->second.empty() && ha->second == hb->second;
}

void assignPairFlags(std::vector<PairRecord>& pairs, const std::vector<SegmentRecord>& capped,
                     const similarity::DocumentMap& docs, const std::map<std::string, std::string>& hashes,
                     const std::vector<std::string>& focusKeywords) {
  // Where each pair's records lie; each pair copies its own, beside the others.
  std::map<std::string, std::vector<size_t>> byPair;
  for (size_t i = 0; i < capped.size(); ++i) byPair[capped[i].PairID].push_back(i);
  auto doc = [&](const std::string& id) -> const normalize::NormalizedDocument* {
    auto it = docs.find(id);
    return it != docs.end() ? it->second.get() : nullptr;
  };
  // Each pair's level is decided on its own facts, so the pairs spread over the processors.
  similarity::SpreadOverProcessors(pairs.size(), [&](size_t k) {
    auto& p = pairs[k];
    std::vector<SegmentRecord> records;
    if (auto it = byPair.find(p.ID); it != byPair.end()) {
      records.reserve(it->second.size());
      for (size_t i : it->second) records.push_back(capped[i]);
    }
    const RiskGates g = PairRiskGates(p, records, doc(p.DocAID), doc(p.DocBID), focusKeywords,
                                      sameFileHash(hashes, p.DocAID, p.DocBID));
    p.Flag = FlagForLevel(g.Overall);
  });
}

void countKeptExclusions(std::vector<PairRecord>& pairs, const std::vector<SegmentRecord>& capped) {
  std::map<std::string, int> aside;
  for (const auto& r : capped)
    if (r.ExcludedByTender) ++aside[r.PairID];
  for (auto& p : pairs) {
    auto it = aside.find(p.ID);
    p.ExcludedSegmentCount = it == aside.end() ? 0 : it->second;
  }
}

void lowerCommonSegments(std::vector<SegmentRecord>& capped, const std::vector<PairRecord>& pairs,
                         const similarity::DocumentMap& norm, const std::vector<document::Document>& bids) {
  JobLines lines;
  std::map<std::string, const normalize::NormalizedDocument*> docs;
  std::vector<std::pair<std::string, const normalize::NormalizedDocument*>> held;
  for (const auto& d : bids) {
    auto it = norm.find(d.ID);
    if (it == norm.end() || !it->second) continue;
    docs[d.ID] = it->second.get();
    held.emplace_back(d.ID, it->second.get());
  }
  lines.AddAll(held);
  LowerCommonSegments(capped, pairs, docs, &lines);
}

namespace {

// Reads the pictures of every file a pair of both known files names, each file
// once and the files spread over the processors, the memory check before each
// read: reading is what the image step costs, and what it holds.
Status readPairPictures(const CancelToken& ctx, const std::vector<PairRecord>& pairs,
                        const std::map<std::string, std::string>& paths, image::PictureStore& pictures) {
  std::vector<std::string> files;
  std::set<std::string> seen;
  for (const auto& p : pairs) {
    auto pa = paths.find(p.DocAID);
    auto pb = paths.find(p.DocBID);
    if (pa == paths.end() || pb == paths.end()) continue;
    for (const std::string* f : {&pa->second, &pb->second})
      if (seen.insert(*f).second) files.push_back(*f);
  }
  std::vector<std::optional<Error>> refused(files.size());
  similarity::SpreadOverProcessors(files.size(), [&](size_t k) {
    if (ctx.stop_requested()) return;
    if (auto s = memguard::CheckAnalysis(); !s) {
      refused[k] = s.error();
      return;
    }
    (void)pictures.Of(files[k]);
  });
  for (auto& r : refused)
    if (r) return Fail(*r);
  return {};
}

}  // namespace

Status Pipeline::Run(const CancelToken& ctx, Job& job) {
  job.Config = job.Config.Snapshot();
  JobScope scope(this, ctx, job.ID);
  const CancelToken jobCtx = scope.token;
  const auto& cancel = scope.cancel;

  Status result = catchRunFailure([&]() -> Status {
    // A row that had already ended was announced by whoever ended it.
    bool closedRow = false;
    if (auto s = beginJob(jobCtx, job, "", true, &closedRow); !s) {
      if (d_.events && !closedRow) d_.events->PublishCompareFailed(job.ID, s.error().Text());
      return s;
    }
    reportProgress(jobCtx, job, "normalize", "准备分析…", 5);
    progressTimer timer{now()};
    Status outcome = catchRunFailure([&]() -> Status {
      if (auto s = memguard::CheckAnalysis(); !s) return s;
      return executeCompare(jobCtx, job, timer, cancel);
    });
    if (outcome && !jobCtx.stop_requested()) return finishJob(jobCtx, job, kJobCompleted, "比对完成");
    const bool cancelled = jobCtx.stop_requested() ? outcome.has_value() || IsCancellation(outcome.error()) ||
                                                         !HasErrorCode(outcome.error(), "[ERR_MEMORY_PRESSURE]")
                                                   : !outcome && IsCancellation(outcome.error());
    if (cancelled) return finishJob(jobCtx, job, kJobCancelled, kMsgJobCancelled);
    return finishJob(jobCtx, job, kJobFailed, outcome.error().Text());
  });
  return result;
}

// What the stages of one compare run hand on to the next.
struct Pipeline::CompareRun {
  std::vector<document::Document> docs;     // the compared documents, tender document left out
  std::map<std::string, std::string> paths;  // file paths by id, the tender document's too
  std::map<std::string, std::string> names;  // file names by id
  std::map<std::string, std::string> orderKeys;  // by id: content digest, file name, id
  PrepMaps maps;
  Result<normalize::TenderFilterPtr> filter;
  std::vector<similarity::PairCandidate> candidates;
  Result<std::vector<similarity::PairResult>> matched;
  TenderExclusionStats stats;
  std::vector<PairRecord> pairs;
  std::vector<SegmentRecord> capped;
};

Status Pipeline::executeCompare(const CancelToken& ctx, Job& job, const progressTimer& timer,
                                const std::shared_ptr<std::stop_source>& cancel) {
  CompareRun run;
  if (auto s = selectCompareDocuments(ctx, job, run); !s) return s;
  if (auto s = prepareDocuments(ctx, job, timer, run); !s) return s;
  if (auto s = screenPairs(ctx, job, timer, run); !s) return s;
  if (auto s = matchCandidates(ctx, job, timer, cancel, run); !s) return s;
  countTenderExclusions(job, run);
  scorePairs(ctx, job, timer, run);
  {
    // The common text of the passages is judged while the pictures are
    // compared: that step mostly waits for its progress rows to be written,
    // and the judging reads neither what it writes nor its pictures.
    auto judge = [&run] { lowerCommonSegments(run.capped, run.pairs, run.maps.norm, run.docs); };
    std::jthread beside;
    try {
      beside = std::jthread(judge);
    } catch (const std::system_error&) {
      judge();  // no thread to be had: judged before the pictures instead
    }
    if (auto s = compareImages(ctx, job, timer, run); !s) return s;
  }
  return saveResults(ctx, job, timer, run);
}

// The documents the run compares, and those it leaves out with their reasons.
Status Pipeline::selectCompareDocuments(const CancelToken& ctx, Job& job, CompareRun& run) {
  Config& cfg = job.Config;
  auto& docs = run.docs;
  auto& paths = run.paths;
  auto& names = run.names;
  auto listed = d_.docs->ListByProject(ctx, job.ProjectID);
  if (!listed) return Fail(listed.error());
  auto parsed = ParsedDocumentsOf(*listed);
  if (!parsed) return Fail(parsed.error());
  docs = std::move(*parsed);
  // The store lists documents by import time, and ids are random: every later
  // stage takes the documents in an order their content fixes instead.
  for (const auto& d : docs) run.orderKeys[d.ID] = DocumentOrderKey(d);
  std::sort(docs.begin(), docs.end(), [&](const document::Document& x, const document::Document& y) {
    return run.orderKeys[x.ID] < run.orderKeys[y.ID];
  });
  if (!cfg.SelectedDocIDs.empty()) {
    std::set<std::string> sel(cfg.SelectedDocIDs.begin(), cfg.SelectedDocIDs.end());
    std::erase_if(docs, [&](const document::Document& d) { return !sel.count(d.ID); });
    if (docs.size() < 2) return Fail("[ERR_INVALID_ARG] 勾选的文档不足 2 份");
  }
  for (const auto& d : docs) paths[d.ID] = d.FilePath;
  if (!cfg.TenderDocID.empty()) {
    std::erase_if(docs, [&](const document::Document& d) { return d.ID == cfg.TenderDocID; });
    if (docs.size() < 2) return Fail("[ERR_INVALID_ARG] 参与比对的文档不足 2 份（已排除排除文档）");
  }
  // The bids that did not parse or were not chosen are named with the job, so
  // that none drops out without a word.
  cfg.LeftOutDocuments = LeftOutDocumentsOf(*listed, cfg.TenderDocID, cfg.SelectedDocIDs);
  for (const auto& d : docs) names[d.ID] = d.FileName;
  if (auto s = memguard::CheckAnalysis(); !s) return s;
  return {};
}

// The job's final tender filter and identity, then every compared document
// normalised, fingerprinted and profiled.
Status Pipeline::prepareDocuments(const CancelToken& ctx, Job& job, const progressTimer& timer, CompareRun& run) {
  Config& cfg = job.Config;
  auto& maps = run.maps;
  auto& filter = run.filter;
  const auto& docs = run.docs;
  normalize::Options prepOptions;
  filter = materializeTenderFilterSnapshot(ctx, job, maps, &prepOptions);
  if (!filter) return Fail(filter.error());
  if (!cfg.TenderDocID.empty() && *filter) reportTimedProgress(ctx, job, timer, "normalize", "招标文件已规范化", 3);

  cfg.NormConfigHash = ComputeNormConfigHash(cfg);
  if (auto s = d_.repo->UpdateJob(ctx, job); !s) {
    log::Error("compare UpdateJob failed (normConfigHash)", {{"jobId", job.ID}, {"err", s.error().Text()}});
    return WrapFail("更新任务配置哈希失败", s.error());
  }

  if (auto s = runDocPrepSeparated(ctx, job, timer, docs, prepOptions, maps); !s) return s;
  if (auto s = memguard::CheckAnalysis(); !s) return s;
  return {};
}

// Screening: the candidate pairs MinHash and the candidate policy leave.
Status Pipeline::screenPairs(const CancelToken& ctx, Job& job, const progressTimer& timer, CompareRun& run) {
  Config& cfg = job.Config;
  const auto& docs = run.docs;
  const auto& maps = run.maps;
  auto& candidates = run.candidates;
  reportTimedProgress(ctx, job, timer, "minhash_screen", "跳过 SimHash 粗筛（试验：只留 MinHash）…", 12);
  reportTimedProgress(ctx, job, timer, "minhash_screen", "MinHash 筛选…", 12);
  fingerprint::FingerprintMap compared;
  for (const auto& d : docs)
    if (auto it = maps.fps.find(d.ID); it != maps.fps.end()) compared[d.ID] = it->second;
  similarity::ScreenOptions screenOpts;
  screenOpts.OnProgress = [&](int done, int total) {
    if (total <= 0) {
      reportTimedProgress(ctx, job, timer, "minhash_screen", "MinHash 筛选 0/0", 20);
      return;
    }
    reportTimedProgress(ctx, job, timer, "minhash_screen", fmtCount("MinHash 筛选 ", done, total),
                        12.0 + 8.0 * done / total);
  };
  auto screened = similarity::MinHashScreen(*d_.similarity, ctx, compared, cfg.MinHashThreshold, {screenOpts});
  reportTimedProgress(ctx, job, timer, "minhash_screen",
                      "MinHash 筛选完成 · " + std::to_string(screened.size()) + " 对", 20);
  reportTimedProgress(ctx, job, timer, "minhash_screen", "整理候选对…", 20);
  candidates = selectNgramCandidates(screened, compared, static_cast<int>(docs.size()), cfg, run.orderKeys);
  reportTimedProgress(ctx, job, timer, "minhash_screen",
                      candidates.empty() ? std::string("粗筛无候选对，已跳过精算")
                                         : "候选文档对 " + std::to_string(candidates.size()),
                      25);
  if (auto s = memguard::CheckAnalysis(); !s) return s;
  return {};
}

// Matching: every candidate pair's passages; a pair whose matching failed is named.
Status Pipeline::matchCandidates(const CancelToken& ctx, Job& job, const progressTimer& timer,
                                 const std::shared_ptr<std::stop_source>& cancel, CompareRun& run) {
  Config& cfg = job.Config;
  const auto& candidates = run.candidates;
  auto& maps = run.maps;
  auto& matched = run.matched;
  const auto& names = run.names;
  auto opts = jobMatchOptions(cfg);
  const int P = static_cast<int>(candidates.size());
  // A stop the callback asked for memory ends the job as memory pressure even
  // when memory has come back by the time matching returns.
  std::atomic<bool> stoppedForMemory{false};
  if (P > 0) {
    reportTimedProgress(ctx, job, timer, "ngram_match", fmtCount("片段精算 ", 0, P), 25);
    const int step = matchProgressStep(P);
    opts.OnPairProgress = [&, step](int done, int total) {
      if (done % step != 0 && done != total) return;
      if (!memguard::CheckAnalysis() && cancel) {
        stoppedForMemory = true;
        cancel->request_stop();
      }
      reportTimedProgress(ctx, job, timer, "ngram_match", fmtCount("片段精算 ", done, total),
                          25.0 + 63.0 * done / std::max(total, 1));
    };
  } else {
    reportTimedProgress(ctx, job, timer, "ngram_match", "片段精算 0/0", 88);
  }
  similarity::EvidenceMatchRun matchRun;
  matched =
      similarity::EvidenceMatch(*d_.similarity, ctx, candidates, maps.norm, &maps.fps, opts, &matchRun, d_.matcher);
  if (ctx.stop_requested()) {
    if (stoppedForMemory) return Fail(memguard::PressureError());
    if (auto s = memguard::CheckAnalysis(); !s) return s;
    return Fail(std::string(kMsgJobCancelled));
  }
  if (!matched) return Fail(matched.error());
  // A pair whose matching failed is left out; the job names it and scores the rest.
  cfg.FailedPairs.clear();
  for (const auto& f : matchRun.Failed) {
    log::Warn("compare pair left out", {{"jobId", job.ID}, {"docA", f.DocA}, {"docB", f.DocB}, {"err", f.Error}});
    auto nameOf = [&](const std::string& id) {
      auto it = names.find(id);
      return it != names.end() ? it->second : id;
    };
    cfg.FailedPairs.push_back({f.DocA, f.DocB, nameOf(f.DocA), nameOf(f.DocB), PreviewText(f.Error, kLeftOutReasonRunes)});
  }
  if (P > 0) reportTimedProgress(ctx, job, timer, "ngram_match", fmtCount("片段精算 ", P, P), 88);
  return {};
}

// The tender exclusion figures over the normalised documents.
void Pipeline::countTenderExclusions(Job& job, CompareRun& run) {
  Config& cfg = job.Config;
  const auto& maps = run.maps;
  const auto& filter = run.filter;
  auto& stats = run.stats;
  const auto& no = cfg.NormalizeOptions;
  stats.Enabled = *filter || cfg.ConfigRefCount >= 1 || !cfg.ExclusionIndexByDoc.empty() ||
                  !no.ExactExcludeTexts.empty() || !no.ExactExcludeHashes.empty() ||
                  !no.TemplateExcludeSubstrings.empty();
  stats.TenderDocID = cfg.TenderDocID;
  stats.ConfigRefCount = cfg.ConfigRefCount;
  stats.TenderParagraphCount = static_cast<int>(no.TenderParagraphs.size());
  if (stats.Enabled) {
    for (const auto& [id, nd] : maps.norm) {
      if (id == cfg.TenderDocID || !nd) continue;
      if (*filter) stats.ExcludedParagraphCount += nd->TenderExcludedCount;
      stats.ConfigTextExcludedCount += nd->ConfigExcludedCount;
      stats.IndexExcludedCount += nd->IndexExcludedCount;
      stats.ExcludedParagraphCountByDoc[id] = normalize::ExcludedParagraphCount(*nd);
    }
    stats.ExcludedParagraphCount += stats.ConfigTextExcludedCount + stats.IndexExcludedCount;
  }
}

// Scoring: each matched pair's record and passages, the tender passages split
// off, then the cap on passages per pair.
void Pipeline::scorePairs(const CancelToken& ctx, Job& job, const progressTimer& timer, CompareRun& run) {
  Config& cfg = job.Config;
  const auto& maps = run.maps;
  const auto& filter = run.filter;
  const auto& matched = run.matched;
  auto& stats = run.stats;
  auto& pairs = run.pairs;
  auto& capped = run.capped;
  reportTimedProgress(ctx, job, timer, "score_aggregate",
                      "汇总雷同结果 " + std::to_string(matched->size()) + " 对", 88);
  auto risks = d_.meta->CompareAll(maps.records);
  auto ptr = [](const auto& m, const std::string& k) -> decltype(&m.begin()->second) {
    auto it = m.find(k);
    return it == m.end() ? nullptr : &it->second;
  };
  std::vector<const similarity::PairResult*> scoredFrom;
  std::vector<ScoreInputs> inputs;
  for (const auto& res : *matched) {
    const auto& A = res.Score.DocAID;
    const auto& B = res.Score.DocBID;
    if (!cfg.TenderDocID.empty() && (A == cfg.TenderDocID || B == cfg.TenderDocID)) continue;
    ScoreInputs in;
    in.jobId = job.ID;
    in.config = &cfg;
    in.filter = filter->get();
    auto na = ptr(maps.norm, A);
    auto nb = ptr(maps.norm, B);
    in.normA = na ? na->get() : nullptr;
    in.normB = nb ? nb->get() : nullptr;
    auto fa = ptr(maps.fps, A);
    auto fb = ptr(maps.fps, B);
    in.fpA = fa ? fa->get() : nullptr;
    in.fpB = fb ? fb->get() : nullptr;
    in.profileA = ptr(maps.profiles, A);
    in.profileB = ptr(maps.profiles, B);
    auto rk = risks.find(metadata::PairKey{A, B});
    in.risk = rk == risks.end() ? nullptr : &rk->second;
    scoredFrom.push_back(&res);
    inputs.push_back(std::move(in));
  }
  // Each pair is scored on its own, so the pairs spread over the processors;
  // the ids are given afterwards.
  // The pairs with the most passages go first, so that none of them is left
  // to run alone at the end; each result keeps its pair's slot.
  std::vector<ScoredPair> scored(inputs.size());
  similarity::SpreadOverProcessorsLargestFirst(
      inputs.size(), [&](size_t k) { return scoredFrom[k]->Segments.size() + scoredFrom[k]->FingerprintHints.size(); },
      [&](size_t k) { scored[k] = scorePairResult(*scoredFrom[k], inputs[k]); });
  // The ids are random, so each pair's are drawn beside the others', and each
  // pair's passages are capped on the same thread: the cap works per pair.
  const int cap = cfg.MaxDiffSegments > 0 ? cfg.MaxDiffSegments : kDefaultSegmentCap;
  std::vector<CappedSegments> kept(scored.size());
  similarity::SpreadOverProcessors(scored.size(), [&](size_t k) {
    renumberScoredPair(scored[k]);
    kept[k] = capSegmentsByPairApart(std::move(scored[k].segments), cap);
  });
  for (auto& s : scored) pairs.push_back(std::move(s.pair));
  // Pairs of equal score are listed in the order they are saved in.
  std::stable_sort(pairs.begin(), pairs.end(), [&](const PairRecord& x, const PairRecord& y) {
    return PairOrderKey(run.orderKeys, x.DocAID, x.DocBID) < PairOrderKey(run.orderKeys, y.DocAID, y.DocBID);
  });
  capped = joinCappedSegments(std::move(kept));
  countKeptExclusions(pairs, capped);
  if (*filter)
    for (const auto& p : pairs) stats.ExcludedSegmentCount += p.ExcludedSegmentCount;
  reportTimedProgress(ctx, job, timer, "score_aggregate", "确认雷同段 " + std::to_string(capped.size()), 90);
}

// Images: each pair's picture comparison (left out by the screening tier).
Status Pipeline::compareImages(const CancelToken& ctx, Job& job, const progressTimer& timer, CompareRun& run) {
  Config& cfg = job.Config;
  const auto& paths = run.paths;
  auto& pairs = run.pairs;
  if (isScreeningMode(cfg)) {
    reportTimedProgress(ctx, job, timer, "image_compare", "快速档跳过图片比对", 94);
  } else {
    const int n = static_cast<int>(pairs.size());
    reportTimedProgress(ctx, job, timer, "image_compare", "图片比对 " + std::to_string(n) + " 对", 92);
    // Each file's pictures are read once for all its pairs, the files spread
    // over the processors before the pairs are compared in order.
    image::PictureStore pictures;
    if (auto s = readPairPictures(ctx, pairs, paths, pictures); !s) return s;
    for (int k = 1; k <= n; ++k) {
      auto& p = pairs[k - 1];
      auto pa = paths.find(p.DocAID);
      auto pb = paths.find(p.DocBID);
      // The stage takes memory only where the store reads a file, and the
      // store's bound keeps what it holds from growing past that: the check
      // walks the whole heap, too dear to run before every pair.
      if (!pictures.HoldsPair(pa == paths.end() ? "" : pa->second, pb == paths.end() ? "" : pb->second)) {
        if (auto s = memguard::CheckAnalysis(); !s) return s;
      }
      if (pa == paths.end() || pb == paths.end()) continue;
      reportTimedProgress(ctx, job, timer, "image_compare", fmtCount("图片比对 ", k, n),
                          92.0 + 4.0 * (k - 1) / std::max(n, 1));
      auto json = pictures.PairSummaryJSON(pa->second, pb->second);
      if (json && !json->empty()) {
        p.ImageCompareJSON = *json;
        image::ScheduleWarmMatchDerivs(pa->second, pb->second, *json);
      }
    }
  }
  return {};
}

// Each pair's level, then the one-transaction save and the job's figures.
Status Pipeline::saveResults(const CancelToken& ctx, Job& job, const progressTimer& timer, CompareRun& run) {
  Config& cfg = job.Config;
  const auto& docs = run.docs;
  const auto& maps = run.maps;
  auto& stats = run.stats;
  auto& pairs = run.pairs;
  auto& capped = run.capped;
  std::map<std::string, std::string> hashes;
  for (const auto& d : docs) hashes[d.ID] = d.FileHash;
  assignPairFlags(pairs, capped, maps.norm, hashes, cfg.NormalizeOptions.FocusKeywords);

  // Nothing from here on reads the documents or the engine's results. They are
  // most of what the run holds, and freeing them took a good part of the time
  // the save takes, so they are freed beside it, and gone when it is done.
  std::optional<std::jthread> release;
  {
    auto spent = [held = std::make_tuple(std::move(run.docs), std::move(run.maps), std::move(run.candidates),
                                         std::move(run.matched))]() mutable { auto gone = std::move(held); };
    try {
      release.emplace(std::move(spent));
    } catch (const std::system_error&) {
      // No thread to be had: they are freed here, as the block ends.
    }
  }

  reportTimedProgress(ctx, job, timer, "persist", "保存分析结果…", 96);
  auto saved = d_.repo->SaveJobResults(ctx, pairs, capped);
  release.reset();
  if (!saved) return saved;
  reportTimedProgress(ctx, job, timer, "persist", "结果已保存", 99);

  if (stats.Enabled) {
    stats.ComparedPairCount = static_cast<int>(pairs.size());
    cfg.TenderExclusion = std::make_shared<TenderExclusionStats>(stats);
  }
  if (stats.Enabled || !cfg.FailedPairs.empty()) {
    if (auto s = d_.repo->UpdateJob(ctx, job); !s)
      log::Error("compare UpdateJob failed (exclusionStats)", {{"jobId", job.ID}, {"err", s.error().Text()}});
  }
  return {};
}

}  // namespace tendra::compare

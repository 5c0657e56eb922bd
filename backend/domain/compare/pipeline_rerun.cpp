// The pair rerun: one stored pair recomputed with its source job's
// configuration and replaced in place.
#include <functional>
#include <set>

#include "backend/base/log.h"
#include "backend/domain/compare/pipeline.h"
#include "backend/domain/compare/policy.h"
#include "backend/domain/compare/run_scoring.h"
#include "backend/domain/similarity/screen_match.h"
#include "backend/pkg/memguard/memguard.h"

namespace tendra::compare {

// executePairRerun has a catchRunFailure of its own, so that an exception there still leads to a
// stored ending; the outer one covers the rest, beginJob and finishJob included. The body uses the
// captured job, which is the same object RunTracked passes in.
Status Pipeline::RerunPair(const CancelToken& ctx, Job& job, const std::string& pairId) {
  return RunTracked(ctx, job, [&](const CancelToken& jobCtx, Job&) {
    return catchRunFailure([&]() -> Status {
      // A refused start returns without finishJob, so a row that a cancel has already closed keeps
      // its ending.
      if (auto s = beginJob(jobCtx, job, "重新比对：准备文档…", false); !s) return s;
      progressTimer timer{now()};
      Status outcome = catchRunFailure([&] { return executePairRerun(jobCtx, job, pairId, timer); });
      // A stop that arrives after the work succeeded still ends the job as cancelled, through the
      // test below. If the completion cannot be stored, outcome becomes that error and the job
      // goes on to a failed or cancelled ending.
      if (outcome && !jobCtx.stop_requested()) {
        outcome = finishJob(jobCtx, job, kJobCompleted, "重新比对完成");
        if (outcome) return outcome;
      }
      if (jobCtx.stop_requested() || (!outcome && rerunErrCancelled(&outcome.error())))
        return finishJob({}, job, kJobCancelled, kMsgJobCancelled);
      // Reached only with a failed outcome, so error() is valid: success has either returned above
      // or, with a stop requested, ended as cancelled.
      return finishJob({}, job, kJobFailed, outcome.error().Text());
    });
  });
}

// The job's bids (every document of its pairs but the tender), with the
// normalized documents of those not in docs added to it.
Result<std::vector<document::Document>> Pipeline::jobBids(
    const CancelToken& ctx, const Job& source, const Config& cfg,
    const std::function<normalize::Options(const document::Document&)>& optionsFor, similarity::DocumentMap& docs) {
  auto pairs = d_.repo->ListPairsByJob(ctx, source.ID);
  if (!pairs) return Fail(pairs.error());
  // The set lists a bid once however many pairs it is in: pairs A-B and A-C give A, B, C.
  std::set<std::string> ids;
  for (const auto& p : *pairs)
    for (const std::string* id : {&p.DocAID, &p.DocBID})
      if (*id != cfg.TenderDocID) ids.insert(*id);
  std::vector<document::Document> out;
  for (const auto& id : ids) {
    auto d = d_.docs->GetByID(ctx, id);
    if (!d || d->Status != document::kStatusParsed) continue;  // a bid gone since holds no line
    // A caller that has already normalised some of the bids passes them in docs, and they are not
    // normalised twice.
    if (!docs.contains(id)) {
      auto n = normalizeOne(ctx, id, false, optionsFor(*d));
      if (!n) return WrapFail("归一化文档失败", n.error());
      docs.emplace(id, n->first);
    }
    out.push_back(*d);
  }
  return out;
}

// The stored pair is not touched before ReplacePairResults, so a failure or a cancel up to that
// point leaves the old result in place.
Status Pipeline::executePairRerun(const CancelToken& ctx, Job& job, const std::string& pairId,
                                  const progressTimer& timer) {
  auto pair = d_.repo->GetPair(ctx, pairId);
  if (!pair) return Fail(pair.error());
  auto source = d_.repo->GetJob(ctx, pair->JobID);
  if (!source) return Fail(source.error());
  // The settings come from the job that produced the pair, not from the rerun's own job, and are
  // changed only on this snapshot.
  Config cfg = source->Config.Snapshot();
  cfg.SelectedDocIDs = {pair->DocAID, pair->DocBID};
  cfg.RerunPairID = pairId;
  auto& no = cfg.NormalizeOptions;
  normalize::TenderFilterPtr filter = no.TenderFilter;
  // The filter is rebuilt from the seed paragraphs kept in the configuration; the tender document
  // itself is not read again.
  if (!filter && !no.TenderParagraphs.empty()) filter = normalize::BuildTenderFilterFromParagraphTexts(no.TenderParagraphs);
  if (filter) {
    auto seeds = filter->SeedParagraphs();
    if (seeds.empty()) return Fail("[ERR_INVALID_ARG] 原任务排除过滤器缺少可序列化种子段落，无法重跑");
    no.TenderParagraphs = seeds;
    no.TenderFilter = filter;
  }
  // Computed after the selection, the rerun id and the filter are in place, because it is taken
  // from cfg as it stands at this point.
  cfg.NormConfigHash = ComputeNormConfigHash(cfg);
  job.Config = cfg.Snapshot();
  (void)d_.repo->UpdateJob(ctx, job);

  auto docA = d_.docs->GetByID(ctx, pair->DocAID);
  if (!docA) return Fail(docA.error());
  auto docB = d_.docs->GetByID(ctx, pair->DocBID);
  if (!docB) return Fail(docB.error());
  if (docA->Status != document::kStatusParsed || docB->Status != document::kStatusParsed)
    return Fail("[ERR_INVALID_ARG] 文档尚未解析完成，无法重新比对");

  reportTimedProgress(ctx, job, timer, "normalize", "重新比对：归一化…", 8);
  if (auto s = memguard::CheckAnalysis(); !s) return s;
  // Each side is normalised as the run prepared it: its own label and the
  // paragraphs the user excluded by hand.
  auto optionsFor = [&](const document::Document& d) {
    normalize::Options o = normalize::Options(no);
    o.DocLabel = d.FileName;
    if (auto it = cfg.ExclusionIndexByDoc.find(d.ID); it != cfg.ExclusionIndexByDoc.end() && !it->second.empty())
      o.ExcludeParaIndexes = it->second;
    return o;
  };
  auto na = normalizeOne(ctx, docA->ID, false, optionsFor(*docA));
  if (!na) return WrapFail("归一化文档 A 失败", na.error());
  auto nb = normalizeOne(ctx, docB->ID, false, optionsFor(*docB));
  if (!nb) return WrapFail("归一化文档 B 失败", nb.error());

  reportTimedProgress(ctx, job, timer, "fingerprint", "重新比对：指纹…", 25);
  auto fa = d_.fpService->Compute(ctx, na->first.get());
  if (!fa) return WrapFail("计算指纹失败", fa.error());
  auto fb = d_.fpService->Compute(ctx, nb->first.get());
  if (!fb) return WrapFail("计算指纹失败", fb.error());
  auto profA = format::ExtractFromParsed(docA->ID, na->second.get());
  auto profB = format::ExtractFromParsed(docB->ID, nb->second.get());

  reportTimedProgress(ctx, job, timer, "ngram_match", "重新比对：片段精算…", 40);
  auto opts = jobMatchOptions(cfg);
  // Matching covers 40 to 85 percent: 1 of 3 done reports 55. The max keeps a total of 0 from
  // dividing by zero.
  opts.OnPairProgress = [&](int done, int total) {
    reportTimedProgress(ctx, job, timer, "ngram_match",
                        "重新比对：精算 " + std::to_string(done) + "/" + std::to_string(total),
                        40.0 + 45.0 * done / std::max(total, 1));
  };
  similarity::DocumentMap docs{{docA->ID, na->first}, {docB->ID, nb->first}};
  fingerprint::FingerprintMap fps{{docA->ID, *fa}, {docB->ID, *fb}};
  similarity::EvidenceMatchRun matchRun;
  auto matched = similarity::EvidenceMatch(*d_.similarity, ctx, {{docA->ID, docB->ID, 0}}, docs, &fps, opts,
                                           &matchRun, d_.matcher);
  // Checked before the result, so that a cancel is reported as one whatever the matcher returned.
  if (ctx.stop_requested()) return Fail(std::string(kMsgJobCancelled));
  if (!matched) return Fail(matched.error());
  // The one pair is the whole rerun: its failure is the rerun's.
  if (!matchRun.Failed.empty()) return Fail(std::string(kErrInternalPrefix) + matchRun.Failed.front().Error);
  if (matched->empty()) return Fail("[ERR_INTERNAL] 重新比对未产出结果");

  reportTimedProgress(ctx, job, timer, "score_aggregate", "重新比对：汇总雷同…", 90);
  const auto& res = matched->front();
  // The result is not assumed to keep the A-B order asked for. The normalised documents,
  // fingerprints and profiles below must follow the order in res.Score, or one side's data would
  // be scored as the other's.
  const bool aFirst = res.Score.DocAID == docA->ID;
  // The stored metadata risk stands: metadata does not change with a rerun.
  metadata::Risk risk;
  risk.DocAID = res.Score.DocAID;
  risk.DocBID = res.Score.DocBID;
  risk.Score = pair->MetadataRisk;
  risk.Flags = metadata::ParseFlagsJSON(pair->MetadataFlagsJSON);
  ScoreInputs in;
  in.jobId = pair->JobID;
  in.config = &cfg;
  in.filter = filter.get();
  in.normA = (aFirst ? na : nb)->first.get();
  in.normB = (aFirst ? nb : na)->first.get();
  in.fpA = (aFirst ? *fa : *fb).get();
  in.fpB = (aFirst ? *fb : *fa).get();
  in.profileA = aFirst ? &profA : &profB;
  in.profileB = aFirst ? &profB : &profA;
  in.risk = &risk;
  auto scored = scorePairResult(res, in);
  // Starts from the stored record, so the pair keeps its id and the fields not set below; the new
  // segments are tied to that same id.
  PairRecord record = *pair;
  for (auto& s : scored.segments) s.PairID = pair->ID;
  auto capped = capSegmentsByPair(scored.segments, cfg.MaxDiffSegments > 0 ? cfg.MaxDiffSegments : kDefaultSegmentCap);
  record.OverallScore = scored.pair.OverallScore;
  record.SimHashDistance = scored.pair.SimHashDistance;
  record.MinHashJaccard = scored.pair.MinHashJaccard;
  record.EvidenceScore = scored.pair.EvidenceScore;
  record.MetadataRisk = scored.pair.MetadataRisk;
  record.FormatScore = scored.pair.FormatScore;
  record.MetadataFlagsJSON = scored.pair.MetadataFlagsJSON;
  record.ExcludedSegmentCount = scored.pair.ExcludedSegmentCount;
  record.SegmentsAlgoVersion = std::string(kSegmentsAlgoVersion);
  // The level is decided as the run decides it, on the kept records, the
  // lines of the job's other bids and the pair's stored picture comparison.
  std::vector<PairRecord> decided{record};
  // Counted again on the capped segments, because the count from scorePairResult was made before
  // the cap. The one-element list stands in for a run's list of pairs.
  countKeptExclusions(decided, capped);
  record.ExcludedSegmentCount = decided.front().ExcludedSegmentCount;
  // Adds the job's other bids to docs, which lowerCommonSegments and assignPairFlags are both
  // given, so it has to come before them.
  auto bids = jobBids(ctx, *source, cfg, optionsFor, docs);
  if (!bids) return Fail(bids.error());
  lowerCommonSegments(capped, decided, docs, *bids);
  assignPairFlags(decided, capped, docs, {{docA->ID, docA->FileHash}, {docB->ID, docB->FileHash}},
                  cfg.NormalizeOptions.FocusKeywords);
  // Of what the calls above may have set on the decided copy since the count was taken, only the
  // flag goes into the record that is saved.
  record.Flag = decided.front().Flag;

  reportTimedProgress(ctx, job, timer, "persist", "重新比对：保存结果…", 96);
  if (auto s = d_.repo->ReplacePairResults(ctx, &record, capped); !s) return s;
  // A failure on either cache of the source job is only logged, because the new pair is already
  // stored and the rerun has done its work.
  if (auto s = d_.repo->SaveL2ResultCache(ctx, source->ID, ""); !s)
    log::Warn("clear L2 cache after pair rerun", {{"jobId", source->ID}, {"err", s.error().Text()}});
  if (auto s = d_.repo->SaveCardSummaryCache(ctx, source->ID, ""); !s)
    log::Warn("clear card summary after pair rerun", {{"jobId", source->ID}, {"err", s.error().Text()}});
  reportTimedProgress(ctx, job, timer, "persist", "重新比对完成 · " + std::to_string(capped.size()) + " 段", 99);
  return {};
}

}  // namespace tendra::compare

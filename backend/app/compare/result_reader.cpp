// The risk overview of a finished analysis: built once from the job's stored
// pairs, the visible counts and the focus-keyword, image, metadata and format
// evidence, then kept in the job's row as {"v":10,"result":...}. Each pair's
// level is decided from its stored records as the job decided its flag. The
// documents and pairs the analysis left out come with the job's configuration.
#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "backend/app/compare/compare_result.h"
#include "backend/app/compare/result_reader.h"
#include "backend/base/text.h"
#include "backend/base/timefmt.h"
#include "backend/domain/compare/risk_gates.h"
#include "backend/domain/compare/verdict.h"
#include "backend/domain/format/detail.h"
#include "backend/domain/format/profile.h"
#include "backend/domain/image/compare.h"
#include "backend/domain/similarity/block_parallel.h"
#include "backend/domain/similarity/focus_keywords.h"
#include "backend/domain/similarity/repeated_pairs.h"
#include "backend/pkg/memguard/memguard.h"

namespace tendra::app {

namespace {

// Result reads run under this: nothing cancels it.
const CancelToken kBackground{};

constexpr size_t kTopPairLimit = 200;

}  // namespace

// ---- the service ------------------------------------------------------------------------

ResultReader::ResultReader(const CompareServiceDeps& deps, const ComparePreparation& prep, CompareWorkspace& workspace)
    : prep_(prep),
      workspace_(workspace),
      repo_(deps.repo),
      docs_(deps.docs),
      projects_(deps.projects),
      metaRepo_(deps.metaRepo),
      importer_(deps.importer),
      normCache_(deps.normCache) {}

Result<CompareResultDTO> ResultReader::GetLatestResult(const std::string& projectId) {
  if (!repo_) return Fail(std::string(compare::kErrNoResult));
  auto job = repo_->GetLatestCompletedJob(kBackground, projectId);
  if (!job) return Fail(job.error());
  return resultForCompletedJob(&*job);
}

Result<CompareResultDTO> ResultReader::GetResultByJob(const std::string& jobId) {
  if (!repo_) return Fail(std::string(compare::kErrNoResult));
  auto job = repo_->GetJob(kBackground, jobId);
  if (!job) return Fail(job.error());
  if (job->Status != compare::kJobCompleted) return Fail("[ERR_NOT_FOUND] 任务尚未完成");
  return resultForCompletedJob(&*job);
}

Result<std::vector<CompareJobSummaryDTO>> ResultReader::ListCompareJobs(const std::string& projectId, int limit) {
  if (projectId.empty()) return Fail(std::string(kErrProjectIDRequired));
  if (!repo_) return std::vector<CompareJobSummaryDTO>{};
  // The limit reaches the store only as a bound value.
  auto jobs = repo_->ListJobsByProject(kBackground, projectId, limit);
  if (!jobs) return Fail(jobs.error());
  std::vector<CompareJobSummaryDTO> out;
  out.reserve(jobs->size());
  for (const auto& j : *jobs) {
    int pairs = 0;
    if (j.Status == compare::kJobCompleted)
      if (auto n = repo_->CountPairsByJob(kBackground, j.ID)) pairs = static_cast<int>(*n);
    out.push_back(jobToSummaryDTO(j, pairs));
  }
  return out;
}

// ---- a pair's rerun hint ----------------------------------------------------------------

std::string ResultReader::GetSegmentsAlgoVersion() const { return GetSegmentsAlgoVersionText(); }

Result<PairRerunHintDTO> ResultReader::GetPairRerunHint(const std::string& pairIdIn) {
  const std::string pairId(text::TrimSpace(pairIdIn));
  if (pairId.empty()) return Fail(std::string(kErrRerunPairIDRequired));
  if (!repo_) return Fail(std::string(compare::kErrPairNotFound));
  auto pair = repo_->GetPair(kBackground, pairId);
  if (!pair) return Fail(pair.error());
  const std::string current = GetSegmentsAlgoVersionText();
  return PairRerunHintDTO{pair->ID, pair->SegmentsAlgoVersion, current, pair->SegmentsAlgoVersion != current};
}

Result<CompareResultDTO> ResultReader::resultForCompletedJob(const compare::Job* job) {
  if (job == nullptr || job->ID.empty()) return Fail(std::string(compare::kErrNoResult));
  if (auto cached = readL2ResultCache(job->ID)) return markRemovedDocuments(std::move(*cached));
  std::lock_guard lock(buildMu_);
  if (auto cached = readL2ResultCache(job->ID)) return markRemovedDocuments(std::move(*cached));
  auto built = buildResult(*job);
  if (!built) return Fail(built.error());
  writeL2ResultCache(job->ID, *built);
  return markRemovedDocuments(std::move(*built));
}

CompareResultDTO ResultReader::markRemovedDocuments(CompareResultDTO r) const {
  if (!docs_) return r;
  // A document can be removed after the overview was cached, so this is asked
  // each time the overview is served.
  std::set<std::string> removed;
  std::map<std::string, bool> known;  // id -> still there
  std::set<std::string> pairsHit;
  for (const auto& cell : r.Matrix) {
    for (const std::string* id : {&cell.DocAID, &cell.DocBID}) {
      auto [it, fresh] = known.try_emplace(*id, true);
      if (fresh) {
        auto d = docs_->GetByID(kBackground, *id);
        it->second = d || !d.error().Text().starts_with(document::kErrDocumentNotFound);
      }
      if (it->second) continue;
      removed.insert(*id);
      pairsHit.insert(cell.PairID);
    }
  }
  for (auto& p : r.TopPairs) p.DocRemoved = pairsHit.contains(p.PairID);
  r.RemovedDocIDs.assign(removed.begin(), removed.end());
  return r;
}

std::optional<CompareResultDTO> ResultReader::readL2ResultCache(const std::string& jobId) {
  if (!repo_) return std::nullopt;
  auto text = repo_->LoadL2ResultCache(kBackground, jobId);
  if (!text) return std::nullopt;
  return decodeL2ResultCache(*text, jobId);
}

void ResultReader::writeL2ResultCache(const std::string& jobId, const CompareResultDTO& r) {
  if (!repo_) return;
  (void)repo_->SaveL2ResultCache(kBackground, jobId, encodeL2ResultCache(r));
}

std::pair<int, int> ResultReader::resolveImageCountsForPair(CancelToken ctx, const document::Document* a,
                                                              const document::Document* b,
                                                              const compare::PairRecord& pair) {
  const auto stored = imageCountsForPair(pair);
  if (stored.first + stored.second > 0 || !pair.ImageCompareJSON.empty()) return stored;
  if (a == nullptr || b == nullptr || a->FilePath.empty() || b->FilePath.empty()) return {0, 0};
  // Nothing stored yet: compare the two files now and keep the summary with the pair.
  auto summary = image::ComparePairSummaryJSON(a->FilePath, b->FilePath);
  if (!summary || summary->empty()) return {0, 0};
  if (repo_) (void)repo_->UpdatePairImageCompare(ctx, pair.ID, *summary);
  return compare::StoredImageCounts(*summary).value_or(std::pair{0, 0});
}

// What one overview build reads of each document, each read at most once: the
// normalized and parsed forms, the format profile, the metadata records and
// the stored document. A load that fails is tried again at its next use.
class OverviewSources {
 public:
  OverviewSources(CancelToken ctx, const ComparePreparation& prep, const normalize::Options& options,
                  document::Importer* importer, metadata::Repository* metaRepo)
      : ctx_(ctx), prep_(prep), options_(options), importer_(importer), metaRepo_(metaRepo) {}

  // Every document's normalized form, and where a pair has a format score its
  // parsed form and format profile, read side by side before the pairs look
  // them up.
  void warm(const std::vector<compare::PairRecord>& pairs) {
    std::vector<std::string> ids;
    std::set<std::string> formatIds;
    for (const auto& p : pairs)
      for (const auto* id : {&p.DocAID, &p.DocBID}) {
        ids.push_back(*id);
        if (p.FormatScore > 0) formatIds.insert(*id);
      }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    struct Warmed {
      normalize::NormalizedDocumentPtr norm;
      parse::ParsedDocumentPtr parsed;
      std::optional<format::Profile> profile;
    };
    std::vector<Warmed> loads(ids.size());
    similarity::SpreadOverProcessors(ids.size(), [&](size_t k) {
      if (auto n = prep_.loadNormalized(ctx_, ids[k], options_); n && *n) loads[k].norm = *n;
      if (!formatIds.contains(ids[k]) || !importer_) return;
      if (auto p = importer_->EnsureParsed(ctx_, ids[k]); p && *p) {
        loads[k].parsed = *p;
        loads[k].profile = format::ExtractFromParsed(ids[k], p->get());
      }
    });
    std::lock_guard lock(mu_);
    for (size_t k = 0; k < ids.size(); ++k) {
      if (loads[k].norm) norm_.emplace(ids[k], std::move(loads[k].norm));
      if (loads[k].parsed) parsed_.emplace(ids[k], std::move(loads[k].parsed));
      if (loads[k].profile) profiles_.emplace(ids[k], std::move(*loads[k].profile));
    }
  }

  // The stored documents of every pair.
  void findDocuments(const std::vector<compare::PairRecord>& pairs, document::Repository* docs) {
    for (const auto& p : pairs)
      for (const auto* id : {&p.DocAID, &p.DocBID}) {
        if (found_.contains(*id) || docs == nullptr) continue;
        if (auto d = docs->GetByID(ctx_, *id)) found_.emplace(*id, std::move(*d));
      }
  }

  // The lookups below may run on several threads at once: each reads what is
  // missing outside the lock and keeps the first one read.
  const normalize::NormalizedDocument* normalized(const std::string& id) {
    if (auto* known = find(norm_, id)) return known->get();
    auto n = prep_.loadNormalized(ctx_, id, options_);
    if (!n || !*n) return nullptr;
    return keep(norm_, id, std::move(*n)).get();
  }
  const parse::ParsedDocument* parsed(const std::string& id) {
    if (auto* known = find(parsed_, id)) return known->get();
    if (!importer_) return nullptr;
    auto p = importer_->EnsureParsed(ctx_, id);
    if (!p || !*p) return nullptr;
    return keep(parsed_, id, std::move(*p)).get();
  }
  std::vector<metadata::Record> records(const std::string& id) {
    if (auto* known = find(records_, id)) return *known;
    if (!metaRepo_) return {};
    auto r = metaRepo_->ListByDocID(ctx_, id);
    if (!r) return {};
    return keep(records_, id, std::move(*r));
  }
  // A document's profile is the same for all its pairs.
  const format::Profile& profileOf(const std::string& id, const parse::ParsedDocument* doc) {
    if (auto* known = find(profiles_, id)) return *known;
    return keep(profiles_, id, format::ExtractFromParsed(id, doc));
  }
  const document::Document* docOf(const std::string& id) const {
    auto it = found_.find(id);
    return it != found_.end() ? &it->second : nullptr;
  }

 private:
  // A map's entries stay where they are as others are added.
  template <class V>
  const V* find(const std::map<std::string, V>& m, const std::string& id) {
    std::lock_guard lock(mu_);
    auto it = m.find(id);
    return it != m.end() ? &it->second : nullptr;
  }
  template <class V>
  const V& keep(std::map<std::string, V>& m, const std::string& id, V v) {
    std::lock_guard lock(mu_);
    return m.try_emplace(id, std::move(v)).first->second;
  }

  std::mutex mu_;
  CancelToken ctx_;
  const ComparePreparation& prep_;
  const normalize::Options& options_;
  document::Importer* importer_;
  metadata::Repository* metaRepo_;
  std::map<std::string, normalize::NormalizedDocumentPtr> norm_;
  std::map<std::string, parse::ParsedDocumentPtr> parsed_;
  std::map<std::string, std::vector<metadata::Record>> records_;
  std::map<std::string, format::Profile> profiles_;
  std::map<std::string, document::Document> found_;
};

// What the overview says of one pair, before it is laid out as a matrix cell
// and a pair summary.
struct PairFindings {
  const document::Document* docA = nullptr;
  const document::Document* docB = nullptr;
  bool sameFile = false;
  std::optional<std::vector<std::string>> metadataFlags;
  int imageExact = 0;
  int imageSimilar = 0;
  int imageHits = 0;
  int content = 0;
  int fingerprint = 0;
  int focus = 0;
  int formatEvidence = 0;
  int metadataSame = 0;
  DimensionScoresDTO dimensions;
  compare::RiskGates gates;
  std::string flag;
};

namespace {

int countOf(const std::map<std::string, int>& m, const std::string& id) {
  auto it = m.find(id);
  return it != m.end() ? it->second : 0;
}

// The focus keywords of a job's overview: its own, which decided its stored
// flags; a job that carries none reads the project's.
std::vector<std::string> overviewKeywords(CancelToken ctx, const compare::Job& job, project::Manager* projects,
                                          const ComparePreparation& prep) {
  std::vector<std::string> keywords =
      similarity::NormalizeFocusKeywords(job.Config.NormalizeOptions.FocusKeywords).Kept;
  if (keywords.empty() && projects != nullptr)
    if (auto p = projects->Get(ctx, job.ProjectID))
      keywords = similarity::NormalizeFocusKeywords(prep.effectiveProjectSettings(p->Settings).FocusKeywords).Kept;
  return keywords;
}

}  // namespace

Result<PairFindings> ResultReader::pairFindings(const compare::PairRecord& p, std::pair<int, int> images,
                                                OverviewSources& sources, const VisibleCounts& counts,
                                                const std::map<std::string, int>& focusHits, bool keywordsEnabled,
                                                const Result<compare::EvidenceTally>& tally) {
  PairFindings f;
  f.docA = sources.docOf(p.DocAID);
  f.docB = sources.docOf(p.DocBID);
  f.sameFile = f.docA != nullptr && f.docB != nullptr && !f.docA->FileHash.empty() && f.docA->FileHash == f.docB->FileHash;
  f.metadataFlags = parseMetadataFlags(p.MetadataFlagsJSON);
  std::tie(f.imageExact, f.imageSimilar) = images;
  f.imageHits = f.imageExact + f.imageSimilar;
  if (f.imageHits == 0) f.imageHits = imageHitCountForPair(p);
  f.content = countOf(counts.content, p.ID);
  f.fingerprint = countOf(counts.fingerprint, p.ID);
  f.focus = countOf(focusHits, p.ID);

  if (p.FormatScore > 0) {
    const auto* pa = sources.parsed(p.DocAID);
    const auto* pb = sources.parsed(p.DocBID);
    if (pa == nullptr || pb == nullptr) {
      f.formatEvidence = 1;
    } else {
      const format::Profile& fa = sources.profileOf(p.DocAID, pa);
      const format::Profile& fb = sources.profileOf(p.DocBID, pb);
      f.formatEvidence = formatEvidenceCountFromDetail(format::ComparePairDetail(&fa, &fb));
    }
  }
  f.metadataSame = countMetadataSameFields(sources.records(p.DocAID), sources.records(p.DocBID));

  const compare::RiskDimensionScores dims = compare::DimensionScoresFromInput(
      {.MetadataRisk = p.MetadataRisk, .FormatScore = p.FormatScore, .EvidenceScore = p.EvidenceScore,
       .MinHashJaccard = p.MinHashJaccard, .FocusKeywordHitCount = f.focus, .ImageExactCount = f.imageExact,
       .ImageSimilarCount = f.imageSimilar, .ImageHitCount = f.imageHits});
  f.dimensions = {dims.KeyInfo, dims.Metadata, dims.Format, dims.Image, dims.Content, dims.Fingerprint};
  // The level counts the pair's copied evidence among its stored records,
  // as the job did when it stored the pair's flag.
  if (!tally) return Fail(tally.error());
  f.gates = compare::RiskGatesFromInput(compare::GateInputForPair(
      p, *tally,
      {.KeywordsEnabled = keywordsEnabled, .FocusKeywordHitCount = f.focus, .SameFile = f.sameFile,
       .ImageExactCount = f.imageExact, .ImageSimilarCount = f.imageSimilar}));
  f.flag = compare::FlagForLevel(f.gates.Overall);
  return f;
}

namespace {

MatrixCellDTO matrixCellOf(const compare::PairRecord& p, const PairFindings& f) {
  MatrixCellDTO cell;
  cell.PairID = p.ID;
  cell.DocAID = p.DocAID;
  cell.DocBID = p.DocBID;
  cell.Score = p.OverallScore;
  cell.RiskLevel = f.gates.Overall;
  cell.EvidenceScore = p.EvidenceScore;
  cell.MinHashJaccard = p.MinHashJaccard;
  cell.MetadataRisk = p.MetadataRisk;
  cell.FormatScore = p.FormatScore;
  cell.ImageHitCount = f.imageHits;
  cell.ImageExactCount = f.imageExact;
  cell.ImageSimilarCount = f.imageSimilar;
  cell.SegmentCount = f.content;
  cell.FocusKeywordHitCount = f.focus;
  cell.SameFile = f.sameFile;
  cell.RiskTriggers = f.gates.Triggers;
  cell.FingerprintHintCount = f.fingerprint;
  cell.DimensionScores = f.dimensions;
  cell.Flag = f.flag;
  return cell;
}

PairSummaryDTO pairSummaryOf(const compare::PairRecord& p, PairFindings f,
                             const normalize::NormalizedDocument* na, const normalize::NormalizedDocument* nb) {
  PairSummaryDTO s;
  s.PairID = p.ID;
  s.DocAName = f.docA != nullptr ? f.docA->FileName : p.DocAID;
  s.DocBName = f.docB != nullptr ? f.docB->FileName : p.DocBID;
  s.OverallScore = p.OverallScore;
  s.RiskLevel = f.gates.Overall;
  s.Flag = f.flag;
  s.Scores = {p.OverallScore, p.SimHashDistance, p.MinHashJaccard, p.EvidenceScore, p.MetadataRisk, p.FormatScore, f.flag};
  s.DimensionScores = f.dimensions;
  s.SegmentCount = f.content;
  s.FocusKeywordHitCount = f.focus;
  s.ImageExactCount = f.imageExact;
  s.ImageSimilarCount = f.imageSimilar;
  s.FingerprintHintCount = f.fingerprint;
  s.ExcludedSegmentCount = p.ExcludedSegmentCount;
  s.MetadataFlags = std::move(f.metadataFlags);
  s.MetadataSameCount = f.metadataSame;
  s.FormatEvidenceCount = f.formatEvidence;
  s.SameFile = f.sameFile;
  s.RiskTriggers = std::move(f.gates.Triggers);
  if (na != nullptr) {
    s.StructureCapabilityA = na->StructureCapability;
    s.StructureNoteA = na->StructureNote;
  }
  if (nb != nullptr) {
    s.StructureCapabilityB = nb->StructureCapability;
    s.StructureNoteB = nb->StructureNote;
  }
  return s;
}

// How many documents the analysis was to compare, the documents and pairs it
// left out, and what the tender document took out of the pairs.
void fillSelectionAndExclusions(CompareResultDTO& out, const compare::Config& cfg,
                                const std::vector<compare::PairRecord>& pairs) {
  if (!cfg.SelectedDocIDs.empty()) {
    out.SelectedDocCount = static_cast<int>(cfg.SelectedDocIDs.size());
    if (!cfg.TenderDocID.empty() &&
        std::find(cfg.SelectedDocIDs.begin(), cfg.SelectedDocIDs.end(), cfg.TenderDocID) != cfg.SelectedDocIDs.end())
      --out.SelectedDocCount;
  } else {
    out.SelectedDocCount = static_cast<int>(out.Documents.size());
  }

  out.LeftOutDocuments = cfg.LeftOutDocuments;
  out.FailedPairs = cfg.FailedPairs;

  if (cfg.TenderExclusion && cfg.TenderExclusion->Enabled) {
    const compare::TenderExclusionStats& t = *cfg.TenderExclusion;
    TenderExclusionStatsDTO te{t.Enabled, t.TenderDocID, t.TenderParagraphCount, t.ExcludedParagraphCount,
                               t.ExcludedSegmentCount, 0, t.ConfigRefCount, t.ConfigTextExcludedCount,
                               t.IndexExcludedCount, t.ComparedPairCount};
    for (const auto& p : pairs) te.AffectedPairCount += p.ExcludedSegmentCount > 0;
    out.TenderExclusion = te;
  }
}

// Each counted pair's evidence tally, from the content segments the visible
// counts list: prepared once the overview's documents are read (each
// document's comparable runes counted once for all its pairs), then one pair
// at a time on whichever thread counts it.
class EvidenceTallies {
 public:
  EvidenceTallies(const std::vector<compare::PairRecord>& pairs,
                  std::function<bool(const compare::PairRecord&)> counted)
      : pairs_(pairs), counted_(std::move(counted)), sides_(pairs.size()), tallies_(pairs.size()) {}

  // On one thread, with the sources read.
  void prepare(OverviewSources& sources) {
    for (size_t k = 0; k < pairs_.size(); ++k) {
      if (!counted_(pairs_[k])) continue;
      sides_[k] = {sources.normalized(pairs_[k].DocAID), sources.normalized(pairs_[k].DocBID)};
      if (sides_[k].a == nullptr || sides_[k].b == nullptr) continue;
      runes_.emplace(sides_[k].a, 0);
      runes_.emplace(sides_[k].b, 0);
    }
    std::vector<std::map<const normalize::NormalizedDocument*, int>::iterator> docs;
    for (auto it = runes_.begin(); it != runes_.end(); ++it) docs.push_back(it);
    similarity::SpreadOverProcessors(docs.size(), [&](size_t i) {
      docs[i]->second = similarity::ParagraphsRuneCount(docs[i]->first->Paragraphs);
    });
  }
  // Any thread; each pair once.
  void tally(size_t k, const std::vector<compare::SegmentRecord>& content) {
    if (!counted_(pairs_[k])) return;
    const Sides& s = sides_[k];
    tallies_[k] = compare::TallyEvidence(content, s.a, s.b, runesOf(s.a), runesOf(s.b));
  }
  // The tally of a counted pair that was tallied.
  const compare::EvidenceTally& of(size_t k) const { return *tallies_[k]; }

 private:
  struct Sides {
    const normalize::NormalizedDocument* a = nullptr;
    const normalize::NormalizedDocument* b = nullptr;
  };
  int runesOf(const normalize::NormalizedDocument* d) const {
    auto it = runes_.find(d);
    return it != runes_.end() ? it->second : 0;
  }
  const std::vector<compare::PairRecord>& pairs_;
  std::function<bool(const compare::PairRecord&)> counted_;
  std::vector<Sides> sides_;
  std::map<const normalize::NormalizedDocument*, int> runes_;
  std::vector<std::optional<compare::EvidenceTally>> tallies_;
};

}  // namespace

Result<CompareResultDTO> ResultReader::buildResult(const compare::Job& job) {
  const CancelToken ctx = kBackground;
  if (!repo_) return Fail(std::string(compare::kErrNoResult));
  auto listed = repo_->ListPairsByJob(ctx, job.ID);
  if (!listed) return Fail(listed.error());
  const std::vector<compare::PairRecord>& pairs = *listed;
  const compare::Config& cfg = job.Config;

  const std::vector<std::string> keywords = overviewKeywords(ctx, job, projects_.get(), prep_);
  OverviewSources sources(ctx, prep_, cfg.NormalizeOptions, importer_.get(), metaRepo_.get());
  auto counted = [&](const compare::PairRecord& p) {
    return cfg.TenderDocID.empty() || (p.DocAID != cfg.TenderDocID && p.DocBID != cfg.TenderDocID);
  };
  // The sources are read while the visible counts list the segments and load
  // their documents: both wait on the store and on loading documents, a few
  // at a time each, and together they keep the processors busy (under memory
  // pressure one after the other). The levels' tallies take the segments the
  // counts list, so each pair's segments are read from the store once.
  const bool apart = memguard::ShouldSerialize();
  std::future<void> warming;
  if (!apart) warming = std::async(std::launch::async, [&] { sources.warm(pairs); });
  EvidenceTallies tallies(pairs, counted);
  WithListedSegments with;
  with.ready = [&] {
    if (warming.valid()) warming.get();
    else sources.warm(pairs);
    tallies.prepare(sources);
  };
  with.pair = [&](size_t k, const std::vector<compare::SegmentRecord>& content) { tallies.tally(k, content); };
  auto counts = pairVisibleCountsFromWorkspace(ctx, job, pairs, with);
  if (warming.valid()) warming.get();
  if (!counts) return Fail(counts.error());

  // Each pair's focus keywords are found on their own, over the processors.
  std::map<std::string, int> focusHits;
  if (!keywords.empty()) {
    std::vector<size_t> found;
    std::vector<std::pair<const normalize::NormalizedDocument*, const normalize::NormalizedDocument*>> sides;
    for (size_t k = 0; k < pairs.size(); ++k) {
      const auto* a = sources.normalized(pairs[k].DocAID);
      const auto* b = sources.normalized(pairs[k].DocBID);
      if (a == nullptr || b == nullptr) continue;
      found.push_back(k);
      sides.emplace_back(a, b);
    }
    std::vector<int> hits(found.size());
    similarity::SpreadOverProcessors(found.size(), [&](size_t i) {
      hits[i] = compare::FocusHitCount(keywords, sides[i].first, sides[i].second);
    });
    for (size_t i = 0; i < found.size(); ++i) focusHits[pairs[found[i]].ID] = hits[i];
  }
  sources.findDocuments(pairs, docs_.get());

  CompareResultDTO out;
  out.JobID = job.ID;
  out.ProjectID = job.ProjectID;
  out.AnalysisMode = cfg.AnalysisMode;
  std::map<std::string, std::string> names;
  std::map<std::string, std::string> hashes;
  std::vector<PairSummaryDTO> summaries;
  // Each pair's findings on their own, over the processors; a failure is
  // taken up in stored order, as a walk in order would meet it. A pair of an
  // older result may still have its pictures to compare, which holds both
  // files' pictures: those pairs' counts are resolved first, one at a time.
  std::vector<std::pair<int, int>> images(pairs.size());
  for (size_t k = 0; k < pairs.size(); ++k)
    if (counted(pairs[k]))
      images[k] = resolveImageCountsForPair(ctx, sources.docOf(pairs[k].DocAID), sources.docOf(pairs[k].DocBID),
                                            pairs[k]);
  std::vector<std::optional<Result<PairFindings>>> findings(pairs.size());
  similarity::SpreadOverProcessors(pairs.size(), [&](size_t k) {
    if (counted(pairs[k]))
      findings[k] = pairFindings(pairs[k], images[k], sources, *counts, focusHits, !keywords.empty(), tallies.of(k));
  });
  for (size_t k = 0; k < pairs.size(); ++k) {
    const auto& p = pairs[k];
    if (!counted(p)) continue;
    auto& found = *findings[k];
    if (!found) return Fail(found.error());
    for (const auto* d : {found->docA, found->docB})
      if (d != nullptr) {
        names[d->ID] = d->FileName;
        hashes[d->ID] = d->FileHash;
      }
    out.Matrix.push_back(matrixCellOf(p, *found));
    summaries.push_back(
        pairSummaryOf(p, std::move(*found), sources.normalized(p.DocAID), sources.normalized(p.DocBID)));
  }

  rankPairSummaries(summaries);
  if (summaries.size() > kTopPairLimit) summaries.resize(kTopPairLimit);
  out.PairCount = static_cast<int>(summaries.size());
  out.TopPairs = std::move(summaries);
  for (const auto& [id, name] : names) out.Documents.push_back({id, name, hashes[id]});
  if (auto same = buildSameFilePairs(names, hashes); !same.empty()) out.SameFilePairs = std::move(same);
  fillSelectionAndExclusions(out, cfg, pairs);
  return out;
}

}  // namespace tendra::app

// The compare service: the bound object through which the front end starts,
// follows and cancels analyses and reads their results, and the preparation an
// analysis or a result read needs (the settings it works with, the tender
// filter built from the reference templates those settings exclude, the
// normalized documents rebuilt exactly as a job built them).
//
// Ownership: the service shares its collaborators with the rest of the program
// and owns only its scheduling state and its background job tasks. Every
// collaborator may be null; the operations then do less, as each states.
//
// The global analysis slot: at most one analysis runs in the whole program. A
// start that finds the slot busy stores its job "queued"; a project keeps at
// most one waiting job; when an analysis task ends, the oldest waiting job is
// started. The waiting queue lives in the store only.
//
// Thread safety: every method may run on any thread at once. schedMu_ guards
// every scheduling decision and launching_; it may be held while the
// pipeline's own lock is taken, never the other way round, and resultBuildMu_
// is never held together with it. The window context is written once and read
// atomically. Store, cache and pipeline calls of the job side run under a token
// nothing cancels; a job stops only through the pipeline's cancellation.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "backend/app/wire/compare_dto.h"
#include "backend/app/workspace/format_compare.h"
#include "backend/app/workspace/image_compare.h"
#include "backend/app/wire/compare_result_dto.h"
#include "backend/app/workspace/match_texts.h"
#include "backend/app/workspace/workspace_assembly.h"
#include "backend/app/workspace/workspace_manifest.h"
#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/compare/pipeline.h"
#include "backend/domain/compare/repository.h"
#include "backend/domain/document/document.h"
#include "backend/domain/document/importer.h"
#include "backend/domain/metadata/record.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/normalize/tender_filter.h"
#include "backend/domain/parse/registry.h"
#include "backend/domain/project/project.h"
#include "backend/domain/reference/reference.h"
#include "backend/domain/report/project_workbook.h"
#include "backend/platform/shell/dialogs.h"
#include "backend/platform/shell/dispatch.h"

namespace tendra::app {

class DocumentService;

inline constexpr std::string_view kErrProjectIDRequired = "[ERR_INVALID_ARG] 项目 ID 不能为空";
inline constexpr std::string_view kErrNeedTwoParsed = "[ERR_INVALID_ARG] 至少需要 2 份已解析文档";
inline constexpr std::string_view kErrSelectTwoParsed = "[ERR_INVALID_ARG] 请至少勾选 2 份已解析文档进行比对";
inline constexpr std::string_view kErrTemplateNoSeeds = "[ERR_INVALID_ARG] 引用来源过滤器缺少可序列化种子段落";
inline constexpr std::string_view kErrMergedNoSeeds = "[ERR_INVALID_ARG] 合并排除过滤器缺少可序列化种子段落";
inline constexpr std::string_view kErrJobRunning = "[ERR_JOB_RUNNING] 已有运行中的比对任务";
inline constexpr std::string_view kErrJobIDRequired = "[ERR_INVALID_ARG] 任务 ID 不能为空";
inline constexpr std::string_view kErrQueueCancelled = "[ERR_JOB_QUEUE_CANCELLED] 已取消排队";
inline constexpr std::string_view kMsgQueueCancelled = "已取消排队";
inline constexpr std::string_view kMsgLaunching = "启动中…";
inline constexpr std::string_view kMsgQueued = "排队等待分析…";
inline constexpr std::string_view kMsgPromoted = "排队已轮到，正在启动…";
inline constexpr std::string_view kErrStaleNoJob = "[ERR_WORKSPACE_STALE] 缺少分析任务，请重新分析";
inline constexpr std::string_view kErrStructureNoParse = "[ERR_STRUCTURE_REBUILD] 无法加载 ParseNode 树以补全结构";

// "排队等待分析（第 <position> 位）".
std::string queuedMessage(int position);

// One reference document to exclude, whole or by sections.
struct referenceTemplateSpec {
  std::string docID;
  std::string mode;  // "whole" or "sections"
  std::set<std::string> sectionIDs;
};

struct ReferenceTemplateFilter {
  normalize::TenderFilterPtr filter;  // null when no template gave one
  int paragraphCount = 0;             // texts the filter was built from
};

// What a result read needs of a job to reproduce its tender exclusion.
struct resultReadExclusion {
  normalize::Options options;    // the job's stored normalisation options
  std::string tenderDocID;       // empty when the job had no tender document
  normalize::TenderFilterPtr tenderFilter;  // the options' own, else rebuilt from their tender paragraphs
};

// The exclusion texts, hashes and template substrings of a project's
// exclusion references, and how many references it has.
struct exclusionApply {
  std::vector<std::string> texts;
  std::vector<std::string> hashes;
  std::vector<std::string> substrings;
  int refCount = 0;
};

// The paragraph context of one opened pair, and what it is built from (workspace_context.h).
struct pairParagraphContext;
struct pairWorkspaceRead;
// The risk verdict and job facts of the pair evidence export (pair_export.h).
struct PairExportRisk;
struct PairExportJobMeta;

// Per pair id: the visible content matches and fingerprint hints of a job's pairs.
struct VisibleCounts {
  std::map<std::string, int> content;
  std::map<std::string, int> fingerprint;
};

// The collaborators of the service, as the start-up wiring builds them.
struct CompareServiceDeps {
  std::shared_ptr<compare::Pipeline> pipeline;
  std::shared_ptr<compare::Repository> repo;
  std::shared_ptr<document::Repository> docs;
  std::shared_ptr<project::Manager> projects;
  std::shared_ptr<metadata::Repository> metaRepo;
  std::shared_ptr<reference::Repository> refRepo;
  std::shared_ptr<const parse::Registry> refParser;
  std::shared_ptr<document::Importer> importer;
  DocumentService* docPreview = nullptr;
  normalize::ServicePtr normalizer;
  std::shared_ptr<normalize::Cache> normCache;
  // The body of a job task; empty runs the pipeline. Tests put a stand-in here.
  std::function<Status(const CancelToken&, compare::Job&)> runJob;
  // Refreshes the project's stored card summary after a job task; may be empty.
  std::function<Status(const std::string& projectId)> refreshCardSummary;
};

class CompareService {
 public:
  explicit CompareService(CompareServiceDeps deps);
  // Only the preparation side: no job side, no result reads.
  CompareService(reference::Repository* references, const parse::Registry* referenceParsers,
                 normalize::ServicePtr normalizer, normalize::Cache* normalizedCache);
  // Stops the service (Close) first.
  ~CompareService();
  CompareService(const CompareService&) = delete;
  CompareService& operator=(const CompareService&) = delete;

  // ---- analysis settings ----------------------------------------------------------

  // The project's settings merged with the global defaults; the project's own
  // settings when the settings file cannot be read.
  project::ProjectSettings effectiveProjectSettings(const project::ProjectSettings& p) const;

  // One filter from the texts of the reference paragraphs the settings' template
  // exclusions choose. Without a reference store: none. A paragraph listing that
  // fails ends the build with "reference template <doc id>: <cause>".
  Result<ReferenceTemplateFilter> buildReferenceTemplateFilter(CancelToken ctx,
                                                               const project::ProjectSettings& s) const;

  // The sections of an indexed reference document: from the normalized cache, or
  // by parsing and normalising its stored copy (then cached). None without the
  // store, parsers or normaliser, or for a document not "indexed". Errors of the
  // document lookup, the parse and the normalisation are passed on.
  Result<std::vector<normalize::Section>> loadReferenceSections(CancelToken ctx, const std::string& docId) const;

  // ---- result reads ----------------------------------------------------------------
  // Options are taken by value; the returned document is the cache's or the
  // normaliser's object, which callers may change in memory.

  // The document under options: a cache hit (an entry with leftover Word markup
  // is evicted and rebuilt; missing sections or table/TOC structure are repaired
  // and stored again), else parsed and normalised now and stored. Cache lookup,
  // parse and normalisation errors pass unchanged; store errors are ignored.
  Result<normalize::NormalizedDocumentPtr> loadNormalized(CancelToken ctx, const std::string& docID,
                                                          normalize::Options options) const;
  // The tender document's filter, read without any tender settings; none when
  // there is no tender document or it cannot be loaded (never an error).
  normalize::TenderFilterPtr loadTenderFilter(CancelToken ctx, const std::string& tenderDocID,
                                              normalize::Options options) const;
  // docID read as an analysis reads it: with filter (or the tender document's
  // own) unless docID is the tender document; a non-empty excluded list
  // replaces the options' excluded paragraph indexes.
  Result<normalize::NormalizedDocumentPtr> loadNormalizedForCompare(CancelToken ctx, const std::string& docID,
                                                                    const std::string& tenderDocID,
                                                                    normalize::TenderFilterPtr filter,
                                                                    normalize::Options options,
                                                                    const std::vector<int>& excluded) const;
  // docID read as the job of exclusion built it; the tender document itself is
  // read with its tender id but without a filter.
  Result<normalize::NormalizedDocumentPtr> loadNormalizedForResultRead(CancelToken ctx, const std::string& docID,
                                                                       const std::vector<int>& excluded,
                                                                       const resultReadExclusion& exclusion) const;

  // ---- jobs (bound) ------------------------------------------------------------------

  // The start form's defaults (strict tier).
  CompareConfigDTO GetDefaultConfig() const;
  // Builds the job's configuration, stores the job and launches it, or leaves it
  // waiting while the slot is busy. Returns the job id.
  Result<std::string> StartCompare(const CompareRequestDTO& req);
  Result<JobStatusDTO> GetJobStatus(const std::string& jobId);
  Status CancelJob(const std::string& jobId);
  // Starts the oldest waiting job when the slot is free; at most one per call.
  void PromoteNextQueuedJob();
  // Whether an analysis holds the slot (the close guard asks).
  bool HasActiveAnalysis(CancelToken ctx);
  // Closes jobs an earlier process left "running"; the number closed.
  Result<int> ReclaimOrphanRunningJobs();
  void SetContext(const shell::Context* ctx) { ctx_.store(ctx, std::memory_order_release); }
  const shell::Context* Context() const { return ctx_.load(std::memory_order_acquire); }

  // Ends the job side for good: no job is launched or promoted any more, the
  // launched jobs are cancelled and their tasks waited for. Waiting jobs stay
  // stored. Safe to call more than once.
  void Close();

  // The job side's methods under "CompareService".
  void Bind(shell::Dispatcher& table);

  // ---- format and image views (bound) ------------------------------------------------

  Result<FormatCompareDTO> GetPairFormatCompare(const std::string& pairId);
  // Without thumbnails the matches are tied to both documents' paragraphs, read
  // with the default options and no tender document.
  Result<ImageCompareDTO> GetPairImageCompare(const std::string& pairId, bool withThumbs);
  // ---- visible counts, risk overview, project cards, pair rerun -------------------------
  // The job side's task stand-in (runJob) also runs the body of a rerun task.

  // Every pair of the input gets both counts. No pairs: empty maps, nothing read.
  // A stale job: "visible count: <refusal>"; a pair whose segments cannot be
  // listed, or whose documents cannot be loaded without a fallback, ends the
  // call with an error naming the pair.
  Result<VisibleCounts> pairVisibleCountsFromWorkspace(CancelToken ctx, const compare::Job& job,
                                                       const std::vector<compare::PairRecord>& pairs);
  // One pair's counts through the light pair workspace.
  Result<std::pair<int, int>> visibleCountsFromPairWorkspace(const std::string& pairId);
  // The overview of the project's latest completed analysis (never a rerun job).
  Result<CompareResultDTO> GetLatestResult(const std::string& projectId);
  Result<CompareResultDTO> GetResultByJob(const std::string& jobId);
  Result<std::vector<CompareJobSummaryDTO>> ListCompareJobs(const std::string& projectId, int limit);
  // Marks the pairs whose documents were removed from the project since.
  CompareResultDTO markRemovedDocuments(CompareResultDTO r) const;
  // From the overview cache, else built once under resultBuildMu_ and cached.
  Result<CompareResultDTO> resultForCompletedJob(const compare::Job* job);
  std::optional<CompareResultDTO> readL2ResultCache(const std::string& jobId);
  void writeL2ResultCache(const std::string& jobId, const CompareResultDTO& r);
  Result<CompareResultDTO> buildResult(const compare::Job& job);
  std::pair<int, int> resolveImageCountsForPair(CancelToken ctx, const document::Document* a,
                                                const document::Document* b, const compare::PairRecord& pair);
  // One card per distinct trimmed id, in order of first occurrence; never fails.
  std::vector<ProjectCardSummaryDTO> ListProjectCardSummaries(const std::vector<std::string>& projectIds);
  Result<ProjectCardSummaryDTO> cardSummaryForProject(const std::string& projectId);
  // Stores the card of the project's newest analysis; called after every job
  // task and every successful rerun.
  Status persistLatestCardSummary(const std::string& projectId);
  // Starts recomputing one stored pair; returns the rerun job's id.
  Result<std::string> RerunPair(const std::string& pairId);
  Result<PairRerunHintDTO> GetPairRerunHint(const std::string& pairId);
  std::string GetSegmentsAlgoVersion() const;
  void bindResultsAndCards(shell::Dispatcher& table);
  // ---- pair workspace (bound) ------------------------------------------------------------
  // Everything the pair workspace page shows of one pair. Light skips parsing
  // both files and any image extraction: the format comparison then holds only
  // the stored score and the image comparison is the stored one. A stale job,
  // or matches whose paragraph ids the documents no longer carry, refuse with
  // "[ERR_WORKSPACE_STALE] ..."; a success leaves the pair's paragraph context
  // cached, a failure leaves none.
  Result<PairWorkspaceDTO> GetPairWorkspace(const std::string& pairId, bool light);
  // The workspace as the page gets it, or, withMatchTexts, with the matches'
  // texts and sentence hits kept (the exports print them).
  Result<PairWorkspaceDTO> buildPairWorkspace(const std::string& pairId, bool light, bool withMatchTexts);
  // Every stored segment of the pair, of every kind, highest score first.
  Result<PairDetailDTO> GetPairDetail(const std::string& pairId);
  // The full and the clean texts of one stored segment; a sentence row's id
  // ("<segment>#sent<n>") answers for its segment.
  Result<MatchTextsDTO> GetMatchTexts(const std::string& pairId, const std::string& matchId);
  // Retired: always an error naming the trimmed id.
  Result<SegmentDiffDTO> GetSegmentDiff(const std::string& segmentId);
  // Steps shared by the workspace and the paragraph context: the stale check
  // first, then the reads, the normalized documents and the display matches.
  Result<pairWorkspaceRead> readPairForWorkspace(CancelToken ctx, const std::string& pairId);
  // doc read as the job read it (its excluded paragraphs, the job's tender
  // exclusion), as an own copy with the document's printed pages applied.
  Result<normalize::NormalizedDocumentPtr> loadPagedForResultRead(CancelToken ctx, const document::Document& doc,
                                                                  const compare::Job& job,
                                                                  const resultReadExclusion& exclusion) const;
  Result<MatchTexts> resolveMatchTextsForSegment(const compare::SegmentRecord* segment);
  void bindPairWorkspace(shell::Dispatcher& table);

  // ---- project report workbook (bound) ---------------------------------------------------
  // The workbook of the job's overview (the project's latest result without a
  // job id): the save dialog when the window context is held ("" without an
  // error when it is cancelled), else "reports" in the data folder. Returns the
  // written path. A job not completed gives "[ERR_NOT_FOUND] 任务尚未完成"; a
  // stale job or pair workspace its "[ERR_WORKSPACE_STALE] ..." refusal.
  Result<std::string> ExportExcelReport(const std::string& projectId, const std::string& jobId);
  // The passages of the overview's first ranked pairs (report_export.h).
  Result<std::vector<report::PairDetailExport>> buildExportEvidenceDetails(const CompareResultDTO& overview);
  // The passages of a pair's stored segments; an error when they cannot be listed.
  Result<std::vector<report::EvidenceExportRow>> exportSegmentRows(const std::string& pairId);
  void bindReportExport(shell::Dispatcher& table);

  // ---- paragraph paging (bound) -------------------------------------------------------
  // A pair's paragraph context is kept for at most two pairs (a third displaces
  // one); stored contexts never change. Errors of the pair, job and document
  // reads, of the stale check and of the normalized loads pass unchanged.

  // Paragraphs [start, end) of side "a"/"A" or "b"/"B": at most 150 as asked,
  // widened to whole table rows up to 300; empty from the side's count on.
  Result<std::vector<ParagraphManifestDTO>> GetWorkspaceParagraphRange(const std::string& pairId,
                                                                       const std::string& side, int start, int end);
  // Every paragraph of one side.
  Result<std::vector<ParagraphManifestDTO>> GetWorkspaceParagraphsFull(const std::string& pairId,
                                                                       const std::string& side);
  // Drops the pair's context (a rerun or a fresh workspace build calls it).
  void ClearPairParagraphContext(const std::string& pairId);
  // The cached context, or one built from the store and cached.
  Result<std::shared_ptr<const pairParagraphContext>> loadWorkspaceParagraphContext(CancelToken ctx,
                                                                                    const std::string& pairId);
  std::shared_ptr<const pairParagraphContext> getParagraphContext(const std::string& pairId) const;
  void putParagraphContext(const std::string& pairId, std::shared_ptr<const pairParagraphContext> ctx);
  Result<std::vector<ParagraphManifestDTO>> workspaceParagraphSlice(const std::string& pairId,
                                                                    const std::string& side, int start, int end,
                                                                    bool capped);
  void bindParagraphPaging(shell::Dispatcher& table);

  // ---- pair evidence workbook export (bound) --------------------------------------------
  // Writes the pair's evidence workbook and returns its path: where the save
  // dialog says when the window context is held ("" and nothing written when
  // the answer is blank), else under the default name in "reports" of the data
  // folder. Errors of the workspace, the risk verdict, the dialog, the data
  // folder and the writer are returned.
  Result<std::string> ExportPairExcel(const std::string& pairId);
  // The pair's risk level and triggers from its job's overview.
  Result<PairExportRisk> pairExportRiskSummary(const std::string& pairId);
  // The tier of the job's minimum overlap and the pair's excluded segments;
  // "不可确认" and 0 for what cannot be read. Never fails.
  PairExportJobMeta pairExportJobMeta(const std::string& pairId);
  // Every paragraph of each side, and the image comparison with thumbnails,
  // replace the workspace's own when those reads succeed.
  void hydrateExportParagraphs(const std::string& pairId, PairWorkspaceDTO& ws);
  void hydrateExportImages(const std::string& pairId, PairWorkspaceDTO& ws);
  void bindPairExport(shell::Dispatcher& table);

  // ---- inner steps (the *Locked ones expect schedMu_ held) ----------------------------
  Result<bool> globalSlotBusyLocked(CancelToken ctx);
  Result<int> queuePositionLocked(CancelToken ctx, const std::string& jobId);
  Status replaceQueuedForProjectLocked(CancelToken ctx, const std::string& projectId);
  Status cancelQueuedJobLocked(CancelToken ctx, compare::Job& job);
  Status enqueueCompareJobLocked(CancelToken ctx, compare::Job& job);
  Status launchCompareJobLocked(CancelToken ctx, compare::Job& job);
  Status promoteQueuedToRunningLocked(CancelToken ctx, compare::Job& job);
  void markLaunchingLocked(const std::string& jobId);
  void startPipelineAsync(const compare::Job& job);
  void clearLaunching(const std::string& jobId);
  // The configuration a start builds from the request (steps before the job row).
  Result<compare::Config> buildStartConfig(CancelToken ctx, const CompareRequestDTO& req,
                                           const std::vector<std::string>& parsed);
  // Waits until no job task of this service runs (tests).
  void waitTasksIdle();

 private:
  void runJobTask(compare::Job job);
  void runRerunTask(compare::Job job, std::string pairId);

  std::atomic<const shell::Context*> ctx_{nullptr};
  std::shared_ptr<compare::Pipeline> pipeline_;
  std::shared_ptr<compare::Repository> repo_;
  std::shared_ptr<document::Repository> docs_;
  std::shared_ptr<project::Manager> projects_;
  std::shared_ptr<metadata::Repository> metaRepo_;
  std::shared_ptr<reference::Repository> refRepo_;
  std::shared_ptr<const parse::Registry> refParser_;
  std::shared_ptr<document::Importer> importer_;
  DocumentService* docPreview_ = nullptr;
  normalize::ServicePtr normalizer_;
  std::shared_ptr<normalize::Cache> normCache_;
  std::function<Status(const CancelToken&, compare::Job&)> runJob_;
  std::function<Status(const std::string&)> refreshCardSummary_;

  std::mutex schedMu_;
  std::optional<std::set<std::string>> launching_;  // created on first use
  bool closed_ = false;                              // guarded by schedMu_
  std::mutex resultBuildMu_;

  mutable std::shared_mutex paraCtxMu_;
  std::map<std::string, std::shared_ptr<const pairParagraphContext>> paraCtxByPair_;

  // Job tasks still running; the service waits for them before it goes.
  std::mutex tasksMu_;
  std::condition_variable tasksIdle_;
  int tasks_ = 0;
};

// Whole-document specs, then section specs; "whole" wins over "sections" for one
// document; blank document and section ids are skipped.
std::vector<referenceTemplateSpec> collectReferenceTemplateSpecs(const project::ProjectSettings& s);
// The trimmed, non-empty texts the spec chooses (for "sections": those of the
// expanded section set).
std::vector<std::string> referenceParagraphTexts(const std::vector<reference::Paragraph>& paragraphs,
                                                 const referenceTemplateSpec& spec,
                                                 const std::set<std::string>& expanded);
// The chosen sections with their descendants, or as chosen when the document's
// sections cannot be had.
std::set<std::string> expandedTemplateSectionIDs(CancelToken ctx, const CompareService& svc,
                                                 const referenceTemplateSpec& spec);

// ---- result-read helpers ---------------------------------------------------------

// Whether a paragraph text, or else the full text, still holds Word markup.
bool normalizedHasLegacyMarkup(const normalize::NormalizedDocument* doc);
// Empty when the job's stored normalisation fingerprint matches the current
// normalisation, else "[ERR_WORKSPACE_STALE] <reason>" (also without a job).
Status validateResultNormalization(const compare::Job* job);
resultReadExclusion resolveResultReadExclusion(const compare::Job* job);
// The flag codes of a pair's stored JSON list; none for "" or a text that is
// not a list of strings.
std::optional<std::vector<std::string>> parseMetadataFlags(std::string_view text);
// Sorted by key (byte order; equal keys in no defined order).
std::vector<MetadataRecordDTO> toMetadataDTOs(const std::vector<metadata::Record>& records);

// ---- configuration from a request ------------------------------------------------

// The default configuration under the request's values, no project's.
compare::Config toCompareConfig(const CompareConfigDTO& req);
// Strict tier, then the project's thresholds above 0 (only when the request
// names no mode), then the request's values above 0 and its switches.
void applyProductThresholds(compare::Config* c, const project::ProjectSettings* project,
                            const CompareConfigDTO& req);
void overlayRequestThresholds(compare::Config* c, const CompareConfigDTO& req);
exclusionApply collectExclusionApply(const project::ProjectSettings& s);
// Unix milliseconds of the start time, else of a set creation time, else 0.
int64_t jobStartedAtUnixMs(const compare::Job* job);

}  // namespace tendra::app

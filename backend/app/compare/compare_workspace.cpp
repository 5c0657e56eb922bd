// The pair workspace and the smaller reads around one pair. Every store and
// cache call runs under a token nothing cancels: a page that goes away never
// leaves a half-built context behind.
#include <algorithm>

#include "backend/app/compare/compare_workspace.h"
#include "backend/app/compare/workspace_read.h"
#include "backend/app/services/document_service.h"
#include "backend/app/workspace/match_anchors.h"
#include "backend/app/workspace/workspace_context.h"
#include "backend/app/workspace/workspace_marks.h"
#include "backend/app/workspace/workspace_matches.h"
#include "backend/base/text.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/compare/workspace_validation.h"
#include "backend/domain/format/profile.h"
#include "backend/domain/similarity/focus_keywords.h"

namespace tendra::app {

namespace {

// Turns one stored pair into what its workspace page shows. readPairForWorkspace loads the pair,
// its job, both documents, the segments and the normalized texts into one PairWorkspaceRead, and
// buildPairWorkspace hands that to steps that each fill their part of the reply. The order of
// these steps matters, because later ones read reply fields set by earlier ones, such as focus
// keywords, manifests, entity reviews and the image comparison. At the end the matches and
// normalized documents move into a paragraph context cached under the pair id, which match texts
// and paging then use.
const CancelToken kBackground{};

// The values are matched to PairScoreDTO by position, so a field added or moved there needs the
// same change here; two neighbours of convertible types would otherwise swap silently.
PairScoreDTO scoresOf(const compare::PairRecord& p) {
  return {p.OverallScore, p.SimHashDistance, p.MinHashJaccard, p.EvidenceScore, p.MetadataRisk, p.FormatScore, p.Flag};
}

// Flags that cannot be parsed count as no flags, so a bad stored value does not fail the whole
// workspace read.
std::vector<std::string> metadataFlagsOf(const compare::PairRecord& p) {
  auto flags = parseMetadataFlags(p.MetadataFlagsJSON);
  return flags ? std::move(*flags) : std::vector<std::string>{};
}

// A document without an entry in the job's map excludes no paragraphs.
std::vector<int> excludedIndexesOf(const compare::Config& cfg, const std::string& docId) {
  auto it = cfg.ExclusionIndexByDoc.find(docId);
  return it == cfg.ExclusionIndexByDoc.end() ? std::vector<int>{} : it->second;
}

// The response carries no side texts or sentence hits: the page reads texts
// through the manifests, and the clues and the cached context keep their own.
std::vector<MatchAnchorDTO> responseMatches(const std::vector<MatchAnchorDTO>& matches) {
  // Clears a copy because buildPairWorkspace still needs the full matches afterwards, first for
  // the clues and then for the cached context.
  std::vector<MatchAnchorDTO> out = matches;
  for (auto& m : out) {
    m.TextA.clear();
    m.TextB.clear();
    m.TextARaw.clear();
    m.TextBRaw.clear();
    m.SentenceHits.clear();
  }
  return out;
}

std::vector<SectionAlignmentRef> alignmentRefs(const std::vector<SectionAlignmentDTO>& alignments) {
  std::vector<SectionAlignmentRef> out;
  out.reserve(alignments.size());
  for (const auto& a : alignments) out.push_back({a.SectionAID, a.SectionBID, a.TitleA, a.TitleB, a.TitleScore});
  return out;
}

std::vector<std::string> manifestNormIDs(const std::vector<ParagraphManifestDTO>& manifests) {
  std::vector<std::string> ids;
  ids.reserve(manifests.size());
  for (const auto& m : manifests) ids.push_back(m.NormalizedID);
  return ids;
}

// "<segment id>#sent<n>" names a sentence row of that segment.
std::string segmentIDOfMatch(const std::string& matchId) {
  // For example "s7#sent2" has the marker at position 2 and gives "s7"; an id without the marker
  // is returned whole.
  const auto at = matchId.find("#sent");
  return at == std::string::npos ? matchId : matchId.substr(0, at);
}

}  // namespace

DocumentPreviewMetaDTO documentPreviewMeta(const document::Document& d, const normalize::NormalizedDocument& norm,
                                           int paragraphCount, const std::string& sidecarSource) {
  DocumentPreviewMetaDTO m;
  m.ID = d.ID;
  m.FileName = d.FileName;
  m.Format = d.Format;
  m.ParagraphCount = paragraphCount;
  m.FileHash = d.FileHash;
  m.FileSize = d.FileSize;
  m.SidecarSource = sidecarSource;
  m.Capability = documentPreviewCapability(d.Format);
  m.StructureCapability = norm.StructureCapability;
  m.StructureNote = norm.StructureNote;
  m.StructureAnchorAllowed = structureAnchorAllowed(norm.StructureCapability);
  // An empty capability counts the same as "full"; any other value marks the table evidence as not
  // reliable.
  m.TableEvidenceReliable = norm.StructureCapability.empty() || norm.StructureCapability == "full";
  return m;
}

// The preparation is kept by reference and the preview service as a plain pointer, so both must
// outlive this object. CompareService ensures the first by declaring preparation_ before
// workspace_. The stores, the project manager and the importer are shared pointers.
CompareWorkspace::CompareWorkspace(const CompareServiceDeps& deps, const ComparePreparation& prep)
    : prep_(prep),
      repo_(deps.repo),
      docs_(deps.docs),
      projects_(deps.projects),
      metaRepo_(deps.metaRepo),
      importer_(deps.importer),
      docPreview_(deps.docPreview) {}

Result<normalize::NormalizedDocumentPtr> CompareWorkspace::loadPagedForResultRead(
    CancelToken ctx, const document::Document& doc, const compare::Job& job,
    const resultReadExclusion& exclusion) const {
  // Comes before the pages are applied below, so that they can draw on the sidecar this call is to
  // provide. Without a preview service both steps are skipped and the paragraphs stay as loaded.
  if (docPreview_) docPreview_->EnsurePreviewSidecarForDoc(ctx, doc);
  auto loaded = prep_.loadNormalizedForResultRead(ctx, doc.ID, excludedIndexesOf(job.Config, doc.ID), exclusion);
  if (!loaded) return Fail(loaded.error());
  // A load can succeed and still hold a null pointer. Turning that into an error here lets callers
  // dereference the document of a successful result unchecked.
  if (!*loaded) return Fail("normalized " + doc.ID + " missing");
  // An own copy: the pages apply to it, never to an object a cache hands out again.
  auto paged = std::make_shared<normalize::NormalizedDocument>(**loaded);
  if (docPreview_) paged->Paragraphs = docPreview_->ApplySidecarPages(ctx, &doc, paged->Paragraphs);
  return paged;
}

// Shared by the workspace build and by loadWorkspaceParagraphContext, so a change here reaches
// both the page and its paging. The first failed step ends the read. On success both normalized
// documents are set and the segments are sorted into content, fingerprint and entity lists.
Result<PairWorkspaceRead> CompareWorkspace::readPairForWorkspace(CancelToken ctx, const std::string& pairId) {
  if (!repo_) return Fail("[ERR_INTERNAL] 未配置比对存储");
  if (!docs_) return Fail("[ERR_INTERNAL] 未配置文档存储");
  PairWorkspaceRead r;
  auto pair = repo_->GetPair(ctx, pairId);
  if (!pair) return Fail(pair.error());
  r.pair = std::move(*pair);
  auto job = repo_->GetJob(ctx, r.pair.JobID);
  if (!job) return Fail(job.error());
  r.job = std::move(*job);
  // The stale refusal comes before any document is read.
  if (auto st = validateResultNormalization(&r.job); !st) return Fail(st.error());
  // Removing a document keeps its pairs; such a pair is refused with the reason.
  auto removed = [](const Error& e) {
    // Compared by prefix, so a not-found error with further detail after it is still recognised;
    // other errors pass through unchanged.
    return e.Text().starts_with(document::kErrDocumentNotFound) ? Error(std::string(compare::kErrPairDocumentRemoved))
                                                                : e;
  };
  auto docA = docs_->GetByID(ctx, r.pair.DocAID);
  if (!docA) return Fail(removed(docA.error()));
  r.docA = std::move(*docA);
  auto docB = docs_->GetByID(ctx, r.pair.DocBID);
  if (!docB) return Fail(removed(docB.error()));
  r.docB = std::move(*docB);
  auto segments = repo_->ListSegmentsByPair(ctx, r.pair.ID);
  if (!segments) return Fail(segments.error());
  for (auto& s : *segments) {
    // A stored segment without a kind is treated as confirmed, which puts it among the content
    // segments below.
    if (s.MatchKind.empty()) s.MatchKind = std::string(compare::kKindConfirmed);
    // Only two kinds are singled out; everything else, including a kind unknown here, becomes
    // content and so takes part in the matches. Each segment is moved out, so the list it came
    // from must not be read after this loop.
    if (s.MatchKind == compare::kKindFingerprint)
      r.fingerprints.push_back(std::move(s));
    else if (s.MatchKind == compare::kKindEntityReview)
      r.entities.push_back(std::move(s));
    else
      r.content.push_back(std::move(s));
  }

  const compare::Config& cfg = r.job.Config;
  // Resolved once and kept in the result, so that both sides are read under the same exclusion and
  // attachTenderExclusion later reports that very one.
  r.exclusion = resolveResultReadExclusion(&r.job);
  auto normA = loadPagedForResultRead(ctx, r.docA, r.job, r.exclusion);
  if (!normA) return Fail(normA.error());
  r.normA = std::move(*normA);
  auto normB = loadPagedForResultRead(ctx, r.docB, r.job, r.exclusion);
  if (!normB) return Fail(normB.error());
  r.normB = std::move(*normB);
  // Needs the paragraphs of both sides, and must come before the matches are built from these same
  // content segments.
  compare::BackfillSegmentDisplaySpans(r.content, r.normA->Paragraphs, r.normB->Paragraphs);

  // Zero or a negative setting means unset: 0 gives 8, while 12 stays 12.
  const int minOverlap = cfg.MinOverlapRunes > 0 ? cfg.MinOverlapRunes : 8;
  const bool crossFormat = workspaceCrossFormat(r.normA->SourceFormat, r.normB->SourceFormat);
  // Without a positive threshold in the job, the strict preset supplies it, whatever mode the job
  // ran in.
  const double segThreshold = cfg.SegmentMatchThreshold > 0
                                  ? cfg.SegmentMatchThreshold
                                  : compare::AnalysisTierPresetForMode(compare::kModeStrict).SegmentMatchThreshold;
  // Only content segments become matches; fingerprint and entity segments are turned into hints
  // and reviews of their own in fillPanes.
  r.matches = buildWorkspaceMatchesEx(minOverlap, r.content, r.normA->Paragraphs, crossFormat, 0, segThreshold,
                                      r.normB->Paragraphs, r.normA->Sections, r.normA->TableRowViews,
                                      r.normB->TableRowViews, cfg.EnableExactRunsPass, false);
  return r;
}

Result<PairWorkspaceDTO> CompareWorkspace::GetPairWorkspace(const std::string& pairId, bool light) {
  return buildPairWorkspace(pairId, light, false);
}

namespace {

// The two reading panes: evidence records, fingerprint hints, entity reviews,
// the paragraph manifests with their marks, the outlines and the content
// alignment. Returns the highlight maps the paragraph context keeps.
HighlightMaps fillPanes(PairWorkspaceDTO& w, const PairWorkspaceRead& r) {
  const std::vector<MatchAnchorDTO>& matches = r.matches;
  w.Evidence = buildEvidenceRecords(matches);
  const auto& parasA = r.normA->Paragraphs;
  const auto& parasB = r.normB->Paragraphs;
  w.FingerprintHints = buildWorkspaceFingerprintHints(r.fingerprints, matches, parasA, parasB);
  w.EntityReviews = buildWorkspaceEntityReviews(r.entities, parasA, parasB);
  // The same maps mark the manifests here and go into the cached context afterwards, so the first
  // view and later paging agree on which matches touch a paragraph.
  HighlightMaps maps = buildHighlightMaps(matches);

  // One flag serves both sides: 80 and 80 paragraphs are sent in full, while 81 and 3 make both
  // manifests partial.
  w.ParagraphsPartial = parasA.size() > 80 || parasB.size() > 80;
  w.ParagraphsA = buildParagraphManifestForWorkspace(parasA, maps.A, w.ParagraphsPartial);
  w.ParagraphsB = buildParagraphManifestForWorkspace(parasB, maps.B, w.ParagraphsPartial);

  WorkspaceOutlines outlines = buildWorkspaceOutlines(*r.normA, *r.normB, matches);
  // The alignment and the section figures both read outlines.Alignments, so they must be computed
  // before it is moved into the reply below. Missing focus keywords are passed on as an empty
  // list.
  w.ContentAlignment =
      buildContentAlignment(w.FocusKeywords ? *w.FocusKeywords : std::vector<std::string>{}, r.normA.get(),
                            r.normB.get(), matches, alignmentRefs(outlines.Alignments));
  w.SectionDupStats = buildSectionDupStatsDTO(r.normA.get(), r.normB.get(), matches, outlines.Alignments);
  w.OutlineA = std::move(outlines.A);
  w.OutlineB = std::move(outlines.B);
  w.SectionAlignments = std::move(outlines.Alignments);

  // Partial manifests get only the table cell marks. Full ones first have their texts synced with
  // the matches and then receive the display marks. The last argument tells side A (true) from
  // side B (false).
  if (w.ParagraphsPartial) {
    writeCellDisplayMarksFromMatches(w.ParagraphsA, matches, true);
    writeCellDisplayMarksFromMatches(w.ParagraphsB, matches, false);
  } else {
    syncParagraphTexts(w.ParagraphsA, matches, true);
    syncParagraphTexts(w.ParagraphsB, matches, false);
    attachDisplayMarksFromMatches(w.ParagraphsA, matches, true);
    attachDisplayMarksFromMatches(w.ParagraphsB, matches, false);
  }
  return maps;
}

// Whether the stored segments still fit the documents: the table row views,
// the need to analyse again, and the check of every match's paragraph ids
// against the manifests.
compare::WorkspaceNormIDReport checkSegmentsAgainstDocuments(PairWorkspaceDTO& w, const PairWorkspaceRead& r) {
  // Worked out once over all matches and given to both sides, so the two tables rest on the same
  // row pairing.
  const PairedRows paired = pairedTableRowLeaders(r.matches);
  w.TableRowViewsA = tableRowViewsToDTO(r.normA->TableRowViews, &paired);
  w.TableRowViewsB = tableRowViewsToDTO(r.normB->TableRowViews, &paired);

  // Over the content segments the tender document leaves.
  std::vector<compare::SegmentRecord> kept;
  // Segments taken out by the tender document are dropped first, so they alone cannot make the
  // pair ask for a new analysis.
  for (const auto& s : r.content)
    if (!s.ExcludedByTender) kept.push_back(s);
  w.NeedsReanalyze = segmentsNeedReanalyze(kept);
  std::vector<std::string> normsA, normsB;
  // Both lists grow together, so entries at the same position belong to the same match. Excluded
  // matches are not checked against the manifests.
  for (const auto& m : r.matches) {
    if (m.ExcludedByTender) continue;
    normsA.push_back(m.SegANormID);
    normsB.push_back(m.SegBNormID);
  }
  // Reads the manifests that fillPanes wrote; run before it, this would compare the matches with
  // empty id sets.
  const compare::WorkspaceNormIDReport report =
      compare::ValidateWorkspaceNormIDs(compare::ManifestNormIDSet(manifestNormIDs(w.ParagraphsA)),
                                        compare::ManifestNormIDSet(manifestNormIDs(w.ParagraphsB)), normsA, normsB);
  w.WorkspaceValidation = toWorkspaceValidationDTO(report);
  // Only ever raises the flag, so a need already found from the segments above is kept even when
  // the ids check out.
  if (!report.OK) w.NeedsReanalyze = true;
  return report;
}

}  // namespace

// An unreadable project gives an evaluated empty list; no keyword left, none.
std::optional<std::vector<std::string>> CompareWorkspace::workspaceFocusKeywords(const PairWorkspaceRead& r) {
  // The missing value and the empty list differ only in the reply; fillPanes treats both as no
  // keywords.
  if (!projects_) return std::vector<std::string>{};
  // The project is taken from document A alone.
  auto project = projects_->Get(kBackground, r.docA.ProjectID);
  if (!project) return std::vector<std::string>{};
  auto kept = similarity::NormalizeFocusKeywords(prep_.effectiveProjectSettings(project->Settings).FocusKeywords).Kept;
  if (kept.empty()) return std::nullopt;
  return kept;
}

// The metadata of both documents, and the format and image comparisons: the
// stored figures, computed afresh unless the workspace is light.
void CompareWorkspace::attachSideRecords(PairWorkspaceDTO& w, const PairWorkspaceRead& r, bool light) {
  // A failed metadata read leaves that side's list as it was and does not fail the workspace,
  // since these records only add to it.
  if (metaRepo_) {
    auto metaA = metaRepo_->ListByDocID(kBackground, r.docA.ID);
    if (metaA) w.MetadataA = toMetadataDTOs(*metaA);
    auto metaB = metaRepo_->ListByDocID(kBackground, r.docB.ID);
    if (metaB) w.MetadataB = toMetadataDTOs(*metaB);
  }
  // The stored score goes in first, so a light workspace, or one without an importer, still has a
  // format figure to show.
  w.FormatCompare = FormatCompareDTO{r.pair.FormatScore, false, {}};
  w.ImageCompare = imageCompareFromPairRecord(r.pair);
  if (!light) {
    if (importer_) w.FormatCompare = formatCompareForDocuments(*importer_, r.docA, r.docB, r.pair.FormatScore);
    // Images are compared again only when the stored record counts none. With 0 exact and 2
    // similar images, the stored comparison stands and neither file is opened for it.
    if (w.ImageCompare.ExactCount == 0 && w.ImageCompare.SimilarCount == 0)
      w.ImageCompare = imageCompareForPair(repo_, r.pair, r.docA.FilePath, r.docB.FilePath, false);
  }
}

// What the tender document took out of the pair; none without one.
void CompareWorkspace::attachTenderExclusion(PairWorkspaceDTO& w, const PairWorkspaceRead& r) {
  if (r.exclusion.tenderDocID.empty()) return;
  const int excludedCount = static_cast<int>(
      std::count_if(r.matches.begin(), r.matches.end(), [](const auto& m) { return m.ExcludedByTender; }));
  PairTenderExclusionDTO t;
  t.TenderDocID = r.exclusion.tenderDocID;
  auto tender = docs_->GetByID(kBackground, t.TenderDocID);
  // If the tender document cannot be read, its id stands in for the name, and the exclusion counts
  // are still reported.
  t.TenderDocName = tender ? tender->FileName : t.TenderDocID;
  t.ExcludedSegmentCount = excludedCount;
  // Paragraphs are added up over both documents, so 3 on one side and 5 on the other give 8,
  // whereas an excluded match counts once for the pair.
  t.ExcludedParagraphCount = normalize::ExcludedParagraphCount(*r.normA) + normalize::ExcludedParagraphCount(*r.normB);
  t.HasExcludedSegments = excludedCount > 0;
  w.TenderExclusion = std::move(t);
}

// Both documents' preview data, the collusion clues and the visible counts.
void CompareWorkspace::attachDocumentsAndClues(PairWorkspaceDTO& w, const PairWorkspaceRead& r) {
  // Must follow fillPanes and attachSideRecords, because the clues are built from the entity
  // reviews and the image comparison they leave in the reply.
  const std::string sidecarA = docPreview_ ? docPreview_->SidecarSourceForDoc(kBackground, &r.docA) : "";
  const std::string sidecarB = docPreview_ ? docPreview_->SidecarSourceForDoc(kBackground, &r.docB) : "";
  w.DocA = documentPreviewMeta(r.docA, *r.normA, static_cast<int>(r.normA->Paragraphs.size()), sidecarA);
  // The count covers the whole normalized document, even when the manifests are partial.
  w.DocB = documentPreviewMeta(r.docB, *r.normB, static_cast<int>(r.normB->Paragraphs.size()), sidecarB);
  w.CollusionClues = buildCollusionClues(r.matches, w.EntityReviews ? *w.EntityReviews : std::vector<EntityReviewDTO>{},
                                         w.MetadataFlags, r.docA.Format, r.docB.Format, w.ImageCompare);
  w.VisibleContentCount = countVisibleMatchAnchorsDTO(r.matches);
  w.VisibleFingerprintCount = static_cast<int>(w.FingerprintHints.size());
}

Result<PairWorkspaceDTO> CompareWorkspace::buildPairWorkspace(const std::string& pairId, bool light,
                                                            bool withMatchTexts) {
  // Dropped before the read, so that no early return below leaves the previous context to be
  // served as if it were current.
  ClearPairParagraphContext(pairId);
  auto read = readPairForWorkspace(kBackground, pairId);
  if (!read) return Fail(read.error());
  PairWorkspaceRead& r = *read;
  const compare::Config& cfg = r.job.Config;

  PairWorkspaceDTO w;
  w.PairID = r.pair.ID;
  w.Scores = scoresOf(r.pair);
  w.MetadataFlags = metadataFlagsOf(r.pair);
  w.FocusKeywords = workspaceFocusKeywords(r);

  // Changes the matches in place and so comes before the panes, the reply's copy and the cached
  // context are made from them. loadWorkspaceParagraphContext keeps the same order.
  enrichMatchFourTuple(r.matches);
  HighlightMaps maps = fillPanes(w, r);
  w.Matches = withMatchTexts ? r.matches : responseMatches(r.matches);
  w.SameFile = workspaceSameFile(r.docA.FileHash, r.docB.FileHash);
  attachSideRecords(w, r, light);
  attachTenderExclusion(w, r);
  attachDocumentsAndClues(w, r);
  w.NormConfigHash = cfg.NormConfigHash;
  w.SegmentsAlgoVersion = r.pair.SegmentsAlgoVersion;
  // The current version is not set here: it comes with the newly made reply object, and any
  // difference from the pair's stored version, older or newer, asks for a rerun.
  w.NeedsPairRerun = w.SegmentsAlgoVersion != w.CurrentSegmentsAlgoVersion;

  const compare::WorkspaceNormIDReport report = checkSegmentsAgainstDocuments(w, r);
  // A workspace whose matches name paragraphs the documents no longer carry
  // would mark the wrong text: refuse it, and cache nothing for the pair.
  const std::string reason = compare::WorkspaceStaleHardBlockReason(cfg.NormConfigHash, cfg, report);
  if (!reason.empty()) return Fail("[ERR_WORKSPACE_STALE] " + reason);

  // The matches and maps are moved rather than copied, so nothing after this may read them from
  // the read result. The derived data is built last, once the other fields are in place, because a
  // context can no longer change after it is stored.
  auto context = std::make_shared<PairParagraphContext>();
  context->pair = r.pair;
  context->normA = r.normA;
  context->normB = r.normB;
  context->matches = std::move(r.matches);
  context->matchByA = std::move(maps.A);
  context->matchByB = std::move(maps.B);
  buildDerivedRangeData(*context);
  contexts_.Put(pairId, std::move(context));
  return w;
}

// Answers from the stored records alone, without the stale check or any normalized text, so it
// also works for a pair whose workspace is refused. A document that cannot be read fails with the
// store's own error.
Result<PairDetailDTO> CompareWorkspace::GetPairDetail(const std::string& pairId) {
  if (!repo_ || !docs_) return Fail("[ERR_INTERNAL] 服务未就绪");
  auto pair = repo_->GetPair(kBackground, pairId);
  if (!pair) return Fail(pair.error());
  auto docA = docs_->GetByID(kBackground, pair->DocAID);
  if (!docA) return Fail(docA.error());
  auto docB = docs_->GetByID(kBackground, pair->DocBID);
  if (!docB) return Fail(docB.error());
  auto segments = repo_->ListSegmentsByPair(kBackground, pair->ID);
  if (!segments) return Fail(segments.error());
  PairDetailDTO d;
  d.PairID = pair->ID;
  d.DocA = toDocumentDTO(*docA);
  d.DocB = toDocumentDTO(*docB);
  d.Scores = scoresOf(*pair);
  d.MetadataFlags = metadataFlagsOf(*pair);
  d.SimilarSegments.reserve(segments->size());
  for (const auto& s : *segments) d.SimilarSegments.push_back({s.ID, s.Score, s.TextA, s.TextB});
  return d;
}

// Takes both documents from the pair's paragraph context, so the first call for a pair that is not
// cached reads and builds everything and later calls reuse it. A refusal by the stale check
// therefore also reaches the match texts.
Result<MatchTexts> CompareWorkspace::resolveMatchTextsForSegment(const compare::SegmentRecord* segment) {
  if (!segment) return Fail("segment nil");
  auto ctx = loadWorkspaceParagraphContext(kBackground, segment->PairID);
  if (!ctx) return Fail(ctx.error());
  const PairParagraphContext& c = **ctx;
  if (!c.normA || !c.normB) return Fail("paragraph context incomplete");
  return ResolveMatchTexts(c.normA->Paragraphs, c.normB->Paragraphs, c.normA->TableRowViews, *segment,
                           c.normB->TableRowViews);
}

Result<MatchTextsDTO> CompareWorkspace::GetMatchTexts(const std::string& pairIdArg, const std::string& matchIdArg) {
  std::string pairId(text::TrimSpace(pairIdArg));
  const std::string matchId(text::TrimSpace(matchIdArg));
  if (matchId.empty()) return Fail(std::string(kErrMatchIDRequired));
  if (!repo_) return Fail("[ERR_INTERNAL] 未配置比对存储");
  auto segment = repo_->GetSegment(kBackground, segmentIDOfMatch(matchId));
  if (!segment) return Fail(segment.error());
  // The ids are compared only when both are known; a caller may leave the pair id blank, and the
  // segment's own is then used in the reply.
  if (!pairId.empty() && !segment->PairID.empty() && pairId != segment->PairID)
    return Fail(std::string(kErrMatchOtherPair));
  if (pairId.empty()) pairId = segment->PairID;
  auto texts = resolveMatchTextsForSegment(&*segment);
  if (!texts) return Fail(texts.error());
  // Returns the match id as asked, so a request for "s7#sent2" gets that id back although the
  // texts are those of segment "s7".
  return MatchTextsDTO{pairId, matchId, texts->FullA, texts->FullB, texts->MatchA, texts->MatchB};
}

Result<SegmentDiffDTO> CompareWorkspace::GetSegmentDiff(const std::string& segmentId) {
  return Fail("GetSegmentDiff 已退役：请使用工作台 diffStruct / GetMatchTexts（segmentId=" +
              std::string(text::TrimSpace(segmentId)) + "）");
}

}  // namespace tendra::app

// The pair workspace over a real store: a small stored pair with an entity
// review, metadata on both sides, a fingerprint hint and tender text, and a real
// analysis of the road bids with the tender document.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "backend/app/compare/compare_result.h"
#include "backend/app/compare/compare_service.h"
#include "backend/app/compare/result_read_fixture.h"
#include "backend/app/compare/workspace_read.h"
#include "backend/app/export/pair_export.h"
#include "backend/app/export/report_export.h"
#include "backend/app/workspace/workspace_context.h"
#include "backend/app/workspace/workspace_test_fixture.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/compare/verdict.h"
#include "backend/domain/normalize/version_key.h"
#include "backend/infra/storage/compare_repo.h"
#include "backend/infra/storage/pipeline_wiring.h"
#include "backend/platform/shell/dispatch.h"

namespace tendra::app {
namespace {

using ::testing::HasSubstr;

// Both sides carry this paragraph unchanged. It holds the focus keyword 王建国 and the phone number,
// and the contact segment and the entity review segment both point at it.
const std::string kContact = "投标人北京华信建设工程有限公司，项目联系人王建国，联系电话13912345678，地址杭州市西湖区文三路100号。";
const std::string kBodyA = "质量保证期自验收合格之日起计算三年，售后服务响应时间不超过二十四小时，备品备件免费提供。";
// The body of side A with the six characters 本公司承诺： in front, so the two sides are close but not
// equal, and a test can tell which side a text came from.
const std::string kBodyB = "本公司承诺：质量保证期自验收合格之日起计算三年，售后服务响应时间不超过二十四小时，备品备件免费提供。";
const std::string kTender = "招标文件原文段落照抄的内容在此，投标人须逐条响应。";

// A heading, the shared body, the contact line, a tender paragraph, then filler
// up to count paragraphs.
normalize::NormalizedDocument Document(const std::string& side, int count) {
  // The positions are fixed: 0 heading, 1 body, 2 contact, 3 tender. Segments() and the tests
  // address these paragraphs by index, so anything new has to go after them.
  std::vector<testing::ParaSpec> specs{{"第一章 商务部分", "", true, 1}, {side == "a" ? kBodyA : kBodyB}, {kContact},
                                       {kTender}};
  // Filler starts at index 4 and carries its index and its side, so no filler paragraph is equal
  // across the pair. Paragraph 10 of side a reads 第10段a自有的说明文字。, the very text that the
  // fingerprint segment quotes. A count below 4 still gives the four fixed paragraphs.
  for (int i = static_cast<int>(specs.size()); i < count; ++i)
    specs.push_back({"第" + std::to_string(i) + "段" + side + "自有的说明文字。"});
  normalize::NormalizedDocument d;
  d.Paragraphs = testing::Layout(specs, side);
  // There is one section, and its range below runs from 0 to count, so each paragraph is assigned
  // to it.
  for (auto& p : d.Paragraphs) p.SectionID = "s1";
  for (const auto& p : d.Paragraphs) d.FullText += p.Text + "\n";
  d.Sections = {normalize::Section{.ID = "s1", .Title = "第一章 商务部分", .Level = 1, .ParaStart = 0, .ParaEnd = count}};
  d.SourceFormat = "docx";
  d.StructureCapability = "full";
  return d;
}

// Stores one project with two documents, their metadata, a completed job and two pairs that carry
// the same kinds of segments, then builds the service over that store. The normalized documents
// are put straight into the cache, so nothing is imported or parsed. pair-1 is the current pair;
// pair-old differs in its ids and in its segment algorithm version.
class PairWorkspaceTest : public ResultReadFixture {
 protected:
  void SetUp() override {
    // The inherited db_, manager_ and docs_ are used from the next lines on, so the base set-up
    // has to come first.
    StoreFixture::SetUp();
    repo_ = std::make_shared<storage::SQLiteCompareRepo>(db_);
    meta_ = std::make_shared<storage::SQLiteMetadataRepo>(db_);
    auto proj = manager_->Create({}, "工作台");
    ASSERT_TRUE(proj);
    projectId_ = proj->ID;
    project::ProjectSettings settings = proj->Settings;
    // Four entries that must come out as two: " 王建国 " is trimmed and then falls together with the
    // later 王建国, 备品备件 stays, and x is dropped for having a single character.
    settings.FocusKeywords = {" 王建国 ", "备品备件", "王建国", "x"};
    ASSERT_TRUE(manager_->UpdateSettings({}, projectId_, settings));
    for (const char* id : {"doc-a", "doc-b"}) {
      document::Document d;
      d.ID = id;
      d.ProjectID = projectId_;
      d.FileName = std::string(id) + ".docx";
      // Only the row is stored. No file is written at this path, which is why these tests ask for
      // the light workspace and rely on the cached documents.
      d.FilePath = (dir_.Path() / d.FileName).string();
      d.FileHash = std::string("hash-") + id;
      d.FileSize = 1024;
      d.Format = "docx";
      d.Status = std::string(document::kStatusParsed);
      ASSERT_TRUE(docs_->Save({}, d));
    }
    // The keys are deliberately not in order: title comes before author for doc-a, so finding
    // author first in the response shows that the reader sorts them.
    ASSERT_TRUE(meta_->SaveBatch({}, {{"m1", "doc-a", "title", "投标文件", "docx"},
                                      {"m2", "doc-a", "author", "王建国", "docx"},
                                      {"m3", "doc-b", "author", "王建国", "docx"},
                                      {"m4", "doc-b", "company", "华信", "docx"},
                                      {"m5", "doc-b", "template_source", "Normal.dotm", "docx"}}));
    job_.ID = "job-1";
    job_.ProjectID = projectId_;
    job_.Status = "completed";
    job_.Config = compare::DefaultConfig();
    job_.Config.MinOverlapRunes = 0;
    job_.Config.SegmentMatchThreshold = 0;
    // Computed after the config changes above, so that the hash belongs to the config as it is
    // stored. A job whose hash is missing is refused as stale, as a later test shows.
    job_.Config.NormConfigHash = compare::ComputeNormConfigHash(job_.Config);
    ASSERT_TRUE(repo_->CreateJob({}, job_));

    std::vector<compare::PairRecord> pairs;
    for (const char* id : {"pair-1", "pair-old"}) {
      compare::PairRecord p;
      p.ID = id;
      p.JobID = job_.ID;
      p.DocAID = "doc-a";
      p.DocBID = "doc-b";
      p.OverallScore = 0.71;
      p.EvidenceScore = 0.66;
      p.FormatScore = 0.4;
      p.Flag = "high";
      // The JSON literal null, not an empty string: the readers have to turn it into an empty
      // list.
      p.MetadataFlagsJSON = "null";
      p.ImageCompareJSON = R"({"exactCount":1,"similarCount":0,"countA":1,"countB":1,"matches":[]})";
      // Only pair-old gets a version of its own. pair-1 keeps the record's default, and the tests
      // expect no rerun mark on it.
      if (std::string(id) == "pair-old") p.SegmentsAlgoVersion = "anchor-blue-13";
      pairs.push_back(p);
    }
    ASSERT_TRUE(repo_->SavePairs({}, pairs));
    ASSERT_TRUE(repo_->SaveSegments({}, Segments("pair-1")));
    ASSERT_TRUE(repo_->SaveSegments({}, Segments("pair-old")));
    // Forty paragraphs a side stay under the limit of 80, so the manifests are full, and they
    // reach past index 10, which the fingerprint segment names.
    PutDocuments(40, 40);

    CompareServiceDeps d;
    d.repo = repo_;
    d.docs = docs_;
    d.projects = manager_;
    d.metaRepo = meta_;
    d.normCache = normCache_;
    // The dependencies are moved in, so d is spent after this line. No importer is set, which the
    // light load does not need.
    svc_ = std::make_unique<CompareService>(std::move(d));
  }
  void TearDown() override {
    // The service shares the repositories over this database, so it is released before the base
    // fixture takes the store down.
    svc_.reset();
    StoreFixture::TearDown();
  }

  // Builds the five segments of one pair: three display matches (body, contact, tender), an entity
  // review and a fingerprint hint. The pair id is the prefix of each segment id, so both pairs can
  // be stored side by side without a clash.
  std::vector<compare::SegmentRecord> Segments(const std::string& pair) {
    // Four paragraphs are enough here, because only the Start and End of paragraph 1 are read from
    // these copies.
    const auto a = Document("a", 4);
    const auto b = Document("b", 4);
    auto body = testing::Segment(pair + "-body", 1, 1, 0.82, kBodyA, kBodyB);
    // The clean ranges cover the whole body paragraph on each side. They are taken from each
    // document separately because the B text is longer.
    body.CleanStartA = a.Paragraphs[1].Start;
    body.CleanEndA = a.Paragraphs[1].End;
    body.CleanStartB = b.Paragraphs[1].Start;
    body.CleanEndB = b.Paragraphs[1].End;
    body.EvidenceTier = "orange";
    auto contact = testing::Segment(pair + "-contact", 2, 2, 0.97, kContact, kContact);
    contact.EvidenceTier = "red";
    auto tender = testing::Segment(pair + "-tender", 3, 3, 0.99, kTender, kTender);
    // This match has the highest score of the five, yet it must not be counted as visible content.
    // It stays in the match list with its flag set.
    tender.ExcludedByTender = true;
    auto review = testing::Segment(pair + "-review", 2, 2, 0.5, "联系电话：13912345678，投标人北京华信建设工程有限公司",
                                   "电话 13912345678，投标人北京华信建设工程有限公司");
    // The kind, not the index or the score, keeps this segment out of the display matches: it sits
    // on paragraph 2, just like the contact match.
    review.MatchKind = "entity_review";
    auto hint = testing::Segment(pair + "-fp", 10, 10, 0.4, "第10段a自有的说明文字。", "第10段b自有的说明文字。");
    hint.MatchKind = "fingerprint";
    std::vector<compare::SegmentRecord> out{body, contact, tender, review, hint};
    for (auto& s : out) {
      s.PairID = pair;
      // The ids have to name paragraphs of the cached documents, such as a-n2 for the contact line
      // of side A. An id that the document lacks makes the workspace refuse the pair.
      s.SegANormID = "a-n" + std::to_string(s.SegAIndex);
      s.SegBNormID = "b-n" + std::to_string(s.SegBIndex);
    }
    return out;
  }

  // Stores both documents under the version key of the job's normalize options, so job_.Config
  // must be set before the call. A further call with other counts takes the place of the earlier
  // documents, which the test of the 80 paragraph limit depends on.
  void PutDocuments(int countA, int countB) {
    const std::string key = normalize::VersionKey(job_.Config.NormalizeOptions);
    auto a = Document("a", countA);
    auto b = Document("b", countB);
    ASSERT_TRUE(normCache_->Put({}, "doc-a", key, &a));
    ASSERT_TRUE(normCache_->Put({}, "doc-b", key, &b));
  }

  std::shared_ptr<storage::SQLiteCompareRepo> repo_;
  std::shared_ptr<storage::SQLiteMetadataRepo> meta_;
  std::string projectId_;
  // Kept as a member so that a test can change the config and write the job back.
  compare::Job job_;
  std::unique_ptr<CompareService> svc_;
};

// Regenerate with WORKSPACE_GOLDEN_UPDATE=1 (then read the diff before committing it).
TEST_F(PairWorkspaceTest, WholeWorkspaceThroughTheBridgeMatchesTheGoldenFile) {
  shell::Dispatcher table;
  svc_->Bind(table);
  // The arguments go in as a JSON array, pair id first and then the light flag, so this also
  // covers the binding by name and the conversion of the result to JSON.
  auto got = table.Call("CompareService", "GetPairWorkspace", Json::array({"pair-1", true}));
  ASSERT_TRUE(got) << got.error().Text();
  const std::string path = std::string(TEST_DATA_DIR) + "/pair_workspace.golden.json";
  const std::string text = got->dump(2) + "\n";
  // An update run writes the file and returns before the comparison, so its passing says nothing
  // about the output.
  if (std::getenv("WORKSPACE_GOLDEN_UPDATE") != nullptr) {
    std::ofstream(path) << text;
    return;
  }
  // A file that cannot be read counts as empty text. That can never match, since the text ends at
  // least in a newline, so a missing golden file fails the test.
  EXPECT_EQ(text, fileio::ReadFile(path, 1 << 22).value_or(""));
}

TEST_F(PairWorkspaceTest, ResponseAndCachedContext) {
  auto w = svc_->Workspace().GetPairWorkspace("pair-1", true);
  ASSERT_TRUE(w) << w.error().Text();
  const Json j = ToJson(*w);

  EXPECT_EQ(j["metadataFlags"], Json::array()) << "a stored null is an empty list";
  EXPECT_EQ(j["focusKeywords"], (Json{"王建国", "备品备件"})) << "trimmed, once, two runes or more";
  EXPECT_FALSE(j["sameFile"].get<bool>());
  EXPECT_EQ(j["imageCompare"]["exactCount"], 1) << "light keeps the stored comparison";
  EXPECT_EQ(j["formatCompare"]["overallScore"], 0.4);
  EXPECT_TRUE(j["formatCompare"]["dimensions"].is_null()) << "light holds only the stored score";
  // Marks that do not apply are left out of the JSON instead of being written as false, hence the
  // checks for the key itself.
  EXPECT_FALSE(j.contains("needsReanalyze"));
  EXPECT_FALSE(j.contains("needsPairRerun"));
  EXPECT_EQ(j["workspaceValidation"], (Json{{"ok", true}, {"message", "ok"}}));
  EXPECT_FALSE(j.contains("tenderExclusion")) << "the job had no tender document";
  EXPECT_EQ(j["metadataA"][0]["key"], "author") << "sorted by key";
  // The page is told which values the writing program filled in, and only those.
  EXPECT_EQ(j["metadataB"][2], (Json{{"key", "template_source"}, {"value", "Normal.dotm"}, {"source", "docx"}, {"programDefault", true}}));
  // Sorted by key, side B reads author, company, template_source: index 0 is the author and index
  // 2 the template.
  EXPECT_FALSE(j["metadataB"][0].contains("programDefault"));
  ASSERT_TRUE(j.contains("entityReviews"));
  ASSERT_TRUE(j.contains("collusionClues"));
  // The one fingerprint segment has a count of its own and does not enter the content count
  // checked further down.
  EXPECT_EQ(j["visibleFingerprintCount"], 1);

  // Kinds: fingerprint and entity segments are no display matches.
  ASSERT_EQ(w->Matches.size(), 3u);
  // Five stored segments less the entity review and the fingerprint hint leave three. They travel
  // without their texts; GetMatchTexts answers those for a single match.
  for (const auto& m : w->Matches) {
    EXPECT_TRUE(m.TextA.empty() && m.TextB.empty() && m.TextARaw.empty() && m.SentenceHits.empty()) << m.ID;
    EXPECT_NE(m.ID, "pair-1-review");
  }
  int excluded = 0;
  for (const auto& m : w->Matches) excluded += m.ExcludedByTender;
  EXPECT_EQ(excluded, 1);
  // Three display matches less the one excluded by the tender give 2.
  EXPECT_EQ(w->VisibleContentCount, 2) << "the tender match is not counted";

  auto ctx = svc_->Workspace().ParagraphContextsForTests().Get("pair-1");
  ASSERT_NE(ctx, nullptr) << "the context is left behind";
  // The cached context holds the same three matches as the response, but the texts were removed
  // from the response only. Paging needs them, so stripping must not reach the cached copy.
  ASSERT_EQ(ctx->matches.size(), 3u);
  EXPECT_FALSE(ctx->matches[0].TextA.empty()) << "the cached matches keep their texts";
  EXPECT_EQ(ctx->matches[0].Tier, w->Matches[0].Tier) << "and are the enriched ones";
  auto page = svc_->Workspace().GetWorkspaceParagraphRange("pair-1", "a", 0, 5);
  ASSERT_TRUE(page);
  // This compares the pointers, so an equal context built anew would fail: the range request has
  // to find the one that the workspace call left.
  EXPECT_EQ(svc_->Workspace().ParagraphContextsForTests().Get("pair-1"), ctx) << "paging uses the workspace's context";

  // A paragraph text of a full manifest is the match's own text.
  ASSERT_FALSE(w->ParagraphsPartial);
  // Index 1 is the body paragraph. The marks show that the match was laid onto the paragraph, not
  // just its text copied.
  EXPECT_EQ(w->ParagraphsA[1].Text, kBodyA);
  EXPECT_FALSE(w->ParagraphsA[1].Marks.empty());
}

// The limit holds for each side alone: 80 and 80 are still full, while a single paragraph more on
// either side makes the whole answer partial.
TEST_F(PairWorkspaceTest, ManifestsTurnPartialAbove80Paragraphs) {
  struct Case {
    int a, b;
    bool partial;
  } cases[] = {{80, 80, false}, {81, 80, true}, {80, 81, true}};
  for (const auto& c : cases) {
    // The stored segments reach only to paragraph 10, so they remain valid for each of these sizes
    // and no case is refused as stale.
    PutDocuments(c.a, c.b);
    auto w = svc_->Workspace().GetPairWorkspace("pair-1", true);
    ASSERT_TRUE(w) << w.error().Text();
    EXPECT_EQ(w->ParagraphsPartial, c.partial) << c.a << "/" << c.b;
    // The count is that of the whole document, also when the paragraph list is partial.
    EXPECT_EQ(w->DocA.ParagraphCount, c.a);
    EXPECT_EQ(ToJson(*w).contains("paragraphsPartial"), c.partial);
  }
}

// The steps share one store and each change stays in force for the next, so their order matters:
// the pair that must still open is asked before the rows are changed.
TEST_F(PairWorkspaceTest, VersionsProjectAndStaleRefusals) {
  auto old = svc_->Workspace().GetPairWorkspace("pair-old", true);
  ASSERT_TRUE(old) << old.error().Text();
  // Another segment algorithm version does not block the pair. It opens with a rerun mark, and
  // both versions are given so they can be compared.
  EXPECT_TRUE(old->NeedsPairRerun);
  EXPECT_EQ(ToJson(*old)["segmentsAlgoVersion"], "anchor-blue-13");
  EXPECT_EQ(ToJson(*old)["currentSegmentsAlgoVersion"], compare::kSegmentsAlgoVersion);

  // A project that cannot be read gives an evaluated empty keyword list.
  Exec("UPDATE documents SET project_id = 'gone' WHERE id = 'doc-a'");
  auto orphan = svc_->Workspace().GetPairWorkspace("pair-1", true);
  ASSERT_TRUE(orphan) << orphan.error().Text();
  // An empty array, not a missing key: the list was worked out and holds nothing.
  EXPECT_EQ(ToJson(*orphan)["focusKeywords"], Json::array());

  // A match naming a paragraph id the document no longer carries is refused
  // with the counts, and no context stays for the pair.
  auto segs = Segments("pair-1");
  // Entry 1 is the contact segment. Its A id names no paragraph and counts as one missing on A;
  // its B id is blank and counts as an empty key, not as missing on B. That gives A缺1 B缺0 空键1 in
  // the message.
  segs[1].SegANormID = "a-gone";
  segs[1].SegBNormID = "  ";
  auto pair = repo_->GetPair({}, "pair-1");
  ASSERT_TRUE(pair);
  ASSERT_TRUE(repo_->ReplacePairResults({}, &*pair, segs));
  // Makes sure a context exists for the pair, so that the null found after the refusal means it
  // was dropped and not that it was never there.
  ASSERT_TRUE(svc_->Workspace().loadWorkspaceParagraphContext({}, "pair-1"));
  auto blocked = svc_->Workspace().GetPairWorkspace("pair-1", true);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().Text(),
            "[ERR_WORKSPACE_STALE] NormID 不一致：A缺1 B缺0 空键1；请重新分析后再打开对照阅读");
  EXPECT_EQ(svc_->Workspace().ParagraphContextsForTests().Get("pair-1"), nullptr);

  // A stale job is refused before anything else.
  job_.Config.NormConfigHash.clear();
  // Clearing the hash is enough to make the job stale. pair-old is asked because its own segments
  // are untouched, so the refusal can only come from the job.
  ASSERT_TRUE(repo_->UpdateJob({}, job_));
  auto stale = svc_->Workspace().GetPairWorkspace("pair-old", true);
  ASSERT_FALSE(stale);
  EXPECT_THAT(stale.error().Text(), HasSubstr("[ERR_WORKSPACE_STALE]"));
  // The first call of this test opened pair-old with success, so a context left from then has to
  // be gone as well.
  EXPECT_EQ(svc_->Workspace().ParagraphContextsForTests().Get("pair-old"), nullptr);

  auto missing = svc_->Workspace().GetPairWorkspace("no-such-pair", true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "[ERR_NOT_FOUND] 比对 pair 不存在");
}

TEST_F(PairWorkspaceTest, DetailMatchTextsAndTheRetiredDiff) {
  auto detail = svc_->Workspace().GetPairDetail("pair-1");
  ASSERT_TRUE(detail) << detail.error().Text();
  const Json d = ToJson(*detail);
  EXPECT_EQ(d["docA"]["fileName"], "doc-a.docx");
  EXPECT_EQ(d["metadataFlags"], Json::array());
  // The detail lists the review and the fingerprint hint too, unlike the workspace, which shows
  // three matches.
  ASSERT_EQ(d["similarSegments"].size(), 5u) << "every kind";
  // 0.99 is the score of the tender match: exclusion does not take a segment out of this list or
  // change its place.
  EXPECT_EQ(d["similarSegments"][0]["score"], 0.99) << "highest score first";

  // Both ids are trimmed before use. A blank pair id skips the ownership check and is filled from
  // the segment, while a pair id that is given must be the segment's own. wantPair is read only
  // where wantError is empty.
  struct Case {
    const char* name;
    std::string pair;
    std::string match;
    std::string wantError;  // empty: answered
    std::string wantPair;
  } cases[] = {
      {"own pair", "pair-1", "pair-1-body", "", "pair-1"},
      {"empty pair id takes the segment's", "  ", " pair-1-body ", "", "pair-1"},
      {"a sentence row answers for its segment", "pair-1", "pair-1-body#sent2", "", "pair-1"},
      {"another pair's segment", "pair-old", "pair-1-body", "match 不属于该文档对", ""},
      {"no match id", "pair-1", " ", "matchId required", ""},
      {"unknown segment", "pair-1", "nope", "[ERR_NOT_FOUND] 相似段落不存在", ""},
  };
  for (const auto& c : cases) {
    auto got = svc_->Workspace().GetMatchTexts(c.pair, c.match);
    if (!c.wantError.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Text(), c.wantError) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
    EXPECT_EQ(got->PairID, c.wantPair) << c.name;
    EXPECT_EQ(got->TextA, kBodyA) << c.name;
    EXPECT_EQ(got->CleanB, kBodyB) << c.name;
  }

  // No segment seg-9 is stored, so the answer does not come from a lookup. The id is trimmed and
  // repeated in the message.
  auto diff = svc_->Workspace().GetSegmentDiff("  seg-9 ");
  ASSERT_FALSE(diff);
  EXPECT_EQ(diff.error().Text(), "GetSegmentDiff 已退役：请使用工作台 diffStruct / GetMatchTexts（segmentId=seg-9）");
}

// ---- a real analysis with a tender document ---------------------------------------------

class RealWorkspaceTest : public ResultReadFixture {
 protected:
  // Imports the fixture bids into a new project, runs one analysis (the file
  // named tender as its tender document) and returns the stored job.
  compare::Job Analyse(const std::vector<std::string>& files, const std::string& tender = "") {
    // The members are filled here and not in a SetUp, so a test has to call Analyse before it
    // builds a CompareService from them.
    repo_ = std::make_shared<storage::SQLiteCompareRepo>(db_);
    meta_ = std::make_shared<storage::SQLiteMetadataRepo>(db_);
    importer_ = std::make_shared<document::Importer>(docs_, parseCache_, normCache_, RealRegistry(), nullptr);
    auto norm = normalize::NewService();
    // The ASSERT macros work only in functions that return void, and this one returns the job,
    // hence EXPECT throughout.
    EXPECT_TRUE(norm);
    norm_ = *norm;
    auto proj = manager_->Create({}, "验证");
    EXPECT_TRUE(proj);
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(std::string(TEST_DOCUMENTS_DIR) + "/" + f);
    auto imported = importer_->Import({}, proj->ID, paths);
    EXPECT_TRUE(imported) << imported.error().Text();
    // The importer goes on working in the background after Import returns; the pipeline should not
    // start until that has ended.
    importer_->WaitIdle();
    compare::Pipeline pipeline(storage::StorePipelineDeps(
        db_, repo_, docs_, importer_, norm_, normCache_, meta_));
    compare::Job job;
    job.ID = NewUuid();
    job.ProjectID = proj->ID;
    job.Status = std::string(compare::kJobPending);
    job.Config = compare::DefaultConfig();
    // The document id exists only after the import, so the tender is found by its file name. With
    // the default empty name no file matches, and the job runs without a tender document.
    for (const auto& d : *imported)
      if (d.FileName == tender) job.Config.TenderDocID = d.ID;
    job.CreatedAt = timefmt::Now();
    EXPECT_TRUE(repo_->CreateJob({}, job));
    EXPECT_TRUE(pipeline.Run({}, job));
    // Read back from the store because the pipeline writes its results there; the local job is
    // only what was handed in.
    auto stored = repo_->GetJob({}, job.ID);
    EXPECT_TRUE(stored);
    return *stored;
  }
  // The job's one stored pair (an empty record, and a failure, otherwise).
  compare::PairRecord OnlyPair(const compare::Job& job) {
    // Two bids make one pair. With the tender imported as a third document there would be three
    // pairs if it were compared like a bid, so a size of one also shows that it was kept out.
    auto pairs = repo_->ListPairsByJob({}, job.ID);
    EXPECT_TRUE(pairs && pairs->size() == 1u);
    // Guards front() against an empty or failed listing. Callers stop on the empty ID of the
    // record returned instead.
    return pairs && pairs->size() == 1u ? pairs->front() : compare::PairRecord{};
  }
  std::shared_ptr<storage::SQLiteCompareRepo> repo_;
  std::shared_ptr<storage::SQLiteMetadataRepo> meta_;
  std::shared_ptr<document::Importer> importer_;
  normalize::ServicePtr norm_;
};

// The road bids copy each other wholesale: one level, "high", in the store, the
// overview, the project card and both workbooks, and one similarity figure.
TEST_F(RealWorkspaceTest, TheRoadPairIsHighEverywhere) {
  const compare::Job job =
      Analyse({"bid_road_original.docx", "bid_road_edited.docx", "tender_road.docx"}, "tender_road.docx");
  const compare::PairRecord pair = OnlyPair(job);
  ASSERT_FALSE(pair.ID.empty());
  EXPECT_EQ(pair.Flag, "high");
  EXPECT_GE(pair.OverallScore, pair.EvidenceScore) << "metadata never lowers the score";

  CompareService svc(ResultReadDeps(repo_, importer_, norm_, meta_));
  auto overview = svc.Results().GetResultByJob(job.ID);
  ASSERT_TRUE(overview) << overview.error().Text();
  ASSERT_EQ(overview->Matrix.size(), 1u);
  ASSERT_EQ(overview->TopPairs.size(), 1u);
  const PairSummaryDTO& top = overview->TopPairs.front();
  EXPECT_EQ(top.RiskLevel, "high");
  EXPECT_EQ(top.Flag, pair.Flag);
  EXPECT_EQ(top.Scores.Flag, pair.Flag);
  EXPECT_EQ(overview->Matrix.front().RiskLevel, "high");
  ASSERT_FALSE(top.RiskTriggers.empty());
  EXPECT_THAT(top.RiskTriggers.front(), ::testing::StartsWith("雷同段 "));

  // The export takes its risk from the overview and its passages from the workspace, so the
  // workbook can agree with the store only if both readers do.
  auto risk = resolvePairExportRisk(pair.ID, *overview);
  ASSERT_TRUE(risk);
  auto ws = svc.Workspace().GetPairWorkspace(pair.ID, true);
  ASSERT_TRUE(ws) << ws.error().Text();
  EXPECT_EQ(ws->Scores.Flag, "high");
  const report::PairEvidenceWorkbook wb = buildPairEvidenceWorkbook(*risk, {"严格", 8, 0}, *ws);
  EXPECT_EQ(wb.RiskLevel, "high");
  // The one conversion from score to percent is applied to the stored score here and again for the
  // card below, so a surface that rounds in its own way fails.
  EXPECT_DOUBLE_EQ(wb.RepeatRatePct, compare::SimilarityPercent(pair.OverallScore));
  const report::CompareResultExport book = compareResultFromDTO(*overview);
  ASSERT_EQ(book.TopPairs.size(), 1u);
  EXPECT_EQ(book.TopPairs.front().RiskLevel, "high");

  // The card list reads the saved summary, so it has to be written first.
  ASSERT_TRUE(svc.Results().persistLatestCardSummary(job.ProjectID));
  auto cards = svc.Results().ListProjectCardSummaries({job.ProjectID});
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].RiskLevel, "high");
  EXPECT_DOUBLE_EQ(cards[0].RepeatRate, compare::SimilarityPercent(pair.OverallScore));
  // Lets importer work end before the local service and then the fixture go away.
  importer_->WaitIdle();
}

// Two bids of other bidders, wording and formatting that share only a price
// table's header row and a cover's date line: "low", with no format trigger.
TEST_F(RealWorkspaceTest, IndependentBidsOfOtherFormattingAreLow) {
  const compare::Job job = Analyse({"bid_hospital_other.docx", "bid_school_furniture.docx"});
  const compare::PairRecord pair = OnlyPair(job);
  ASSERT_FALSE(pair.ID.empty());
  // The score has to stay strictly below the medium limit, which is where a format trigger could
  // begin.
  EXPECT_LT(pair.FormatScore, compare::kFormatMediumScore);
  EXPECT_GT(pair.FormatScore, 0) << "they do share some formatting";
  EXPECT_EQ(pair.Flag, "none");

  CompareService svc(ResultReadDeps(repo_, importer_, norm_, meta_));
  auto overview = svc.Results().GetResultByJob(job.ID);
  ASSERT_TRUE(overview) << overview.error().Text();
  ASSERT_EQ(overview->TopPairs.size(), 1u);
  const PairSummaryDTO& top = overview->TopPairs.front();
  // The two fields use different words for the same outcome: a stored flag of none is shown as the
  // risk level low.
  EXPECT_EQ(top.RiskLevel, "low");
  EXPECT_EQ(top.Flag, "none");
  // The loop prints the offending format trigger if there is one; the check after it is stricter
  // and allows no trigger of any kind.
  for (const auto& t : top.RiskTriggers) EXPECT_THAT(t, ::testing::Not(::testing::StartsWith("版式相似"))) << t;
  EXPECT_TRUE(top.RiskTriggers.empty());
  importer_->WaitIdle();
}

TEST_F(RealWorkspaceTest, LightAgainstFullAndTheTenderRecord) {
  const compare::Job job =
      Analyse({"bid_road_original.docx", "bid_road_edited.docx", "tender_road.docx"}, "tender_road.docx");
  const std::string pairId = OnlyPair(job).ID;
  ASSERT_FALSE(pairId.empty());

  CompareService svc(ResultReadDeps(repo_, importer_, norm_, meta_));

  auto light = svc.Workspace().GetPairWorkspace(pairId, true);
  ASSERT_TRUE(light) << light.error().Text();
  auto full = svc.Workspace().GetPairWorkspace(pairId, false);
  ASSERT_TRUE(full) << full.error().Text();
  // Light has just the stored format score. Only the full load compares the files themselves and
  // so fills in the dimensions.
  EXPECT_FALSE(light->FormatCompare.HasDetail);
  EXPECT_TRUE(full->FormatCompare.HasDetail) << "full parses both files";
  EXPECT_FALSE(full->FormatCompare.Detail.Dimensions.empty());
  EXPECT_EQ(light->Matches, full->Matches) << "everything but the two comparisons is the same";
  EXPECT_EQ(light->ParagraphsA, full->ParagraphsA);

  ASSERT_TRUE(full->TenderExclusion);
  const Json tender = ToJson(*full->TenderExclusion);
  EXPECT_EQ(tender["tenderDocName"], "tender_road.docx");
  EXPECT_EQ(tender["enabled"], true);
  // The flag has to agree with the count whatever the count is; the line after it is the one that
  // demands exclusions, and it counts paragraphs, not segments.
  EXPECT_EQ(tender["hasExcludedSegments"], tender["excludedSegmentCount"].get<int>() > 0);
  EXPECT_GT(tender["excludedParagraphCount"].get<int>(), 0) << "both bids quote the tender's clauses";
  EXPECT_FALSE(full->NeedsReanalyze);
  EXPECT_TRUE(full->WorkspaceValidation && full->WorkspaceValidation->OK);
  EXPECT_GT(full->VisibleContentCount, 0);

  // The clue bar holds the facts both bids name in their matched passages (the
  // bidder, the signatory, the project manager, whose paragraph the tender no
  // longer hides, and the technical lead), and none of the sentence
  // fragments that the entity expressions also find ("为第一责", "近五年我公司",
  // "城区市政建设管理中心", "东城区滨河大道改造工程").
  ASSERT_TRUE(full->CollusionClues);
  std::vector<std::string> groups;
  for (const auto& g : full->CollusionClues->EntityGroups) groups.push_back(g.Label + "：" + g.Value);
  // Sorted so that the order of the groups in the clue bar is not part of the check. The
  // comparison is by bytes, which puts 人员 before 公司 in the expected list.
  std::sort(groups.begin(), groups.end());
  EXPECT_EQ(groups, (std::vector<std::string>{"人员：张华", "人员：李明", "人员：王建国", "公司：华信路桥建设有限公司"}));

  // The visible counts' fallback is the light workspace.
  auto counts = svc.Results().visibleCountsFromPairWorkspace(pairId);
  ASSERT_TRUE(counts) << counts.error().Text();
  // The counts come as content first and fingerprints second. They are compared with the full
  // workspace, so light and full must count alike.
  EXPECT_EQ(counts->first, full->VisibleContentCount);
  EXPECT_EQ(counts->second, full->VisibleFingerprintCount);
  importer_->WaitIdle();
}

}  // namespace
}  // namespace tendra::app

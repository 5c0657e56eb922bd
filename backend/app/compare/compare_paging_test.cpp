/*
 * Checks how the compare service pages a pair's paragraphs: capping and widening ranges to whole
 * table rows, refusals, matched text and marks, the small context cache, concurrent use and the
 * calls bound for JSON. A shared base seeds two parsed documents and a completed job; the fixtures
 * add pairs, segments and ready-made normalized documents, stored under the cache key derived from
 * the job's options. The service is given the repository, the document store and the normalized
 * cache but no importer or normaliser, so the seeded entries have to satisfy its reads. The tests
 * then ask for pages and look into the cached contexts through ParagraphContextsForTests().
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backend/app/compare/compare_service.h"
#include "backend/app/workspace/workspace_context.h"
#include "backend/app/testing/store_fixture.h"
#include "backend/app/workspace/workspace_test_fixture.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/normalize/table_row_views.h"
#include "backend/domain/normalize/version_key.h"
#include "backend/infra/storage/compare_repo.h"

namespace tendra::app {
namespace {

using ::testing::HasSubstr;

// More than one capped page of 150 paragraphs, so both a cut-off page and a remainder can be
// tested.
constexpr int kParas = 200;
constexpr const char* kShared = "共同文本甲乙丙丁戊己庚辛壬癸子丑寅卯";

// 200 paragraphs; a table row of six cells at positions 148..153 (across 150),
// a two-cell row before it and one after it.
normalize::NormalizedDocument GeneratedDocument(const std::string& side) {
  std::vector<testing::ParaSpec> specs;
  for (int i = 0; i < kParas; ++i) {
    testing::ParaSpec s{"第" + std::to_string(i) + "段" + side + "的正文内容。"};
    // Paragraph 2 wraps the shared text in a prefix and a full stop: 4 + 18 + 1 = 23 runes. The
    // difference from the bare 18 runes lets a test tell the paragraph's own text from the match's
    // text.
    if (i == 2) s.Text = std::string("第2段：") + kShared + "。";
    // Row 0 holds paragraphs 145 to 147, row 1 holds 148 to 153 and row 2 holds 154 and 155. The
    // neighbouring rows are there so that widening around 150 has to stop at the edges of row 1
    // instead of taking in the whole table.
    if (i >= 145 && i <= 147) s.PathKey = "t/0/r/0/c/" + std::to_string(i - 145);
    if (i >= 148 && i <= 153) s.PathKey = "t/0/r/1/c/" + std::to_string(i - 148) + "/p/0";
    if (i >= 154 && i <= 155) s.PathKey = "t/0/r/2/c/" + std::to_string(i - 154);
    specs.push_back(std::move(s));
  }
  normalize::NormalizedDocument d;
  d.Paragraphs = testing::Layout(specs, side);
  // The grid sits on the table's first cell, and its six columns match the widest row. The
  // structure has to be complete here: loadNormalized turns to the importer when
  // NeedsStructuredRebuild reports a gap, and these fixtures configure none.
  auto grid = std::make_shared<normalize::TableGridSnapshot>();
  grid->ColCount = 6;
  d.Paragraphs[145].TableGrid = grid;
  for (const auto& p : d.Paragraphs) d.FullText += p.Text + "\n";
  // One section covers paragraphs 0 to 199; ParaEnd is one past the last index.
  normalize::Section s0;
  s0.ID = "s0";
  s0.Title = "全文";
  s0.ParaEnd = kParas;
  d.Sections = {s0};
  d.SourceFormat = "docx";
  return d;
}

// A project with the parsed documents doc-a and doc-b and the completed job job-1.
class TwoDocumentStore : public StoreFixture {
 protected:
  // Fills the caller's job as well as storing it, because the fixtures need its ID and options
  // afterwards. It returns void since the ASSERT macros leave a function with a plain return.
  void SeedDocumentsAndJob(const std::string& projectName, compare::Job& job) {
    repo_ = std::make_shared<storage::SQLiteCompareRepo>(db_);
    auto proj = manager_->Create({}, projectName);
    ASSERT_TRUE(proj);
    for (const char* id : {"doc-a", "doc-b"}) {
      document::Document d;
      d.ID = id;
      d.ProjectID = proj->ID;
      d.FileName = std::string(id) + ".docx";
      d.FilePath = (dir_.Path() / d.FileName).string();
      d.FileHash = id;
      d.Format = "docx";
      d.Status = std::string(document::kStatusParsed);
      ASSERT_TRUE(docs_->Save({}, d));
    }
    job.ID = "job-1";
    job.ProjectID = proj->ID;
    job.Status = "completed";
    job.Config = compare::DefaultConfig();
    // Computed after Config is set, and stored with the job. A hash that does not match the config
    // makes the service refuse the job as stale, as RefusalsAndErrors shows.
    job.Config.NormConfigHash = compare::ComputeNormConfigHash(job.Config);
    ASSERT_TRUE(repo_->CreateJob({}, job));
  }

  std::shared_ptr<storage::SQLiteCompareRepo> repo_;
};

class ParagraphPagingTest : public TwoDocumentStore {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    compare::Job job;
    SeedDocumentsAndJob("分页", job);
    // A failed ASSERT inside the helper leaves only the helper, so the set-up has to stop itself
    // before it uses a half-filled job.
    if (HasFatalFailure()) return;
    std::vector<compare::PairRecord> pairs;
    // Three pairs over the same two documents: one more than the context cache keeps, which the
    // displacement test relies on.
    for (const char* id : {"pair-1", "pair-2", "pair-3"}) {
      compare::PairRecord p;
      p.ID = id;
      p.JobID = job.ID;
      p.DocAID = "doc-a";
      p.DocBID = "doc-b";
      pairs.push_back(p);
    }
    ASSERT_TRUE(repo_->SavePairs({}, pairs));

    // The two numbers are the paragraph indexes on side A and side B, as the fingerprint segment
    // below shows with 40 and 41.
    auto confirmed = testing::Segment("seg-c", 2, 2, 0.95, kShared, kShared);
    confirmed.MatchKind = "";  // empty counts as confirmed
    // Paragraph 148 is the first cell of the six-cell row, so this segment names the row by its
    // leader alone.
    auto row = testing::Segment("seg-t", 148, 148, 0.9, "第148段a的正文内容。", "第148段b的正文内容。");
    row.MatchKind = "table_row";
    auto fp = testing::Segment("seg-f", 40, 41, 0.5, "第40段a的正文内容。", "第41段b的正文内容。");
    fp.MatchKind = "fingerprint";
    ASSERT_TRUE(repo_->SaveSegments({}, {confirmed, row, fp}));

    normalize::Options opts = job.Config.NormalizeOptions;
    // The key has to come from the same options as the job's stored config. Under another key the
    // lookup would miss, and there is no normaliser to fall back on.
    const std::string key = normalize::VersionKey(opts);
    docA_ = GeneratedDocument("a");
    docB_ = GeneratedDocument("b");
    ASSERT_TRUE(normCache_->Put({}, "doc-a", key, &docA_));
    ASSERT_TRUE(normCache_->Put({}, "doc-b", key, &docB_));

    CompareServiceDeps d;
    d.repo = repo_;
    d.docs = docs_;
    d.normCache = normCache_;
    svc_ = std::make_unique<CompareService>(std::move(d));
  }
  void TearDown() override {
    // The service shares the fixture's stores, so it is released before the base tears them down.
    svc_.reset();
    StoreFixture::TearDown();
  }

  normalize::NormalizedDocument docA_;
  normalize::NormalizedDocument docB_;
  std::unique_ptr<CompareService> svc_;
};

// Ends are exclusive and the widening comes after the cap. From 0 the cap gives 150, which falls
// inside the row 148 to 153, so the page runs on to 154 and holds 154 paragraphs. From 150 the
// start moves back to 148 and the end is clipped to 200, giving 52.
TEST_F(ParagraphPagingTest, RangesAreCappedAndWidenedToWholeRows) {
  struct Case {
    const char* name;
    std::string side;
    int start;
    int end;
    int wantFirst;
    int wantCount;
  } cases[] = {
      {"capped at 150, widened to the row's end", "a", 0, 1'000'000, 0, 154},
      {"starting inside a row", "A", 150, 1'000'000, 148, 52},
      {"no table row", "b", 10, 20, 10, 10},
      {"end clipped", "B", 190, 260, 190, 10},
      {"start at the count", "a", kParas, kParas + 5, 0, 0},
  };
  for (const auto& c : cases) {
    auto got = svc_->Workspace().GetWorkspaceParagraphRange("pair-1", c.side, c.start, c.end);
    ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
    ASSERT_EQ(static_cast<int>(got->size()), c.wantCount) << c.name;
    // A start equal to the paragraph count is a valid request with an empty page, and front() and
    // back() must not be called on an empty vector.
    if (c.wantCount > 0) {
      EXPECT_EQ(got->front().Index, c.wantFirst) << c.name;
      EXPECT_EQ(got->back().Index, c.wantFirst + c.wantCount - 1) << c.name;
    }
  }
  // The full read is not subject to the page cap: all 200 paragraphs come back.
  auto full = svc_->Workspace().GetWorkspaceParagraphsFull("pair-1", "b");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), static_cast<size_t>(kParas));
}

TEST_F(ParagraphPagingTest, RefusalsAndErrors) {
  struct Case {
    const char* name;
    std::string pair;
    std::string side;
    int start;
    int end;
    std::string want;
  } cases[] = {
      {"negative start", "pair-1", "a", -1, 10, "[ERR_INVALID_ARG] 无效段落范围"},
      {"empty range", "pair-1", "a", 5, 5, "[ERR_INVALID_ARG] 无效段落范围"},
      {"two letters", "pair-1", "ab", 0, 10, "[ERR_INVALID_ARG] side 必须为 a 或 b"},
      {"other letter", "pair-1", "c", 0, 10, "[ERR_INVALID_ARG] side 必须为 a 或 b"},
      {"no side", "pair-1", "", 0, 10, "[ERR_INVALID_ARG] side 必须为 a 或 b"},
      {"a missing pair reports the pair first", "no-such-pair", "x", 0, 10, ""},
  };
  // An empty want means that the exact text is left open. The missing pair is asked for with the
  // bad side "x" as well, so an error that does not mention side proves that the pair is looked up
  // first.
  for (const auto& c : cases) {
    auto got = svc_->Workspace().GetWorkspaceParagraphRange(c.pair, c.side, c.start, c.end);
    ASSERT_FALSE(got) << c.name;
    if (!c.want.empty())
      EXPECT_EQ(got.error().Text(), c.want) << c.name;
    else
      EXPECT_THAT(got.error().Text(), ::testing::Not(HasSubstr("side"))) << c.name;
  }
  EXPECT_FALSE(svc_->Workspace().GetWorkspaceParagraphsFull("pair-1", "ab"));
  EXPECT_EQ(svc_->Workspace().ParagraphContextsForTests().Get("no-such-pair"), nullptr) << "nothing is cached on an error";

  // A stale job is refused and nothing is cached.
  auto job = repo_->GetJob({}, "job-1");
  ASSERT_TRUE(job);
  // Replaces the stored hash with one that does not match the config, which is what a changed
  // normalisation looks like to the check.
  job->Config.NormConfigHash = "0000";
  ASSERT_TRUE(repo_->UpdateJob({}, *job));
  // Uses pair-2, which this test has not loaded before, so the empty cache entry checked below can
  // only mean that the refused load stored nothing.
  auto stale = svc_->Workspace().GetWorkspaceParagraphRange("pair-2", "a", 0, 10);
  ASSERT_FALSE(stale);
  EXPECT_THAT(stale.error().Text(), HasSubstr("[ERR_WORKSPACE_STALE]"));
  EXPECT_EQ(svc_->Workspace().ParagraphContextsForTests().Get("pair-2"), nullptr);
}

TEST_F(ParagraphPagingTest, TextSyncAndCachedMarks) {
  auto got = svc_->Workspace().GetWorkspaceParagraphRange("pair-1", "a", 0, 5);
  ASSERT_TRUE(got) << got.error().Text();
  const auto& p2 = (*got)[2];
  ASSERT_TRUE(p2.Matched);
  EXPECT_EQ(p2.Text, kShared) << "the strongest match's text replaces the paragraph's";
  EXPECT_EQ(p2.DisplayText, kShared);
  // Text is now the match's 18 runes, while TextLength still counts the paragraph's 23. Code that
  // uses both must not take one for the length of the other.
  EXPECT_EQ(p2.TextLength, static_cast<int>(utf8::RuneCount(std::string("第2段：") + kShared + "。")))
      << "the length stays the paragraph's";
  EXPECT_FALSE(p2.Marks.empty());
  EXPECT_FALSE((*got)[3].Matched);

  auto ctx = svc_->Workspace().ParagraphContextsForTests().Get("pair-1");
  ASSERT_NE(ctx, nullptr);
  for (const auto& m : ctx->matches) EXPECT_NE(m.ID, "seg-f") << "fingerprint segments take no part";
  ASSERT_TRUE(ctx->marksByIndexA.contains(2));
  // A copy by value, not a reference, so the later comparison would notice a change made inside
  // the context.
  const auto cached = ctx->marksByIndexA.at(2);
  // Marks handed out are copies: editing them leaves the cache as it was.
  (*got)[2].Marks.clear();
  auto again = svc_->Workspace().GetWorkspaceParagraphRange("pair-1", "a", 0, 5);
  ASSERT_TRUE(again);
  EXPECT_EQ(ctx->marksByIndexA.at(2), cached);
  EXPECT_EQ(svc_->Workspace().ParagraphContextsForTests().Get("pair-1"), ctx) << "the second page reuses the context";
}

// Loads pairs 1 and 2, then 3, and expects two contexts to remain. Pair 3 must be one of them;
// which of the older two went is deliberately not asserted in the count.
TEST_F(ParagraphPagingTest, AThirdPairDisplacesOneAndAClearRebuilds) {
  ASSERT_TRUE(svc_->Workspace().GetWorkspaceParagraphRange("pair-1", "a", 0, 5));
  ASSERT_TRUE(svc_->Workspace().GetWorkspaceParagraphRange("pair-2", "a", 0, 5));
  auto first = svc_->Workspace().ParagraphContextsForTests().Get("pair-1");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(svc_->Workspace().ParagraphContextsForTests().Get("pair-2"), nullptr);
  ASSERT_TRUE(svc_->Workspace().GetWorkspaceParagraphRange("pair-3", "a", 0, 5));
  int held = 0;
  for (const char* id : {"pair-1", "pair-2", "pair-3"}) held += svc_->Workspace().ParagraphContextsForTests().Get(id) != nullptr;
  EXPECT_EQ(held, 2);
  EXPECT_NE(svc_->Workspace().ParagraphContextsForTests().Get("pair-3"), nullptr);
  // The local pointer shares ownership, so displacement drops the cache's hold on the context
  // without destroying it under a reader.
  EXPECT_FALSE(first->matches.empty()) << "a displaced context stays usable by its holder";

  // A rerun stores new segments and clears the context: the next page shows them.
  auto before = svc_->Workspace().GetWorkspaceParagraphRange("pair-3", "a", 0, 5);
  ASSERT_TRUE(before);
  EXPECT_FALSE((*before)[2].Matched);
  auto pair3 = repo_->GetPair({}, "pair-3");
  ASSERT_TRUE(pair3);
  auto seg = testing::Segment("seg-r", 2, 2, 0.95, kShared, kShared);
  // The segments seeded in SetUp do not show on pair-3, as the unmatched paragraph above confirms,
  // so the new one is assigned to this pair explicitly.
  seg.PairID = "pair-3";
  ASSERT_TRUE(repo_->ReplacePairResults({}, &*pair3, {seg}));
  // Clearing comes after the new results are stored. In the reverse order, a page read in between
  // would rebuild the context from the old segments and keep it.
  svc_->Workspace().ClearPairParagraphContext("pair-3");
  EXPECT_EQ(svc_->Workspace().ParagraphContextsForTests().Get("pair-3"), nullptr);
  auto after = svc_->Workspace().GetWorkspaceParagraphRange("pair-3", "a", 0, 5);
  ASSERT_TRUE(after);
  EXPECT_TRUE((*after)[2].Matched);
  EXPECT_NE(svc_->Workspace().ParagraphContextsForTests().Get("pair-3"), nullptr);

  svc_->Workspace().ParagraphContextsForTests().Put("", first);
  svc_->Workspace().ParagraphContextsForTests().Put("pair-x", nullptr);
  EXPECT_EQ(svc_->Workspace().ParagraphContextsForTests().Get("pair-x"), nullptr);
}

// Four readers page through three pairs while two writers keep replacing and clearing contexts.
// The test asks only that each read succeeds with a non-empty page, since the contexts being
// swapped in are pair-1's, stored under other pairs' names.
TEST_F(ParagraphPagingTest, PagingFromManyThreadsWhileOthersStoreAndClear) {
  auto seed = svc_->Workspace().loadWorkspaceParagraphContext({}, "pair-1");
  ASSERT_TRUE(seed) << seed.error().Text();
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The loop counter is captured by value because it changes while the threads run; the rest may
    // be captured by reference, as the threads are joined before the function returns.
    threads.emplace_back([&, t] {
      const std::string pair = "pair-" + std::to_string(1 + t % 3);
      for (int i = 0; i < 6; ++i) {
        // The starts are 0, 37, 74, 111, 148 and 185, all below 200, so an empty page always
        // counts as a failure. Failures go to an atomic counter and are asserted once on the main
        // thread.
        auto got = svc_->Workspace().GetWorkspaceParagraphRange(pair, t % 2 ? "a" : "B", (i * 37) % kParas, kParas);
        if (!got || got->empty()) failures++;
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      while (!stop.load()) {
        svc_->Workspace().ParagraphContextsForTests().Put(t ? "pair-2" : "pair-3", *seed);
        svc_->Workspace().ClearPairParagraphContext(t ? "pair-1" : "pair-2");
      }
    });
  }
  // The readers finish by themselves, but the writers loop until stop is set. Joining a writer
  // before that would wait for ever.
  for (int t = 0; t < 4; ++t) threads[static_cast<size_t>(t)].join();
  stop = true;
  for (size_t t = 4; t < threads.size(); ++t) threads[t].join();
  EXPECT_EQ(failures.load(), 0);
}

// Goes through the dispatcher with JSON arguments, so it also covers the bound names, the argument
// order and the field names of the result. The range 1 to 4 gives three paragraphs, and element 1
// is paragraph 2, the matched one.
TEST_F(ParagraphPagingTest, BoundPagingMethods) {
  shell::Dispatcher table;
  svc_->Bind(table);
  auto got = table.Call("CompareService", "GetWorkspaceParagraphRange", Json::array({"pair-1", "a", 1, 4}));
  ASSERT_TRUE(got) << got.error().Text();
  ASSERT_TRUE(got->is_array());
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0]["index"], 1);
  EXPECT_EQ((*got)[1]["text"], kShared);
  EXPECT_EQ((*got)[1]["matched"], true);
  auto full = table.Call("CompareService", "GetWorkspaceParagraphsFull", Json::array({"pair-1", "b"}));
  ASSERT_TRUE(full) << full.error().Text();
  EXPECT_EQ(full->size(), static_cast<size_t>(kParas));
  ASSERT_TRUE(table.Call("CompareService", "ClearPairParagraphContext", Json::array({"pair-1"})));
  EXPECT_EQ(svc_->Workspace().ParagraphContextsForTests().Get("pair-1"), nullptr);
}

// A matched table row reads once, in full workspaces and in paged ranges: its
// leader keeps its own cell text and the row's marks sit on the row's own line.
class MatchedTableRowTest : public TwoDocumentStore {
 protected:
  static constexpr const char* kRowText = "分项工程 · 工程量 · 综合单价";  // as the row channel stores it

  // A heading, one row of three cells at paragraphs 1 to 3, and a closing paragraph that differs
  // by side.
  static normalize::NormalizedDocument RowDocument(const std::string& side) {
    std::vector<testing::ParaSpec> specs{{"第一章 工程量清单", "", true, 1},
                                         {"分项工程", "t/0/r/0/c/0/p/0"},
                                         {"工程量", "t/0/r/0/c/1/p/0"},
                                         {"综合单价", "t/0/r/0/c/2/p/0"},
                                         {side + "方自有的结尾说明。"}};
    normalize::NormalizedDocument d;
    d.Paragraphs = testing::Layout(specs, side);
    for (const auto& p : d.Paragraphs) d.FullText += p.Text + "\n";
    auto grid = std::make_shared<normalize::TableGridSnapshot>();
    grid->ColCount = 3;
    d.Paragraphs[1].TableGrid = grid;
    // Derived from the paragraphs, so it has to follow their layout and the grid assignment.
    d.TableRowViews = normalize::DeriveTableRowViews(d.Paragraphs);
    d.Sections = {normalize::Section{.ID = "s0", .Title = "全文", .ParaEnd = static_cast<int>(specs.size())}};
    d.SourceFormat = "docx";
    return d;
  }

  void SetUp() override {
    StoreFixture::SetUp();
    compare::Job job;
    SeedDocumentsAndJob("表格行", job);
    if (HasFatalFailure()) return;
    compare::PairRecord pair;
    pair.ID = "pair-1";
    pair.JobID = job.ID;
    pair.DocAID = "doc-a";
    pair.DocBID = "doc-b";
    ASSERT_TRUE(repo_->SavePairs({}, {pair}));
    // The segment points at paragraph 1 alone on both sides, although its text joins all three
    // cells.
    auto row = testing::Segment("seg-row", 1, 1, 0.96, kRowText, kRowText);
    row.MatchKind = "table_row";
    row.EvidenceTier = "red";
    row.SegANormID = "a-n1";
    row.SegBNormID = "b-n1";
    ASSERT_TRUE(repo_->SaveSegments({}, {row}));
    const std::string key = normalize::VersionKey(job.Config.NormalizeOptions);
    auto a = RowDocument("a");
    auto b = RowDocument("b");
    ASSERT_TRUE(normCache_->Put({}, "doc-a", key, &a));
    ASSERT_TRUE(normCache_->Put({}, "doc-b", key, &b));
    CompareServiceDeps d;
    d.repo = repo_;
    d.docs = docs_;
    d.normCache = normCache_;
    svc_ = std::make_unique<CompareService>(std::move(d));
  }
  void TearDown() override {
    svc_.reset();
    StoreFixture::TearDown();
  }

  // The leader's text and its marks as (start, end) rune pairs.
  static std::pair<std::string, std::vector<std::pair<int, int>>> Leader(
      const std::vector<ParagraphManifestDTO>& manifests) {
    for (const auto& m : manifests) {
      if (m.Index != 1) continue;
      std::vector<std::pair<int, int>> marks;
      for (const auto& mk : m.Marks) marks.emplace_back(mk.Start, mk.End);
      return {m.Text, marks};
    }
    // Without a paragraph 1 the result is an empty text and no marks, so a page that lost the
    // leader fails the comparison instead of passing unnoticed.
    return {};
  }

  std::unique_ptr<CompareService> svc_;
};

// The expected marks are offsets in the displayed row, whose separators take five runes: 4 + 5 =
// 9, then 12 + 5 = 17. In the stored row text the separators take three, which would put the cells
// at 0, 7 and 13, so marks copied over from the stored text would fail here.
TEST_F(MatchedTableRowTest, TheRowReadsOnceWithItsMarksOnItsOwnLine) {
  // 分项工程  ·  工程量  ·  综合单价: the cells start at runes 0, 9 and 17.
  const std::vector<std::pair<int, int>> want{{0, 4}, {9, 12}, {17, 21}};
  auto ws = svc_->Workspace().GetPairWorkspace("pair-1", true);
  ASSERT_TRUE(ws) << ws.error().Text();
  for (const auto* side : {&ws->ParagraphsA, &ws->ParagraphsB}) {
    auto [text, marks] = Leader(*side);
    EXPECT_EQ(text, "分项工程") << "the leader keeps its own cell text";
    EXPECT_EQ(marks, want);
  }
  for (const char* side : {"a", "b"}) {
    // Start 2 and end 3 both fall inside the row, so the leader at 1 is found only if the range is
    // widened backwards.
    for (int start : {0, 2}) {  // the whole side, and a range that starts inside the row
      auto got = svc_->Workspace().GetWorkspaceParagraphRange("pair-1", side, start, 3);
      ASSERT_TRUE(got) << got.error().Text();
      auto [text, marks] = Leader(*got);
      EXPECT_EQ(text, "分项工程") << side << start;
      EXPECT_EQ(marks, want) << side << start;
    }
  }
}

}  // namespace
}  // namespace tendra::app

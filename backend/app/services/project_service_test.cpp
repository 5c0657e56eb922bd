/*
 * Exercises the project service against the fixture's store and checks the outcome twice over: in
 * the JSON the service returns and in row counts read with SQL. Projects are made through the
 * service itself, while documents go in through the repository and dependent rows through raw
 * inserts. Tests about cache rows and deletion keep a second project beside the one under test, so
 * that removing too much shows up as clearly as removing too little.
 */
#include "backend/app/services/project_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/app/testing/store_fixture.h"
#include "backend/base/timefmt.h"
#include "backend/base/uuid.h"
#include "backend/domain/normalize/cleaner.h"

namespace tendra::app {
namespace {

using ::testing::ElementsAre;

class ProjectServiceTest : public StoreFixture {
 protected:
  // The base setup has to run first, since the service is built from the manager, repository and
  // cache that the fixture holds.
  void SetUp() override {
    StoreFixture::SetUp();
    svc_ = std::make_unique<ProjectService>(manager_, docs_, normCache_);
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value; a failed create
  // is recorded and yields an empty id.
  std::string NewProject(const std::string& name = "P") {
    auto p = svc_->CreateProject(name);
    EXPECT_TRUE(p) << p.error().Text();
    return p ? (*p)["id"].get<std::string>() : "";
  }
  // Stores a parsed document together with one normalized_cache row, so each call raises that
  // table's count by one. The hash doubles as file name and path, which keeps documents apart when
  // callers pass different hashes.
  std::string AddDoc(const std::string& projectId, const std::string& hash) {
    document::Document d;
    d.ID = NewUuid();
    d.ProjectID = projectId;
    d.FilePath = "/x/" + hash;
    d.FileName = hash;
    d.FileHash = hash;
    d.Format = "docx";
    d.Status = "parsed";
    d.CreatedAt = d.UpdatedAt = timefmt::Now();
    EXPECT_TRUE(docs_->Save({}, d));
    Exec("INSERT INTO normalized_cache (doc_id, norm_version, norm_json, created_at) VALUES ('" + d.ID +
         "', 'k', '{}', 0)");
    return d.ID;
  }
  std::unique_ptr<ProjectService> svc_;
};

// Covers a blank name, which must leave no project row, then creation without and with default
// keywords.
TEST_F(ProjectServiceTest, CreateTrimsTheNameAndSeedsDefaultFocusKeywords) {
  auto blank = svc_->CreateProject("   ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Text(), "[ERR_INVALID_ARG] 项目名称不能为空");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM projects"), 0);

  // No settings file: the settings stay empty.
  auto plain = svc_->CreateProject("  标书 A  ");
  ASSERT_TRUE(plain) << plain.error().Text();
  EXPECT_EQ((*plain)["name"], "标书 A");
  EXPECT_TRUE((*plain)["settings"]["focusKeywords"].is_null());
  EXPECT_EQ((*plain)["docCount"], 0);

  settings::UserSettings us;
  // "AB" equals "ab" when lower-cased, "x" is a single rune and " cd " is trimmed, which leaves
  // "ab" and "cd".
  us.DefaultFocusKeywords = {"ab", "AB", "x", " cd "};
  ASSERT_TRUE(settings::SaveUserSettings(us));
  auto seeded = svc_->CreateProject("B");
  ASSERT_TRUE(seeded);
  EXPECT_EQ((*seeded)["settings"]["focusKeywords"], Json::array({"ab", "cd"}));
  // The padded id shows that GetProject trims it, and the second read shows that the seeded
  // keywords were stored, not just returned.
  auto again = svc_->GetProject(" " + (*seeded)["id"].get<std::string>() + " ");
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["settings"]["focusKeywords"], Json::array({"ab", "cd"}));

  auto missing = svc_->GetProject("no-such-id");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "[ERR_NOT_FOUND] 项目不存在");
}

TEST_F(ProjectServiceTest, SettingsSaveNormalisesKeywordsAndFillsHashes) {
  const std::string id = NewProject();
  // The five focus keywords reduce to "报价" and "Bid": one repeat, one single rune and one case
  // variant with a trailing space fall away. The three references cover a text without a hash, a
  // blank text and a hash already supplied.
  Json req = {
      {"whitelistTexts", {"keep me out"}},
      {"excludedParagraphs", {"p1"}},
      {"focusKeywords", {"报价", "报价", "价", "Bid", "bid "}},
      {"exclusionKeywords", {" 盖章 ", "盖章", "章"}},
      {"exclusionRefs",
       {{{"source", "manual"}, {"docId", "d"}, {"paraIndex", 3}, {"text", "同一段文字"}},
        {{"source", "manual"}, {"docId", "d"}, {"paraIndex", 4}, {"text", "  "}},
        {{"source", "manual"}, {"docId", "d"}, {"paraIndex", 5}, {"text", "x"}, {"textHash", "given"}}}},
      {"minHashThreshold", 0.9},
  };
  auto saved = svc_->UpdateProjectSettings(id, req);
  ASSERT_TRUE(saved) << saved.error().Text();
  const Json& s = (*saved)["settings"];
  // The two cleared fields look different in the answer: whitelistTexts is present as null, while
  // excludedParagraphs is absent.
  EXPECT_TRUE(s["whitelistTexts"].is_null());
  EXPECT_FALSE(s.contains("excludedParagraphs"));
  EXPECT_EQ(s["focusKeywords"], Json::array({"报价", "Bid"}));
  EXPECT_EQ(s["exclusionKeywords"], Json::array({"盖章"}));
  EXPECT_EQ(s["exclusionRefs"][0]["textHash"], normalize::TextHash("同一段文字"));
  // Blank text gets no hash, and the next check shows that a supplied hash is kept instead of
  // being computed again from "x".
  EXPECT_FALSE(s["exclusionRefs"][1].contains("textHash"));
  EXPECT_EQ(s["exclusionRefs"][2]["textHash"], "given");
  EXPECT_EQ(s["minHashThreshold"], 0.9);

  // For an unknown project the early read of old settings fails silently, so the error seen here
  // is the one from the save.
  auto bad = svc_->UpdateProjectSettings("no-such-id", req);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "[ERR_NOT_FOUND] 项目不存在");
}

// Three cache rows exist at the start of each case, two in the project and one in the other. A
// result of 1 means both project rows went; 3 means nothing was dropped.
TEST_F(ProjectServiceTest, SettingsSaveDropsCacheRowsOnlyWhenExclusionInputsChange) {
  const std::string id = NewProject();
  const std::string other = NewProject("other");
  const std::string d1 = AddDoc(id, "h1"), d2 = AddDoc(id, "h2"), o1 = AddDoc(other, "h3");
  auto rows = [&] { return Count("SELECT COUNT(*) FROM normalized_cache"); };

  // Order matters, as each case is compared with the settings saved by the one before. Texts go
  // from 0 to 1 and drop the rows; swapping the text keeps the count at 1 and the rows stay; a
  // tender document, then a first exclusion keyword, drop them again.
  struct Case {
    const char* name;
    Json settings;
    int64_t rowsAfter;
  };
  // Each case saves after the previous one; the rows are put back before each.
  const Case cases[] = {
      {"first texts", {{"exclusionTexts", {"甲"}}}, 1},
      {"same count, other text", {{"exclusionTexts", {"乙"}}}, 3},
      {"tender document", {{"exclusionTexts", {"乙"}}, {"tenderDocId", d1}}, 1},
      {"thresholds only", {{"exclusionTexts", {"乙"}}, {"tenderDocId", d1}, {"ngramThreshold", 0.4}}, 3},
      {"a keyword", {{"exclusionTexts", {"乙"}}, {"tenderDocId", d1}, {"exclusionKeywords", {"盖章"}}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces instead of plainly inserting, because the rows survive some cases and are gone
    // after others.
    Exec("INSERT OR REPLACE INTO normalized_cache (doc_id, norm_version, norm_json, created_at) VALUES ('" + d1 +
         "', 'k', '{}', 0), ('" + d2 + "', 'k', '{}', 0)");
    ASSERT_EQ(rows(), 3);
    ASSERT_TRUE(svc_->UpdateProjectSettings(id, c.settings));
    EXPECT_EQ(rows(), c.rowsAfter);
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM normalized_cache WHERE doc_id = '" + o1 + "'"), 1);
}

// Gives two projects the same set of dependent rows, deletes one and expects one row left per
// table.
TEST_F(ProjectServiceTest, DeleteProjectLeavesNoDependants) {
  const std::string id = NewProject();
  const std::string keep = NewProject("keep");
  const std::string doc = AddDoc(id, "h1");
  const std::string keptDoc = AddDoc(keep, "h2");
  // The tag keeps the ids of the two sets apart. Within a pass, each row is inserted after the
  // rows it names: job, pair, then segment.
  for (const auto& [p, d, tag] : {std::tuple{id, doc, std::string("a")}, std::tuple{keep, keptDoc, std::string("b")}}) {
    Exec("INSERT INTO compare_jobs (id, project_id, config_json, created_at) VALUES ('j" + tag + "', '" + p +
         "', '{}', 0)");
    Exec("INSERT INTO compare_pairs (id, job_id, doc_a_id, doc_b_id, overall_score, simhash_distance, "
         "minhash_jaccard, ngram_score) VALUES ('p" + tag + "', 'j" + tag + "', '" + d + "', '" + d + "', 1, 0, 1, 1)");
    Exec("INSERT INTO similar_segments (id, pair_id, seg_a_index, seg_b_index, score, text_a, text_b) VALUES ('s" +
         tag + "', 'p" + tag + "', 0, 0, 1, 'x', 'y')");
    Exec("INSERT INTO reports (id, job_id, format, file_path, created_at) VALUES ('r" + tag + "', 'j" + tag +
         "', 'xlsx', '/r', 0)");
    Exec("INSERT INTO fingerprints (doc_id, simhash, minhash_blob, updated_at) VALUES ('" + d + "', 1, x'00', 0)");
    Exec("INSERT INTO metadata_records (id, doc_id, key, value) VALUES ('m" + tag + "', '" + d + "', 'k', 'v')");
    Exec("INSERT INTO parse_cache (doc_id, content_hash, parser_name, parse_version, parsed_json, created_at) "
         "VALUES ('" + d + "', 'h" + tag + "', 'x', 1, '{}', 0)");
  }

  ASSERT_TRUE(svc_->DeleteProject(" " + id + " "));
  // A count of 2 would mean a row was left behind, and 0 that the kept project lost its own.
  for (const char* table : {"projects", "documents", "compare_jobs", "compare_pairs", "similar_segments", "reports",
                            "fingerprints", "metadata_records", "normalized_cache"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM ") + table), 1);
  }
  // Found by content, the parse cache may serve the same file in another project.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM parse_cache"), 2);

  // A repeated delete is an error, not a silent success, and its text carries a "delete project: "
  // prefix that the blank-id error lacks.
  auto again = svc_->DeleteProject(id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), "delete project: [ERR_NOT_FOUND] 项目不存在");
  auto blank = svc_->DeleteProject("  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Text(), "[ERR_INVALID_ARG] 项目 ID 不能为空");
}

// The first spelling wins, so "Ab" stays and "aB" is dropped. The empty string lands in neither
// list, while single runes are reported as rejected, whether Latin or Chinese.
TEST(NormalizeFocusKeywords, KeepsFirstFormAndRejectsSingleRunes) {
  auto k = NormalizeFocusKeywords({" 投标 ", "投标", "", "a", "Ab", "aB", "价"});
  EXPECT_THAT(k.Kept, ElementsAre("投标", "Ab"));
  EXPECT_THAT(k.Rejected, ElementsAre("a", "价"));
}

}  // namespace
}  // namespace tendra::app

// The configuration a start request gives, the exclusions a project's
// references give, and the wire records of the job side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/app/compare/compare_service.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/cleaner.h"

namespace tendra::app {
namespace {

using project::ExclusionRef;
using project::ProjectSettings;

// Pins how a start request becomes the configuration of an analysis, and the small conversions
// around a job. Thresholds pass through two calls in order: toCompareConfig builds a configuration
// from the request, then applyProductThresholds settles it against the project's settings and the
// preset. Other cases feed hand-built values to the exclusion collector, the JSON decoder and
// encoders, the metadata readers and the start time helper. No case needs a store: where a service
// is built at all, its dependencies are empty.
TEST(CompareConfigTest, DefaultFormIsTheStrictTier) {
  // The default form has to be available from a service whose collaborators are all null.
  CompareService svc{CompareServiceDeps{}};
  // The whole text is compared, so the order and the names of the members are part of the
  // contract. An empty whitelist is written as null rather than as an empty array.
  EXPECT_EQ(DumpJson(ToJson(svc.Scheduler().GetDefaultConfig())),
            R"({"simHashMaxDistance":5,"minHashThreshold":0.38,"ngramThreshold":0.5,"maxDiffPairs":150,)"
            R"("ignoreHeaders":false,"whitelistTexts":null,"analysisMode":"strict","segmentMatchThreshold":0.25,)"
            R"("minOverlapRunes":8,"minMergedSpanRunes":8,"enableExactRunsPass":true,"enableTableRowMatch":true})");
}

TEST(CompareConfigTest, ThresholdPrecedence) {
  // Every number here differs from the preset, so an expected value tells which source it came
  // from: 7 is the project's maximum distance, 5 the preset's.
  ProjectSettings project;
  project.SimHashMaxDistance = 7;
  project.MinHashThreshold = 0.45;
  project.NgramThreshold = 0.6;
  project.SegmentMatchThreshold = 0.3;
  project.MinOverlapRunes = 12;
  project.MinMergedSpanRunes = 16;
  // The project asks for screening, yet every case below still expects the strict mode with
  // screening off.
  project.ScreeningMode = true;
  project.AnalysisMode = "screening";
  CompareService svc{CompareServiceDeps{}};
  const CompareConfigDTO defaults = svc.Scheduler().GetDefaultConfig();
  CompareConfigDTO noMode = defaults;
  // Only the mode is cleared and the default numbers stay. They are non-zero and therefore still
  // count as the request's own: the distance stays 5 although the project says 7.
  noMode.AnalysisMode.clear();
  CompareConfigDTO zeros;  // empty mode, every value 0
  // Three values leave the defaults here, 0.5, 20 and 40. The rest keep the default numbers, which
  // again beat the project's.
  CompareConfigDTO request = noMode;
  request.MinHashThreshold = 0.5;
  request.MinOverlapRunes = 20;
  request.MaxDiffPairs = 40;

  struct Case {
    const char* name;
    CompareConfigDTO req;
    const ProjectSettings* project;
    int simHash;
    double minHash, ngram, segment;
    int overlap, merged, diffPairs;
  } cases[] = {
      {"the unchanged form names strict: project values unused", defaults, &project, 5, 0.38, 0.5, 0.25, 8, 8, 150},
      {"an empty mode lets the project apply", noMode, &project, 5, 0.38, 0.5, 0.25, 8, 8, 150},
      {"empty mode, zero request: project values", zeros, &project, 7, 0.45, 0.6, 0.3, 12, 16, 150},
      {"the request wins over the project", request, &project, 5, 0.5, 0.5, 0.25, 20, 8, 40},
      {"no project, zero request: the preset", zeros, nullptr, 5, 0.38, 0.5, 0.25, 8, 8, 150},
  };
  // A zero in the request means "not given". With the all-zero request the distance falls to the
  // project's 7, while the number of diff pairs, which this project does not set, falls to the
  // preset's 150. Without a project the distance falls to 5 as well.
  for (const auto& c : cases) {
    compare::Config cfg = toCompareConfig(c.req);
    applyProductThresholds(&cfg, c.project, c.req);
    EXPECT_EQ(cfg.SimHashMaxDistance, c.simHash) << c.name;
    EXPECT_DOUBLE_EQ(cfg.MinHashThreshold, c.minHash) << c.name;
    EXPECT_DOUBLE_EQ(cfg.NgramThreshold, c.ngram) << c.name;
    EXPECT_DOUBLE_EQ(cfg.SegmentMatchThreshold, c.segment) << c.name;
    EXPECT_EQ(cfg.MinOverlapRunes, c.overlap) << c.name;
    EXPECT_EQ(cfg.MinMergedSpanRunes, c.merged) << c.name;
    EXPECT_EQ(cfg.MaxDiffPairs, c.diffPairs) << c.name;
    // From here on the expected values are the same for all five cases: neither the request nor
    // the project moves them.
    EXPECT_EQ(cfg.MaxDiffSegments, 1200) << c.name;
    EXPECT_FALSE(cfg.ScreeningMode) << c.name;
    EXPECT_EQ(cfg.AnalysisMode, "strict") << c.name;
    EXPECT_EQ(cfg.PairPolicy, "all") << c.name;
    EXPECT_EQ(cfg.MaxNgramPairs, 0) << c.name;
  }
}

TEST(CompareConfigTest, RequestSwitches) {
  CompareConfigDTO req;
  // Asking to ignore headers also switches footers off, although the request sets nothing about
  // footers.
  req.IgnoreHeaders = true;
  // The table switch, the screening switch and the whitelist are set only to show that they do not
  // reach the configuration.
  req.IgnoreTables = true;
  req.ScreeningMode = true;
  req.WhitelistTexts = {"白名单"};
  req.EnableCompareOffsetMap = true;
  compare::Config cfg = toCompareConfig(req);
  EXPECT_TRUE(cfg.NormalizeOptions.IgnoreHeaders);
  EXPECT_TRUE(cfg.NormalizeOptions.IgnoreFooters);
  EXPECT_FALSE(cfg.NormalizeOptions.IgnoreTables);
  EXPECT_TRUE(cfg.NormalizeOptions.WhitelistTexts.empty());
  EXPECT_FALSE(cfg.ScreeningMode);
  EXPECT_TRUE(cfg.EnableCompareOffsetMap);
  // Both passes are optional in the request. Left unset they count as on, and only an explicit
  // false, set below, turns them off.
  EXPECT_TRUE(cfg.EnableExactRunsPass);
  EXPECT_TRUE(cfg.EnableTableRowMatch);
  req.EnableExactRunsPass = false;
  req.EnableTableRowMatch = false;
  cfg = toCompareConfig(req);
  EXPECT_FALSE(cfg.EnableExactRunsPass);
  EXPECT_FALSE(cfg.EnableTableRowMatch);
}

// Builds one exclusion reference from positional arguments: source, text, hash, template mode,
// document id. The defaults leave a plain text exclusion without a hash of its own.
ExclusionRef ref(std::string source, std::string text, std::string hash = "", std::string mode = "",
                 std::string doc = "") {
  ExclusionRef r;
  r.Source = std::move(source);
  r.Text = std::move(text);
  r.TextHash = std::move(hash);
  r.TemplateMode = std::move(mode);
  r.DocID = std::move(doc);
  return r;
}

TEST(CompareConfigTest, ExclusionCollection) {
  // The two ASCII strings stand on either side of the length limit for substring matching: 29
  // letters are too few, 30 are enough.
  const std::string r29(29, 'a'), r30(30, 'b');
  std::string han30;
  // Thirty characters of three bytes each, 90 bytes in all, which also qualify as a substring.
  for (int i = 0; i < 30; ++i) han30 += "章";
  ProjectSettings s;
  s.ExclusionRefs = {
      ref("manual", "  同一段文字  "),
      ref("project", "同一段文字"),
      ref("manual", "带大写哈希", "  ABCDEF0123  "),
      ref("manual", r29),
      ref("manual", r30),
      ref("manual", han30),
      ref("reference", "整份模板", "", "whole", "ref-doc"),
      ref("reference", "按章节模板", "", "sections", "ref-doc"),
      ref("reference", "", "", "whole", ""),
      ref("manual", "   "),
  };
  const ExclusionApply ex = collectExclusionApply(s);
  // Texts are trimmed and then made unique, so the first two references give one entry, in the
  // order of first appearance. The template references and the blank text add nothing.
  EXPECT_EQ(ex.texts, (std::vector<std::string>{"同一段文字", "带大写哈希", r29, r30, han30}));
  EXPECT_EQ(ex.substrings, (std::vector<std::string>{r30, han30}));
  // One hash for each of the five texts kept. A hash that came with the reference is used trimmed
  // and in lower case; otherwise it is the hash of the text.
  ASSERT_EQ(ex.hashes.size(), 5u);
  EXPECT_EQ(ex.hashes[0], normalize::TextHash("  同一段文字  "));
  EXPECT_EQ(ex.hashes[1], "abcdef0123");
  // The count covers all ten references, including the duplicate, the blank one and the templates
  // that gave no text.
  EXPECT_EQ(ex.refCount, 10);
  EXPECT_EQ(collectExclusionApply(ProjectSettings{}).refCount, 0);
}

TEST(CompareDTOTest, RequestDecoding) {
  auto ok = json::Decode<CompareRequestDTO>(Json::parse(
      R"({"projectId":"p","config":{"minHashThreshold":0.5,"enableExactRunsPass":false},"docIds":["a","b"]})"));
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(ok->ProjectID, "p");
  EXPECT_DOUBLE_EQ(ok->Config.MinHashThreshold, 0.5);
  EXPECT_EQ(ok->Config.EnableExactRunsPass, std::optional<bool>(false));
  // A switch the request leaves out must stay without a value, so that it can be told from an
  // explicit false.
  EXPECT_FALSE(ok->Config.EnableTableRowMatch.has_value());
  EXPECT_EQ(ok->DocIDs, (std::vector<std::string>{"a", "b"}));
  // Each of these must be refused as a whole instead of being coerced: a number for a string, a
  // string for a number, a string for a list, a number too large for an integer, and an array
  // where an object is expected.
  for (const char* bad : {R"({"projectId":3})", R"({"config":{"minOverlapRunes":"8"}})", R"({"docIds":"a"})",
                          R"({"config":{"maxDiffPairs":1e300}})", "[1]"}) {
    EXPECT_FALSE(json::Decode<CompareRequestDTO>(Json::parse(bad))) << bad;
  }
}

TEST(CompareDTOTest, JobStatusLeavesOutEmptyMembers) {
  // The last three members, the error text, the start time and the queue position, are empty or
  // zero and must not appear in the JSON.
  JobStatusDTO s{"j", "running", "ngram_match", 40, "比对中", "", 0, 0};
  EXPECT_EQ(DumpJson(ToJson(s)), R"({"jobId":"j","status":"running","stage":"ngram_match","percent":40,"message":"比对中"})");
  s.ErrorMsg = "e";
  s.StartedAt = 1700000000000;
  s.QueuePosition = 3;
  EXPECT_EQ(DumpJson(ToJson(s)),
            R"({"jobId":"j","status":"running","stage":"ngram_match","percent":40,"message":"比对中","errorMsg":"e",)"
            R"("startedAt":1700000000000,"queuePosition":3})");
}

TEST(ResultReadHelpersTest, MetadataFlagsAndRecords) {
  struct Case {
    const char* text;
    std::optional<std::vector<std::string>> want;
  } cases[] = {
      {"", std::nullopt},
      {"null", std::nullopt},
      {R"({"a":1})", std::nullopt},
      {"[1]", std::nullopt},
      {"not json", std::nullopt},
      {"[]", std::vector<std::string>{}},
      {R"(["same_author","similar_image"])", std::vector<std::string>{"same_author", "similar_image"}},
  };
  // No value and an empty list are different answers: only "[]" gives an empty list, while empty
  // text, null, another JSON shape or broken JSON gives no value.
  for (const auto& c : cases) EXPECT_EQ(parseMetadataFlags(c.text), c.want) << c.text;

  EXPECT_EQ(DumpJson(ToJson(toMetadataDTOs({}))), "[]");
  // Given as b then a, with ids in that same order, the records come out with key a first. An
  // empty source is left out of the JSON.
  metadata::Record b{"1", "d", "b", "2", ""}, a{"2", "d", "a", "1", "docx"};
  EXPECT_EQ(DumpJson(ToJson(toMetadataDTOs({b, a}))),
            R"([{"key":"a","value":"1","source":"docx"},{"key":"b","value":"2"}])");
}

TEST(JobStartedAtTest, StartThenCreation) {
  compare::Job j;
  // A null job and a job without any time both give 0. The creation time serves until a start time
  // exists, which then wins: 1000 first, 2500 afterwards.
  EXPECT_EQ(jobStartedAtUnixMs(nullptr), 0);
  EXPECT_EQ(jobStartedAtUnixMs(&j), 0);
  j.CreatedAt = timefmt::FromUnixMillis(1000);
  EXPECT_EQ(jobStartedAtUnixMs(&j), 1000);
  j.StartedAt = timefmt::FromUnixMillis(2500);
  EXPECT_EQ(jobStartedAtUnixMs(&j), 2500);
}

}  // namespace
}  // namespace tendra::app

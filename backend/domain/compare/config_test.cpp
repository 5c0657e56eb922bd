/*
 * Pins the observable contract of the compare configuration: preset values, score arithmetic, hash
 * inputs and bytes, the stored JSON form, copying and the matcher mapping. Most tests start from
 * DefaultConfig, change a few members and compare the outcome with literal values or with the
 * unchanged original. The hash tests work at two levels: one checks which settings move the hash,
 * the others check the exact text it is computed from. Expected texts are spelled out in full
 * because a different member order or number form would make stored hashes stop matching.
 */
#include "backend/domain/compare/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tendra::compare {
namespace {

using ::testing::HasSubstr;

// The table repeats the preset numbers instead of reading them from the code, so an edit to a
// preset must be made here as well.
TEST(Presets, ModeLookupIsExactAndFallsBackToStrict) {
  struct Case {
    std::string mode;
    std::string wantMode;
    double minHash, ngram, segment;
    int overlap, pairCap, segments, pairs;
  };
  // The first three rows are exact names. The last four differ by case, a leading space or being
  // empty, and must all give the strict numbers; " screening" shows that a near miss does not
  // reach the tier it resembles.
  const std::vector<Case> cases{
      {"screening", "screening", 0.40, 0.55, 0.28, 10, 30, 150, 40},
      {"standard", "standard", 0.45, 0.58, 0.30, 12, 0, 400, 80},
      {"strict", "strict", 0.38, 0.50, 0.25, 8, 0, 1200, 150},
      {"Strict", "strict", 0.38, 0.50, 0.25, 8, 0, 1200, 150},
      {" strict", "strict", 0.38, 0.50, 0.25, 8, 0, 1200, 150},
      {" screening", "strict", 0.38, 0.50, 0.25, 8, 0, 1200, 150},
      {"", "strict", 0.38, 0.50, 0.25, 8, 0, 1200, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("mode '" + c.mode + "'");
    const AnalysisTierPreset p = AnalysisTierPresetForMode(c.mode);
    EXPECT_EQ(p.Mode, c.wantMode);
    EXPECT_EQ(p.SimHashMaxDistance, 5);
    // Exact equality on doubles is sound here, since both sides come from the same decimal
    // literals with no arithmetic between.
    EXPECT_EQ(p.MinHashThreshold, c.minHash);
    EXPECT_EQ(p.NgramThreshold, c.ngram);
    EXPECT_EQ(p.SegmentMatchThreshold, c.segment);
    EXPECT_EQ(p.MinOverlapRunes, c.overlap);
    // The flag is false even for the "screening" tier: that tier limits work through its pair cap
    // and policy, not through this switch.
    EXPECT_FALSE(p.ScreeningMode);
    EXPECT_EQ(p.MaxNgramPairs, c.pairCap);
    EXPECT_EQ(p.MaxDiffSegments, c.segments);
    EXPECT_EQ(p.MaxDiffPairs, c.pairs);
  }
}

TEST(Presets, ApplyAnalysisModeSetsThePairPolicy) {
  Config c = DefaultConfig();
  // Starting from 0 shows that the 30 expected below comes from the call and not from the earlier
  // state.
  c.MaxNgramPairs = 0;
  ApplyAnalysisMode(&c, "screening");
  EXPECT_EQ(c.AnalysisMode, "screening");
  EXPECT_EQ(c.PairPolicy, "top");
  EXPECT_EQ(c.MaxNgramPairs, 30);
  EXPECT_EQ(c.MaxDiffSegments, 150);

  // A leftover cap must not survive a change of tier. "standard" pairs with the "all" policy, so
  // 77 has to return to 0.
  c.MaxNgramPairs = 77;
  ApplyAnalysisMode(&c, "standard");
  EXPECT_EQ(c.PairPolicy, "all");
  EXPECT_EQ(c.MaxNgramPairs, 0);
  EXPECT_EQ(c.MinOverlapRunes, 12);

  // An unknown mode is stored as the name of the tier it fell back to, not as the text that was
  // passed in.
  ApplyAnalysisMode(&c, "nonsense");
  EXPECT_EQ(c.AnalysisMode, "strict");
  // Weights and switches are not the preset's business.
  EXPECT_EQ(c.NgramWeight, 0.55);
  EXPECT_TRUE(c.EnableTableRowMatch);
  // Passes simply by returning, as the null check comes before anything is written.
  ApplyAnalysisMode(nullptr, "strict");
}

// Covers both sources of the defaults: the weights and switches set directly, and the tier values
// that ApplyAnalysisMode writes last.
TEST(Presets, DefaultConfigIsTheStrictTier) {
  const Config c = DefaultConfig();
  EXPECT_EQ(c.MinHashWeight, 0.25);
  EXPECT_EQ(c.NgramWeight, 0.55);
  EXPECT_EQ(c.MetadataWeight, 0.2);
  EXPECT_FALSE(c.NormalizeOptions.IgnoreHeaders);
  EXPECT_TRUE(c.NormalizeOptions.IgnoreFooters);
  EXPECT_FALSE(c.NormalizeOptions.IgnoreTables);
  EXPECT_EQ(c.MinMergedSpanRunes, 8);
  EXPECT_FALSE(c.EnableCompareOffsetMap);
  EXPECT_TRUE(c.EnableExactRunsPass);
  EXPECT_TRUE(c.EnableTableRowMatch);
  EXPECT_EQ(c.SimHashMaxDistance, 5);
  EXPECT_EQ(c.MinHashThreshold, 0.38);
  EXPECT_EQ(c.NgramThreshold, 0.50);
  EXPECT_EQ(c.SegmentMatchThreshold, 0.25);
  EXPECT_EQ(c.MinOverlapRunes, 8);
  EXPECT_EQ(c.MaxDiffSegments, 1200);
  EXPECT_EQ(c.MaxDiffPairs, 150);
  EXPECT_EQ(c.AnalysisMode, "strict");
  EXPECT_EQ(c.PairPolicy, "all");
}

TEST(OverallScore, WeightsEvidenceAndMetadataRisk) {
  struct Case {
    double evidence, risk, ngramWeight, metaWeight, want;
  };
  // Each row isolates one branch. The mean applies only with positive risk, metadata weight and
  // weight sum, so rows with risk 0, weight 0 or weights -0.2 and 0.2 return the evidence alone.
  // In the last row the mean is 0.695 / 0.75, about 0.927, which lifts 0.9. The rows with 1.4 and
  // -0.3 reach the two ends of the clamp.
  const std::vector<Case> cases{
      {0.5, 1.0, 0.55, 0.2, (0.55 * 0.5 + 0.2) / 0.75},  // 0.6333...
      {0.5, 0.0, 0.55, 0.2, 0.5},                         // no risk: the evidence score
      {1.4, 0.0, 0.55, 0.2, 1.0},                         // clamped
      {-0.3, 0.0, 0.55, 0.2, 0.0},
      {0.5, 1.0, 0.55, 0.0, 0.5},  // risk without weight
      {0.5, 1.0, -0.2, 0.2, 0.5},  // weights summing to 0
      // Agreeing metadata never lowers the text evidence: the mean would be 0.68.
      {0.9, 0.08, 0.55, 0.2, 0.9},
      {0.9, 1.0, 0.55, 0.2, (0.55 * 0.9 + 0.2) / 0.75},
  };
  for (const auto& c : cases) {
    Config cfg;
    cfg.NgramWeight = c.ngramWeight;
    cfg.MetadataWeight = c.metaWeight;
    // Together with the MinHash score of 0.9 passed below, a weight this large would swamp the
    // result if either entered the formula.
    cfg.MinHashWeight = 100;  // takes no part
    EXPECT_DOUBLE_EQ(OverallScoreWithConfig(0.9, c.evidence, c.risk, cfg), c.want);
  }
  // The same sum as the first row, now with the weights DefaultConfig supplies, which ties those
  // weights to the formula.
  EXPECT_NEAR(OverallScoreWithConfig(0, 0.5, 1.0, DefaultConfig()), 0.6333, 1e-4);
}

// Two lists divide the settings: changes in the first must leave the hash alone, changes in the
// second must move it. A new member of Config belongs in one of them. Putting it on the wrong side
// would either discard usable stored results or keep ones made under other settings.
TEST(ConfigHash, IgnoresCapsWeightsAndSelectionsButNotNormalisationSettings) {
  const Config base = DefaultConfig();
  const std::string h = ComputeNormConfigHash(base);
  ASSERT_EQ(h.size(), 32u);
  EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A second call must agree with the first, since stored hashes are compared with freshly
  // computed ones.
  EXPECT_EQ(ComputeNormConfigHash(base), h);

  using Change = std::function<void(Config&)>;
  // Most of these members are never read by normConfigWireJSON. Focus keywords are different: they
  // sit inside the normalisation options, which do take part through their version key, so this
  // row shows that the key ignores them.
  const std::vector<std::pair<std::string, Change>> same{
      {"segment cap", [](Config& c) { c.MaxDiffSegments = 7; }},
      {"pair limit", [](Config& c) { c.MaxDiffPairs = 3; }},
      {"weights", [](Config& c) { c.MinHashWeight = 0.9, c.NgramWeight = 0.1, c.MetadataWeight = 0.7; }},
      {"selection", [](Config& c) { c.SelectedDocIDs = {"d1", "d2"}; }},
      {"pair policy", [](Config& c) { c.PairPolicy = "top", c.MaxNgramPairs = 30; }},
      {"minhash threshold", [](Config& c) { c.MinHashThreshold = 0.9; }},
      {"stored hash", [](Config& c) { c.NormConfigHash = "abc"; }},
      {"rerun pair", [](Config& c) { c.RerunPairID = "p1"; }},
      {"focus keywords", [](Config& c) { c.NormalizeOptions.FocusKeywords = {"报价"}; }},
      {"statistics", [](Config& c) { c.TenderExclusion = std::make_shared<TenderExclusionStats>(); }},
      {"documents left out", [](Config& c) { c.LeftOutDocuments = {{"d9", "丙.docx", "解析超时"}}; }},
      {"failed pairs", [](Config& c) { c.FailedPairs = {{"d1", "d2", "甲.docx", "乙.docx", "boom"}}; }},
  };
  for (const auto& [name, change] : same) {
    // A fresh copy for each row keeps the changes from piling up, so a failure points at one
    // setting. The copy shares pointers with base, which is harmless because the statistics row
    // replaces the pointer and does not write through it.
    Config c = base;
    change(c);
    EXPECT_EQ(ComputeNormConfigHash(c), h) << name;
  }
  // The first three rows work through optional members. The two passes are written only when off
  // and the offset map only when on, so moving any of them away from its default adds a member to
  // the text. "Strict" moves the hash because the mode is written as stored, without being mapped
  // to a preset.
  const std::vector<std::pair<std::string, Change>> different{
      {"table-row channel off", [](Config& c) { c.EnableTableRowMatch = false; }},
      {"exact-run pass off", [](Config& c) { c.EnableExactRunsPass = false; }},
      {"offset map on", [](Config& c) { c.EnableCompareOffsetMap = true; }},
      {"tender document", [](Config& c) { c.TenderDocID = "t1"; }},
      {"hand exclusions", [](Config& c) { c.ExclusionIndexByDoc["d1"] = {3}; }},
      {"reference count", [](Config& c) { c.ConfigRefCount = 1; }},
      {"screening flag", [](Config& c) { c.ScreeningMode = true; }},
      {"mode as stored", [](Config& c) { c.AnalysisMode = "Strict"; }},
      {"n-gram threshold", [](Config& c) { c.NgramThreshold = 0.51; }},
      {"segment threshold", [](Config& c) { c.SegmentMatchThreshold = 0.3; }},
      {"minimum overlap", [](Config& c) { c.MinOverlapRunes = 9; }},
      {"merged span", [](Config& c) { c.MinMergedSpanRunes = 0; }},
      {"ignore tables", [](Config& c) { c.NormalizeOptions.IgnoreTables = true; }},
      {"exclusion text", [](Config& c) { c.NormalizeOptions.ExactExcludeTexts = {"本项目"}; }},
  };
  for (const auto& [name, change] : different) {
    Config c = base;
    change(c);
    EXPECT_NE(ComputeNormConfigHash(c), h) << name;
  }
}

// Compares the whole text, so a reordered, renamed or added member fails here even if the set of
// settings stays the same.
TEST(ConfigHash, WritesTheFixedForm) {
  Config c = DefaultConfig();
  c.TenderDocID = "a<b>&c";
  // Inserted before "alpha" on purpose: the map sorts its keys, so the text lists "alpha" first.
  // The indexes inside a list are not sorted, and 4, 2 stays 4, 2.
  c.ExclusionIndexByDoc["zeta"] = {4, 2};
  c.ExclusionIndexByDoc["alpha"] = {};
  c.ConfigRefCount = 2;
  // Integral and very small doubles exercise the number form: 1 is written without a fraction, and
  // 1e-7 loses the padding zero that to_chars puts in its exponent ("1e-07").
  c.NgramThreshold = 1;
  c.SegmentMatchThreshold = 1e-7;
  c.EnableTableRowMatch = false;
  EXPECT_EQ(normConfigWireJSON(c),
            "{\"sv\":\"" + std::string(kSegmentsAlgoVersion) + "\",\"n\":\"v17|grune:v1|nid:v3|f1|sec95|bt:toc-v1|compare:v2\","
            "\"t\":\"a\\u003cb\\u003e\\u0026c\",\"x\":{\"alpha\":[],\"zeta\":[4,2]},\"c\":2,\"s\":false,"
            "\"a\":\"strict\",\"ng\":1,\"sm\":1e-7,\"mo\":8,\"mm\":8,\"xtrow\":true}");
  // With no exclusions the "x" member is null and not an empty object, and an empty tender id is
  // still written as an empty string.
  Config none = DefaultConfig();
  EXPECT_THAT(normConfigWireJSON(none), HasSubstr("\"t\":\"\",\"x\":null,"));
  EXPECT_THAT(normConfigWireJSON(none), HasSubstr("\"ng\":0.5,\"sm\":0.25,"));
}

// Number rows sit on both sides of each notation limit: 1e-6 is still fixed while 1e-7 is not, and
// 1e20 is fixed while 1e21 is not. 2.5e-10 keeps both exponent digits because only a leading zero
// is dropped. Negative zero counts as zero when the notation is chosen, but keeps its sign.
TEST(ConfigHash, CanonicalNumbersAndStrings) {
  struct Case {
    Json value;
    std::string want;
  };
  const std::vector<Case> cases{
      {Json(0.0), "0"},
      {Json(-0.0), "-0"},
      {Json(1.0), "1"},
      {Json(0.1), "0.1"},
      {Json(0.38), "0.38"},
      {Json(1.0 / 3.0), "0.3333333333333333"},
      {Json(123456789.0), "123456789"},
      {Json(1e-6), "0.000001"},
      {Json(1e-7), "1e-7"},
      {Json(2.5e-10), "2.5e-10"},
      {Json(1e21), "1e+21"},
      {Json(1e20), "100000000000000000000"},
      {Json("<&>"), "\"\\u003c\\u0026\\u003e\""},
      {Json("q\"b\\\n\t\r\x01"), "\"q\\\"b\\\\\\n\\t\\r\\u0001\""},
      {Json("\xE2\x80\xA8|\xE2\x80\xA9"), "\"\\u2028|\\u2029\""},
      {Json(std::string("a\xFF" "b")), "\"a\xEF\xBF\xBD" "b\""},
      {Json("投标"), "\"投标\""},
  };
  for (const auto& c : cases) EXPECT_EQ(canonicalJSON(c.value), c.want) << c.want;
  // A number that is not finite has no JSON form. The writer then gives up the whole text, and
  // ComputeNormConfigHash turns that empty text into an empty hash.
  EXPECT_EQ(canonicalJSON(Json(std::nan(""))), "");
}

// Omission and reading back depend on each other: a switch that is false is left out, and an
// absent key reads as false, so nothing is lost. A switch whose absence meant true would break
// this.
TEST(ConfigJson, OmitsEmptyMembersAndRoundTrips) {
  Config def = DefaultConfig();
  def.EnableExactRunsPass = false;
  const Json j = ToJson(def);
  EXPECT_FALSE(j.contains("enableExactRunsPass"));
  EXPECT_TRUE(j.contains("enableTableRowMatch"));
  for (const char* absent : {"tenderDocId", "selectedDocIds", "screeningMode", "tenderExclusion",
                             "exclusionIndexByDoc", "configRefCount", "normConfigHash", "rerunPairId",
                             "leftOutDocuments", "failedPairs"}) {
    EXPECT_FALSE(j.contains(absent)) << absent;
  }
  // The first key here and the last key further down pin the declaration order, which holds only
  // while the JSON type keeps insertion order.
  EXPECT_EQ(j.begin().key(), "simHashMaxDistance");
  EXPECT_EQ(DumpJson(j["normalizeOptions"]),
            "{\"ignoreHeaders\":false,\"ignoreFooters\":true,\"whitelistTexts\":null,\"focusKeywords\":null}");
  auto back = DecodeConfig(EncodeConfig(def));
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_FALSE(back->EnableExactRunsPass);
  // Config has no equality operator, so the encoded texts stand in for the values.
  EXPECT_EQ(EncodeConfig(*back), EncodeConfig(def));

  Config full = DefaultConfig();
  full.TenderDocID = "tender";
  full.SelectedDocIDs = {"a", "b"};
  full.ScreeningMode = true;
  // Positional values: 4 tender paragraphs, 9 excluded paragraphs, 2 excluded segments, then 1, 3,
  // 5 and 6 for the counts that are omitted when zero. The per-document map comes last and is
  // filled on the next line.
  full.TenderExclusion = std::make_shared<TenderExclusionStats>(TenderExclusionStats{true, "tender", 4, 9, 2, 1, 3, 5, 6});
  full.TenderExclusion->ExcludedParagraphCountByDoc = {{"a", 4}, {"b", 5}};
  // "b" has an empty list, which is stored as null. It must come back as a present key with an
  // empty list, because the hash text writes "b":[] and would differ if the key vanished.
  full.ExclusionIndexByDoc = {{"a", {1, 2}}, {"b", {}}};
  full.ConfigRefCount = 3;
  full.NormConfigHash = "0123";
  full.EnableCompareOffsetMap = true;
  full.RerunPairID = "pair-1";
  full.NormalizeOptions.TenderParagraphs = {"第一段"};
  full.LeftOutDocuments = {{"c", "丙.docx", "解析超时"}};
  full.FailedPairs = {{"a", "b", "甲.docx", "乙.docx", "broken table"}};
  const Json fullJson = ToJson(full);
  EXPECT_EQ(std::prev(fullJson.end()).key(), "failedPairs");
  EXPECT_EQ(DumpJson(fullJson["leftOutDocuments"]), R"([{"docId":"c","fileName":"丙.docx","reason":"解析超时"}])");
  auto fullBack = DecodeConfig(EncodeConfig(full));
  ASSERT_TRUE(fullBack) << fullBack.error().Text();
  EXPECT_EQ(EncodeConfig(*fullBack), EncodeConfig(full));
  EXPECT_EQ(fullBack->LeftOutDocuments, full.LeftOutDocuments);
  EXPECT_EQ(fullBack->FailedPairs, full.FailedPairs);
  ASSERT_TRUE(fullBack->TenderExclusion);
  EXPECT_EQ(*fullBack->TenderExclusion, *full.TenderExclusion);
  // A configuration read back from storage has to give the same hash as before it was stored;
  // otherwise an unchanged job would look as if its settings had changed.
  EXPECT_EQ(ComputeNormConfigHash(*fullBack), ComputeNormConfigHash(full));
}

// The samples fail at different stages. The empty text, the lone brace and the 40 nested arrays,
// which exceed the depth limit of 16, stop in the parser. The others are valid JSON that fails on
// a member's type, including 1.5 for an integer and wrong types inside nested records and lists.
TEST(ConfigJson, DamagedTextIsAnError) {
  const std::vector<std::string> bad{
      "",
      "{",
      "[1]",
      "{\"maxDiffSegments\":\"many\"}",
      "{\"maxDiffSegments\":1.5}",
      "{\"normalizeOptions\":{\"whitelistTexts\":7}}",
      "{\"tenderExclusion\":{\"enabled\":\"yes\"}}",
      "{\"tenderExclusion\":{\"excludedParagraphCountByDoc\":[1]}}",
      "{\"tenderExclusion\":{\"excludedParagraphCountByDoc\":{\"a\":\"x\"}}}",
      "{\"exclusionIndexByDoc\":{\"d\":[\"x\"]}}",
      "{\"exclusionIndexByDoc\":[1]}",
      "{\"leftOutDocuments\":[{\"reason\":3}]}",
      "{\"failedPairs\":{\"error\":\"x\"}}",
      std::string(40, '[') + std::string(40, ']'),
  };
  for (const auto& text : bad) {
    auto c = DecodeConfig(text);
    // Must be an assertion that stops the test, since the next line reads the error and there is
    // none when decoding succeeded.
    ASSERT_FALSE(c) << text;
    EXPECT_THAT(c.error().Text(), HasSubstr("decode")) << text;
  }
  // An empty object is valid and gives zero values, not those of DefaultConfig: the table-row
  // switch is false here although the default turns it on.
  auto empty = DecodeConfig("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->MaxDiffSegments, 0);
  EXPECT_FALSE(empty->EnableTableRowMatch);
}

TEST(ConfigJson, ProgressDecodesOrReadsEmpty) {
  const Progress p{"ngram_match", 42.5, "比对中"};
  EXPECT_EQ(EncodeProgress(p), "{\"stage\":\"ngram_match\",\"percent\":42.5,\"message\":\"比对中\"}");
  EXPECT_EQ(DecodeProgress(EncodeProgress(p)), p);
  // Covers the ways to reach the empty record: no text, text that does not parse, a member of the
  // wrong type and a top-level value that is not an object.
  for (const char* broken : {"", "{", "not json", "{\"stage\":5}", "[]"}) {
    EXPECT_EQ(DecodeProgress(broken), Progress{}) << broken;
  }
}

// Changes go only to the copy, in every container and through the pointer, and the source is then
// compared with its text from before.
TEST(ConfigCopy, SnapshotSharesNothing) {
  Config c = DefaultConfig();
  c.SelectedDocIDs = {"a"};
  c.ExclusionIndexByDoc["a"] = {1};
  c.TenderExclusion = std::make_shared<TenderExclusionStats>();
  c.NormalizeOptions.ExactExcludeTexts = {"x"};
  const std::string before = EncodeConfig(c);

  Config copy = c.Snapshot();
  copy.SelectedDocIDs.push_back("b");
  copy.ExclusionIndexByDoc["a"].push_back(2);
  copy.ExclusionIndexByDoc["b"] = {5};
  copy.TenderExclusion->ExcludedSegmentCount = 9;
  copy.NormalizeOptions.ExactExcludeTexts.push_back("y");
  EXPECT_EQ(EncodeConfig(c), before);
  // The encoded text alone cannot show whether two pointers are equal, so the identity of the
  // record is checked as well.
  EXPECT_NE(copy.TenderExclusion.get(), c.TenderExclusion.get());
  EXPECT_EQ(c.TenderExclusion->ExcludedSegmentCount, 0);
  // An absent statistics record stays absent in the copy, with no empty one created in its place.
  EXPECT_EQ(Config().Snapshot().TenderExclusion, nullptr);
}

TEST(ConfigMatchOptions, MapsThresholdsAndSwitches) {
  Config c = DefaultConfig();
  // A threshold of 0 is replaced during the mapping by the segment default of 0.25, while the
  // n-gram threshold of 0 is passed on as it is.
  c.SegmentMatchThreshold = 0;
  c.NgramThreshold = 0;
  c.EnableExactRunsPass = false;
  similarity::MatchOptions o = c.MatchOptions();
  EXPECT_EQ(o.SegmentMatchThreshold, 0.25);
  EXPECT_EQ(o.NgramThreshold, 0);  // the engine applies its own default
  EXPECT_EQ(o.MinOverlapRunes, 8);
  EXPECT_FALSE(o.EnableExactRunsPass);
  EXPECT_TRUE(o.EnableTableRowMatch);
  EXPECT_EQ(o.NgramWeight, 0.55);
  EXPECT_EQ(o.MaxCompareParagraphs, 0);
  EXPECT_FALSE(o.OnPairProgress);
  // A positive threshold is passed through unchanged, which shows that the 0.25 above was the
  // fallback and not a fixed value.
  c.SegmentMatchThreshold = 0.3;
  EXPECT_EQ(c.MatchOptions().SegmentMatchThreshold, 0.3);
}

}  // namespace
}  // namespace tendra::compare

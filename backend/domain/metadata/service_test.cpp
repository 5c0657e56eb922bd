/*
 * Checks record extraction on a generated DOCX and on a stored one, then pair comparison, program
 * defaults, time parsing and the stored flag text. Comparison cases build records straight from
 * key/value lists, so they need no file and can repeat a key or hold values that extraction would
 * trim. The larger tables put a label for the row into the failure message, so a new rule can be
 * covered by adding a row.
 */
#include "backend/domain/metadata/service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/base/fileio.h"
#include "backend/base/hash.h"
#include "backend/domain/image/testing/media_fixtures.h"
#include "backend/domain/parse/docx/docx_parser.h"

namespace tendra::metadata {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Keeps the order and repeats of kv, which matters where a later record must replace an earlier
// one. ID and Source are fixed because ComparePair's own code reads just DocID, Key and Value.
std::vector<Record> Recs(const std::string& doc, const std::vector<std::pair<std::string, std::string>>& kv) {
  std::vector<Record> out;
  for (const auto& [k, v] : kv) out.push_back(Record{"id", doc, k, v, "test"});
  return out;
}

// Flattens records to "author=A;title=T;" so that one string comparison covers keys, values, order
// and count.
std::string Keys(const std::vector<Record>& rs) {
  std::string s;
  for (const Record& r : rs) s += r.Key + "=" + r.Value + ";";
  return s;
}

TEST(Extract, RawMetadataAndPictures) {
  fileio::TempDir dir;
  const auto fx = image::testing::WriteMediaDocx(dir.Path() / "bid.docx");
  parse::ParsedDocument doc;
  doc.ParserName = "docx-quenbar";
  // Each rule has an entry here: the author is trimmed, the blank company dropped, and "revision"
  // skipped because it is not among RawMetadataKeys.
  doc.RawMetadata = {{"author", "  张三 "}, {"company", " \t "}, {"title", "标书"}, {"revision", "3"},
                     {"creator", "Writer"}};
  const Service svc;
  auto recs = svc.Extract({}, "doc-1", doc, fx.path);
  ASSERT_TRUE(recs) << recs.error().Text();
  // Six pictures; only the PNG and the JPEG that decode carry a hash record.
  std::vector<std::string> keys;
  for (const Record& r : *recs) keys.push_back(r.Key);
  // Three metadata records come first, in RawMetadataKeys order. Six digests, two hash records and
  // one count follow, each hash right after its own picture's digest.
  EXPECT_THAT(keys, ElementsAre("author", "title", "creator", "embedded_image_sha256", "embedded_image_phash",
                                "embedded_image_sha256", "embedded_image_sha256", "embedded_image_phash",
                                "embedded_image_sha256", "embedded_image_sha256", "embedded_image_sha256",
                                "embedded_image_count"));
  EXPECT_EQ((*recs)[0].Value, "张三");
  EXPECT_EQ((*recs)[0].Source, "docx-quenbar");
  EXPECT_EQ((*recs)[3].Value, hash::Sha256Hex(fx.png));
  EXPECT_EQ((*recs)[3].Source, "embedded-image");
  EXPECT_EQ((*recs)[4].Value.substr(0, 65), hash::Sha256Hex(fx.png) + "|");
  EXPECT_EQ((*recs)[4].Value.size(), 64u + 1 + 16);
  EXPECT_EQ(recs->back().Value, "6");
  for (const Record& r : *recs) {
    EXPECT_EQ(r.DocID, "doc-1");
    EXPECT_EQ(r.ID.size(), 36u);
  }
  EXPECT_NE((*recs)[0].ID, (*recs)[1].ID);

  // No path, or a file without pictures: no picture records at all.
  auto bare = svc.Extract({}, "d", doc, "  ");
  ASSERT_TRUE(bare);
  EXPECT_EQ(Keys(*bare), "author=张三;title=标书;creator=Writer;");
  // a.txt is never written, so success shows that a missing file with this extension is no error;
  // the three records are metadata alone.
  auto txt = svc.Extract({}, "d", doc, (dir.Path() / "a.txt").string());
  ASSERT_TRUE(txt);
  EXPECT_EQ(txt->size(), 3u);

  // The extension sends this file to the picture reader, which fails to open it. The expected text
  // has the base name without the temporary directory.
  ASSERT_TRUE(fileio::WriteFileAtomic(dir.Path() / "broken.docx", "no zip"));
  auto bad = svc.Extract({}, "d", doc, (dir.Path() / "broken.docx").string());
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().Text(), HasSubstr("extract embedded images from broken.docx: open zip"));

  std::stop_source stop;
  stop.request_stop();
  auto cancelled = svc.Extract(stop.get_token(), "d", doc, "");
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(IsCancellation(cancelled.error()));
}

TEST(Extract, RealDocument) {
  parse::docx::Parser parser;
  const std::string path = std::string(TEST_DOCUMENTS_DIR) + "/docx_sections_toc.docx";
  auto parsed = parser.Parse({}, path);
  ASSERT_TRUE(parsed) << parsed.error().Text();
  auto recs = Service().Extract({}, "d", **parsed, path);
  ASSERT_TRUE(recs) << recs.error().Text();
  // Cutting at the first "embedded" compares the metadata exactly without pinning picture digests.
  // Keys absent from the expected text, such as company, gave no record.
  EXPECT_EQ(Keys(*recs).substr(0, Keys(*recs).find("embedded")),
            "author=张三;last_modified_by=李四;create_time=2024-03-05T08:09:10Z;modify_time=2024-03-06T01:02:03Z;"
            "creator_tool=LibreOffice/7.4.7.2$Linux_X86_64 LibreOffice_project/40$Build-2;title=某某项目投标文件;");
  EXPECT_EQ(recs->back().Key, "embedded_image_count");
  EXPECT_EQ(recs->back().Value, "2");
}

TEST(ComparePair, FlagTable) {
  // Three distinct values of digest length let a row rule out a shared digest and test the
  // perceptual hashes alone.
  const std::string d1(64, 'a'), d2(64, 'b'), d3(64, 'c');
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> a, b;
    std::vector<std::string> flags;
    double score;
  };
  // Many rows sit at the edges of the rules. 18:02 at +08:00 is 10:02 UTC, two minutes from 10:00.
  // The hash ending in 3ff differs from zero in 10 bits and is similar; 7ff differs in 11 and is
  // not. In the row with a shared picture, the hashes ending in 0 and 3 are 2 bits apart, so a
  // similar flag would appear if the digest did not win. The capped row's weights sum to 1.6.
  const std::vector<Case> cases{
      {"nothing shared", {{"author", "A"}}, {{"author", "B"}}, {}, 0},
      {"4:59 apart is close", {{"create_time", "2024-03-01T10:00:00Z"}}, {{"create_time", "2024-03-01T10:04:59Z"}},
       {"close_create_time"}, 0.12},
      {"exactly 5:00 is close", {{"modify_time", "2024-03-01 10:00:00"}}, {{"modify_time", "2024-03-01T10:05:00"}},
       {"close_modify_time"}, 0.08},
      {"5:01 is not", {{"create_time", "2024-03-01T10:00:00Z"}}, {{"create_time", "2024-03-01T10:05:01Z"}}, {}, 0},
      {"zones count", {{"create_time", "2024-03-01T18:02:00+08:00"}}, {{"create_time", "2024-03-01T10:00:00Z"}},
       {"close_create_time"}, 0.12},
      {"equal texts are same, never close", {{"create_time", "2024-03-01"}}, {{"create_time", "2024-03-01"}},
       {"same_create_time"}, 0.25},
      {"a date alone is never close", {{"create_time", "2024-03-01"}}, {{"create_time", "2024-03-02"}}, {}, 0},
      {"same tool without authors", {{"producer", "Writer"}}, {{"creator_tool", "Writer"}}, {"same_tool"}, 0.15},
      {"the first tool key wins", {{"creator_tool", "X"}, {"producer", "Writer"}}, {{"producer", "Writer"}}, {}, 0},
      {"same author and tool: the author only", {{"author", "A"}, {"creator", "W"}}, {{"author", "A"}, {"creator", "W"}},
       {"same_author"}, 0.3},
      {"case matters", {{"author", "Zhang"}}, {{"author", "zhang"}}, {}, 0},
      {"everything: capped at 1",
       {{"author", "A"}, {"creation_id", "C"}, {"last_modified_by", "L"}, {"create_time", "T1"}, {"modify_time", "T2"},
        {"embedded_image_sha256", d1}},
       {{"author", "A"}, {"creation_id", "C"}, {"last_modified_by", "L"}, {"create_time", "T1"}, {"modify_time", "T2"},
        {"embedded_image_sha256", d1}},
       {"same_author", "same_creation_id", "same_last_modified_by", "same_create_time", "same_modify_time",
        "shared_image_hash"},
       1.0},
      {"a shared picture suppresses the similar search",
       {{"embedded_image_sha256", d1}, {"embedded_image_phash", d1 + "|0000000000000000"},
        {"embedded_image_sha256", d2}, {"embedded_image_phash", d2 + "|0000000000000000"}},
       {{"embedded_image_sha256", d1}, {"embedded_image_sha256", d3}, {"embedded_image_phash", d3 + "|0000000000000003"}},
       {"shared_image_hash"}, 0.4},
      {"similar pictures",
       {{"embedded_image_sha256", d2}, {"embedded_image_phash", d2 + "|0000000000000000"}},
       {{"embedded_image_sha256", d3}, {"embedded_image_phash", d3 + "|00000000000003ff"}}, {"similar_image"}, 0.25},
      {"11 bits is not similar",
       {{"embedded_image_sha256", d2}, {"embedded_image_phash", d2 + "|0000000000000000"}},
       {{"embedded_image_sha256", d3}, {"embedded_image_phash", d3 + "|00000000000007ff"}}, {}, 0},
      {"a later record replaces an earlier one", {{"author", "A"}, {"author", "B"}}, {{"author", "B"}},
       {"same_author"}, 0.3},
      {"names the program filled in are no clue",
       {{"author", "Administrator"}, {"last_modified_by", "Administrator"}},
       {{"author", "Administrator"}, {"last_modified_by", "Administrator"}}, {}, 0},
      {"in any letter case and with blanks around",
       {{"author", " microsoft office user "}, {"last_modified_by", "USER"}},
       {{"author", " microsoft office user "}, {"last_modified_by", "USER"}}, {}, 0},
      {"Chinese defaults", {{"author", "微软用户"}, {"last_modified_by", "Windows 用户"}},
       {{"author", "微软用户"}, {"last_modified_by", "Windows 用户"}}, {}, 0},
      {"a default author still counts as an author for the tool",
       {{"author", "Administrator"}, {"creator_tool", "Microsoft Office Word"}},
       {{"author", "Administrator"}, {"creator_tool", "Microsoft Office Word"}}, {}, 0},
      {"a real author beside a default editor", {{"author", "张三"}, {"last_modified_by", "用户"}},
       {{"author", "张三"}, {"last_modified_by", "用户"}}, {"same_author"}, 0.3},
      {"a real editor beside a default author", {{"author", "admin"}, {"last_modified_by", "李四"}},
       {{"author", "admin"}, {"last_modified_by", "李四"}}, {"same_last_modified_by"}, 0.2},
      {"a name that only contains a default is a name", {{"author", "Administrator Zhang"}},
       {{"author", "Administrator Zhang"}}, {"same_author"}, 0.3},
  };
  const Service svc;
  for (const Case& c : cases) {
    const Risk r = svc.ComparePair(Recs("A", c.a), Recs("B", c.b));
    // Vector equality checks the order of the flags too, so moving a raise call in ComparePair
    // breaks the row with several flags.
    EXPECT_EQ(r.Flags, c.flags) << c.what;
    // The score is a sum of fractions such as 0.3 and 0.2, so it is compared with a small rounding
    // tolerance.
    EXPECT_DOUBLE_EQ(r.Score, c.score) << c.what;
    EXPECT_EQ(r.DocAID, "A");
    EXPECT_EQ(r.DocBID, "B");
  }
  const Risk empty = svc.ComparePair({}, {});
  EXPECT_TRUE(empty.Flags.empty());
  EXPECT_EQ(empty.DocAID, "");
}

// The key decides which defaults apply: "Normal.dotm" is a default as a template but not as an
// author, and "Administrator" the reverse. A blank is a default even for title, where
// "Administrator" is not. Whole values are matched, so "Administrators" is a real name.
TEST(ProgramDefaults, NamesAndTemplatesByKey) {
  struct Case {
    const char* key;
    const char* value;
    bool isDefault;
  } cases[] = {
      {"author", "Administrator", true},       {"author", "ADMINISTRATOR", true},
      {"last_modified_by", "admin", true},     {"author", "user", true},
      {"author", "用户", true},                {"last_modified_by", "微软用户", true},
      {"author", "Microsoft Office User", true}, {"author", "Windows 用户", true},
      {"author", " \t ", true},                {"title", "", true},
      {"template_source", "Normal", true},     {"template_source", "Normal.dot", true},
      {"template_source", "NORMAL.DOTM", true}, {"author", "张三", false},
      {"author", "Normal.dotm", false},        {"template_source", "Administrator", false},
      {"template_source", "投标模板.dotx", false}, {"title", "Administrator", false},
      {"company", "Normal", false},            {"author", "Administrators", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsProgramDefaultValue(c.key, c.value), c.isDefault) << c.key << "=" << c.value;
}

TEST(CompareAll, EveryPairOnceSmallerIdFirst) {
  // The ids are listed out of order; the map sorts them, so the pairs are (a, b), (a, c) and (b,
  // c).
  std::map<std::string, std::vector<Record>> byDoc{
      {"c", Recs("c", {{"author", "X"}})}, {"a", Recs("a", {{"author", "X"}})}, {"b", Recs("b", {{"author", "Y"}})}};
  const auto all = Service().CompareAll(byDoc);
  ASSERT_EQ(all.size(), 3u);
  // at throws when the key is absent, so a pair stored as (c, a) would fail the test here.
  EXPECT_EQ(all.at({"a", "c"}).Flags, std::vector<std::string>{"same_author"});
  EXPECT_EQ(all.at({"a", "c"}).DocAID, "a");
  EXPECT_TRUE(all.at({"a", "b"}).Flags.empty());
  EXPECT_TRUE(all.contains({"b", "c"}));
  EXPECT_TRUE(Service().CompareAll({{"a", {}}}).empty());
}

TEST(Times, ParseForms) {
  for (const char* ok : {"2024-03-01T10:00:00Z", "2024-03-01T10:00:00.123456789+08:00", " 2024-03-01 10:00:00 ",
                         "2024-03-01T10:00:00", "2024-03-01T10:00:00-05:30"})
    EXPECT_TRUE(parseMetadataTime(ok)) << ok;
  // The bare date is too short for the zoneless form. The last text fails RFC 3339 because of its
  // blank, then fails again because the retry appends a second Z.
  for (const char* bad : {"2024-03-01", "yesterday", "2024-13-01T10:00:00Z", "2024-03-01 10:00:00Z"})
    EXPECT_FALSE(parseMetadataTime(bad)) << bad;
  EXPECT_EQ(parseMetadataTime("  ").error().Text(), "empty time");
  // A text without a zone is the same instant as its UTC form, not local time.
  EXPECT_EQ(*parseMetadataTime("2024-03-01 10:00:00"), *parseMetadataTime("2024-03-01T10:00:00Z"));
}

TEST(FlagsJSON, StoredForm) {
  EXPECT_EQ(FlagsJSON({}), "null");
  EXPECT_EQ(FlagsJSON({"same_author", "same_create_time"}), R"(["same_author","same_create_time"])");
  EXPECT_THAT(ParseFlagsJSON(R"(["same_author","shared_image_hash"])"), ElementsAre("same_author", "shared_image_hash"));
  // These cover no text, valid JSON that is not an array, an array holding a number, and an array
  // left unclosed.
  for (const char* none : {"", "null", "{}", "\"same_author\"", "[1]", "[\"a\""}) EXPECT_TRUE(ParseFlagsJSON(none).empty());
}

}  // namespace
}  // namespace tendra::metadata

/*
 * Checks the property readers on small packages put together from string builders, and the time
 * and template helpers on tables of input and expected output. Most package tests compare the
 * complete map, so a key too many fails as surely as a missing one. The sample parts carry padded,
 * blank and repeated values on purpose, so that trimming, omission and first-match rules show up
 * in the result.
 */
#include "backend/domain/parse/docx/metadata.h"

#include <gtest/gtest.h>

#include "backend/domain/parse/docx/docx_test_util.h"

namespace tendra::parse::docx {
namespace {

using testutil::DocumentXml;
using testutil::DocxTest;

// Builds a core part whose creation time the caller chooses. The author is padded with spaces to
// test trimming, and the subject is blank so that its key must be missing. The prefixes are bound
// to made-up namespaces, so the reader has to match on local names.
std::string Core(const std::string& created, const std::string& extra = "") {
  return R"(<?xml version="1.0" encoding="UTF-8"?><cp:coreProperties xmlns:cp="urn:cp" xmlns:dc="urn:dc" xmlns:dcterms="urn:t">)"
         "<dc:creator> 张三 </dc:creator><cp:lastModifiedBy>李四</cp:lastModifiedBy><dc:title>投标文件</dc:title>"
         "<dc:subject> </dc:subject><cp:revision>3</cp:revision><dcterms:created>" +
         created + "</dcterms:created><dcterms:modified>2024-03-06T01:02:03Z</dcterms:modified>" + extra +
         "</cp:coreProperties>";
}

// An empty argument leaves the Template element out altogether, which lets the search go on to the
// attached template.
std::string App(const std::string& templ) {
  return R"(<?xml version="1.0"?><Properties xmlns="urn:ep"><Company>某某公司</Company><Application>Microsoft Office Word</Application>)" +
         (templ.empty() ? std::string() : "<Template>" + templ + "</Template>") + "</Properties>";
}

// Holds three traps: a property of another name comes first, the first "ICV" has a blank lpwstr so
// that its bstr must be used, and a second "ICV" holds a value that must not win.
constexpr const char* kCustomICV =
    R"(<?xml version="1.0"?><Properties xmlns="urn:cp" xmlns:vt="urn:vt">)"
    R"(<property fmtid="{x}" pid="2" name="KSOProductBuildVer"><vt:lpwstr>2052-11.1</vt:lpwstr></property>)"
    R"(<property fmtid="{x}" pid="3" name="ICV"><vt:lpwstr> </vt:lpwstr><vt:bstr> ABCD1234 </vt:bstr></property>)"
    R"(<property fmtid="{x}" pid="4" name="ICV"><vt:lpwstr>later</vt:lpwstr></property></Properties>)";

TEST(OfficeTime, NormalisesZonesAndFractions) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Covers rewritten forms (dropped fraction, missing zone, one-digit hour, zero offset) and
  // rejected ones, which come back trimmed but otherwise unchanged: a word, an impossible day, a
  // one-digit month, and a space in place of the "T".
  const Case cases[] = {
      {"2024-03-05T08:09:10Z", "2024-03-05T08:09:10Z"},
      {"2024-03-05T08:09:10.5+08:00", "2024-03-05T08:09:10+08:00"},
      {"2024-03-05T08:09:10", "2024-03-05T08:09:10Z"},
      {" 2024-03-05T8:09:10.123Z ", "2024-03-05T08:09:10Z"},
      {"2024-03-05T08:09:10-05:30", "2024-03-05T08:09:10-05:30"},
      {"2024-03-05T08:09:10+00:00", "2024-03-05T08:09:10Z"},
      {" yesterday ", "yesterday"},
      {"2024-02-30T08:09:10Z", "2024-02-30T08:09:10Z"},  // no such day: kept as written
      {"2024-3-05T08:09:10Z", "2024-3-05T08:09:10Z"},
      {"2024-03-05 08:09:10", "2024-03-05 08:09:10"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeOfficeTime(c.in), c.want) << c.in;
}

TEST(TemplateRef, KeepsTheFileName) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The last three inputs are the edges: only slashes leave one slash, a bare prefix leaves a dot,
  // and blanks leave nothing.
  const Case cases[] = {{"D:\\模板\\标书.dotx", "标书.dotx"}, {"file:///C:/t/a.dotx", "a.dotx"},
                        {"Normal.dotm", "Normal.dotm"},     {"C:\\t\\dir\\", "dir"},
                        {"///", "/"},                       {"file:///", "."},
                        {"  ", ""}};
  for (const Case& c : cases) EXPECT_EQ(normalizeTemplateRef(c.in), c.want) << c.in;
}

class MetadataTest : public DocxTest {};

TEST_F(MetadataTest, ReadsEveryPropertyPart) {
  std::string p = Docx("full.docx", {{"docProps/core.xml", Core("2024-03-05T08:09:10.5+08:00")},
                                     {"docProps/app.xml", App("D:\\模板\\标书.dotx")},
                                     {"docProps/custom.xml", kCustomICV},
                                     {"word/document.xml", DocumentXml("")}});
  // There is no "subject", because its value is blank. The creation time has lost its fraction but
  // keeps its offset, and the id is the trimmed bstr of the first "ICV".
  RawMetadata want = {{"author", "张三"},
                      {"last_modified_by", "李四"},
                      {"title", "投标文件"},
                      {"revision", "3"},
                      {"create_time", "2024-03-05T08:09:10+08:00"},
                      {"modify_time", "2024-03-06T01:02:03Z"},
                      {"company", "某某公司"},
                      {"creator_tool", "Microsoft Office Word"},
                      {"template_source", "标书.dotx"},
                      {"creation_id", "ABCD1234"}};
  EXPECT_EQ(ExtractFileMetadata(p), want);
}

TEST_F(MetadataTest, AttachedTemplateThroughSettingsThenDocumentRels) {
  // The id used here occurs in both relationship parts below, so only the type can tell the right
  // entry from the wrong one.
  const std::string settings =
      R"(<w:settings xmlns:w="urn:w" xmlns:r="urn:r"><w:attachedTemplate r:id="rId7"/></w:settings>)";
  const std::string relsWith =
      R"(<Relationships xmlns="urn:rel"><Relationship Id="rId7" Type="http://x/relationships/attachedTemplate" Target="file:///C:/t/b.dotm" TargetMode="External"/></Relationships>)";
  // Same id, but an image: a lookup by id alone would return "x.png" as the template.
  const std::string relsOther =
      R"(<Relationships xmlns="urn:rel"><Relationship Id="rId7" Type="http://x/relationships/image" Target="media/x.png"/></Relationships>)";
  struct Case {
    const char* what;
    std::vector<zip::testing::Part> parts;
    const char* want;
  };
  // The cases follow the search order: app properties, relationships of the settings part, then
  // those of the main part. In the last case the package names document2.xml as its main part, and
  // document.xml.rels holds only the image entry, so a reader that kept to the default name would
  // find nothing.
  const Case cases[] = {
      {"settings rels", {{"docProps/app.xml", App("")}, {"word/settings.xml", settings},
                         {"word/_rels/settings.xml.rels", relsWith}}, "b.dotm"},
      {"document rels", {{"word/settings.xml", settings}, {"word/_rels/settings.xml.rels", relsOther},
                         {"word/_rels/document.xml.rels", relsWith}}, "b.dotm"},
      {"app wins", {{"docProps/app.xml", App("a.dotx")}, {"word/settings.xml", settings},
                    {"word/_rels/settings.xml.rels", relsWith}}, "a.dotx"},
      {"no relationship", {{"word/settings.xml", settings}, {"word/_rels/settings.xml.rels", relsOther}}, ""},
      {"renamed main part's rels",
       {{"_rels/.rels",
         R"(<Relationships xmlns="urn:rel"><Relationship Id="rId1" Type="http://x/relationships/officeDocument" Target="word/document2.xml"/></Relationships>)"},
        {"word/document2.xml", "<w:document/>"}, {"word/settings.xml", settings},
        {"word/_rels/document.xml.rels", relsOther}, {"word/_rels/document2.xml.rels", relsWith}},
       "b.dotm"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter gives each case a package file of its own.
    RawMetadata meta = ExtractFileMetadata(Docx("t" + std::to_string(n++) + ".docx", c.parts));
    // A missing key is read as "", which is what the case without a matching relationship expects.
    std::string got = meta.count("template_source") ? meta["template_source"] : "";
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST_F(MetadataTest, ABrokenPartLosesOnlyItsOwnKeys) {
  // The creator element is complete, but the root is not closed, so the part fails to parse as a
  // whole and gives no author. The other two parts must be unaffected.
  std::string p = Docx("broken.docx", {{"docProps/core.xml", "<cp:coreProperties><dc:creator>x</dc:creator>"},
                                       {"docProps/app.xml", App("")},
                                       {"docProps/custom.xml", kCustomICV}});
  RawMetadata want = {{"company", "某某公司"}, {"creator_tool", "Microsoft Office Word"}, {"creation_id", "ABCD1234"}};
  EXPECT_EQ(ExtractFileMetadata(p), want);

  // A root of another name is not the record.
  std::string q = Docx("wrongroot.docx", {{"docProps/core.xml", "<other><creator>x</creator></other>"}});
  // The creator is there and well formed; only the check of the root's name keeps it out.
  EXPECT_TRUE(ExtractFileMetadata(q).empty());

  EXPECT_TRUE(ExtractFileMetadata(Docx("bare.docx", {{"word/document.xml", DocumentXml("")}})).empty());
  // A file that does not exist gives an empty map, just like a package without property parts.
  EXPECT_TRUE(ExtractFileMetadata((dir_.Path() / "absent.docx").string()).empty());
  // A package without entries still opens, so the error must be the one for the missing entry and
  // not one from opening.
  auto missing = openZipEntry(Docx("m.docx", {}), "docProps/core.xml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "file does not exist");
}

}  // namespace
}  // namespace tendra::parse::docx

/*
 * Checks how part names are resolved and how the main part is chosen. The first test needs only
 * strings. The second writes one archive per case, with relationship markup built by RootRels and
 * Rel, opens it and compares what FindMainPart returns with the expected entry name.
 */
#include "backend/platform/docxtree/package.h"

#include <gtest/gtest.h>

#include <string>

#include "backend/base/fileio.h"
#include "backend/platform/zip/testing/zip_writer.h"

namespace tendra::docxtree {
namespace {

TEST(DocxPackageTest, ResolvesRelationshipTargets) {
  struct Case {
    std::string_view source, target, want;
  } cases[] = {
      {"", "word/document.xml", "word/document.xml"},
      {"", "/word/document2.xml", "word/document2.xml"},
      {"", "./word//document.xml", "word/document.xml"},
      {"word/document.xml", "media/image1.png", "word/media/image1.png"},
      {"word/document.xml", "../customXml/item1.xml", "customXml/item1.xml"},
      {"word/document.xml", "/media/a.png", "media/a.png"},
      {"word/sub/document.xml", "../../../../x.xml", "x.xml"},
      {"document.xml", "footer1.xml", "footer1.xml"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveTarget(c.source, c.target), c.want) << c.source << " + " << c.target;
  }
  EXPECT_EQ(RelationshipsPartOf("word/document2.xml"), "word/_rels/document2.xml.rels");
  EXPECT_EQ(RelationshipsPartOf("doc.xml"), "_rels/doc.xml.rels");
  EXPECT_EQ(RelationshipsPartOf(""), "_rels/.rels");
}

std::string RootRels(const std::string& relationships) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         relationships + "</Relationships>";
}

// Extra attributes are appended right after the closing quote of Target, so extra must begin with
// a space. Every relationship gets the same Id, which works because the lookup goes by Type,
// TargetMode and Target.
std::string Rel(const std::string& type, const std::string& target, const std::string& extra = "") {
  return "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/" + type + "\" Target=\"" + target +
         "\"" + extra + "/>";
}

// Rel puts the host in front, giving a type that ends in "/officeDocument" as the lookup requires.
constexpr const char* kOfficeDocument = "officeDocument/2006/relationships/officeDocument";

TEST(DocxPackageTest, FindsTheMainPartThroughThePackageRelationships) {
  fileio::TempDir dir("docx-package-test");
  const std::string doc2 = zip::testing::DocumentXml("<w:p/>");
  // The renamed case holds both candidate parts and lists another relationship first, so only a
  // lookup by type can give "word/document2.xml".
  struct Case {
    const char* what;
    std::vector<zip::testing::Part> parts;
    bool writeZipOnly;  // no content types or package relationships added
    std::string want;
  } cases[] = {
      {"usual package", {{"word/document.xml", doc2}}, false, "word/document.xml"},
      {"renamed main part",
       {{"_rels/.rels", RootRels(Rel("package/2006/relationships/metadata/core-properties", "docProps/core.xml") +
                                 Rel(kOfficeDocument, "word/document2.xml"))},
        {"word/document.xml", doc2},
        {"word/document2.xml", doc2}},
       false,
       "word/document2.xml"},
      {"absolute target",
       {{"_rels/.rels", RootRels(Rel(kOfficeDocument, "/word/document2.xml"))}, {"word/document2.xml", doc2}},
       false,
       "word/document2.xml"},
      {"named part missing",
       {{"_rels/.rels", RootRels(Rel(kOfficeDocument, "word/gone.xml"))}, {"word/document.xml", doc2}},
       false,
       "word/document.xml"},
      {"external target ignored",
       {{"_rels/.rels", RootRels(Rel(kOfficeDocument, "word/document2.xml", " TargetMode=\"External\""))},
        {"word/document2.xml", doc2}},
       false,
       "word/document.xml"},
      {"malformed relationships", {{"_rels/.rels", "<Relationships"}, {"word/document2.xml", doc2}}, false,
       "word/document.xml"},
      {"no relationships", {{"word/document2.xml", doc2}}, true, "word/document.xml"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter gives each case its own file.
    const std::string path = (dir.Path() / ("p" + std::to_string(n++) + ".docx")).string();
    auto written = c.writeZipOnly ? zip::testing::WriteZip(path, c.parts) : zip::testing::MakeDocx(path, c.parts);
    ASSERT_TRUE(written.has_value()) << c.what;
    auto archive = zip::Archive::Open(path);
    ASSERT_TRUE(archive.has_value()) << c.what;
    MainPart main = FindMainPart(*archive);
    // In several cases the expected default is not in the archive at all: the fallback name is
    // returned without checking that it exists.
    EXPECT_EQ(main.name, c.want) << c.what;
    // The relationships name must follow the part finally chosen, including after a fallback.
    EXPECT_EQ(main.relsName, RelationshipsPartOf(c.want)) << c.what;
  }
}

}  // namespace
}  // namespace tendra::docxtree

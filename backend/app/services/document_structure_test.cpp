/*
 * Checks the structure record at two levels. The plain tests build small normalized documents in
 * memory and look at the outline source, the paragraph list and the block map. The fixture tests
 * import a real document, wait for its parse and read the structure through DocumentService, then
 * change rows in the database to show what a second read takes from the cache and when it is
 * refused.
 */
#include "backend/app/services/document_structure.h"

#include <gtest/gtest.h>

#include <fstream>

#include "backend/app/services/document_service.h"
#include "backend/app/testing/store_fixture.h"
#include "backend/domain/normalize/version_key.h"

namespace tendra::app {
namespace {

namespace fs = std::filesystem;

// Makes one section and one paragraph per source, tied together by the section id. Paragraph i has
// block "b<i>" and section i spans ParaStart i to ParaEnd i + 1. The block map is left empty on
// purpose, so that building the structure has to fill it.
normalize::NormalizedDocument WithSections(std::vector<std::string> sources) {
  normalize::NormalizedDocument d;
  for (size_t i = 0; i < sources.size(); ++i) {
    normalize::Section s;
    s.ID = "s" + std::to_string(i);
    s.Title = "第" + std::to_string(i) + "章";
    s.Level = 1;
    s.OutlineSource = sources[i];
    s.ParaStart = static_cast<int>(i);
    s.ParaEnd = static_cast<int>(i) + 1;
    d.Sections.push_back(s);
    normalize::Paragraph p;
    p.Index = static_cast<int>(i);
    p.Text = "正文段落" + std::to_string(i);
    p.BlockID = "b" + std::to_string(i);
    p.SectionID = s.ID;
    d.Paragraphs.push_back(p);
  }
  return d;
}

TEST(BuildDocumentStructure, OutlineSourceOverAllSections) {
  struct Case {
    std::vector<std::string> sources;
    const char* want;
  };
  // Sections that agree give their common source and differing ones give "mixed". An empty source
  // has no vote: "" beside "word" is still "word".
  for (const auto& c : {Case{{"word", "word"}, "word"}, Case{{"word", "heuristic"}, "mixed"},
                        Case{{"heuristic"}, "heuristic"}, Case{{"fallback"}, "fallback"}, Case{{"", "word"}, "word"}}) {
    auto doc = WithSections(c.sources);
    Json j = buildDocumentStructure("d", "a.docx", "docx", &doc);
    EXPECT_EQ(j["outlineSource"], c.want);
    EXPECT_EQ(j["structureVersion"], "ds47");
    EXPECT_EQ(j["sections"].size(), c.sources.size());
  }
  // A null document is valid input. The lists are then present but empty, while the block map is
  // left out altogether, so readers must check for it.
  Json none = buildDocumentStructure("d", "a.pdf", "pdf", nullptr);
  EXPECT_EQ(none["outlineSource"], "fallback");
  EXPECT_EQ(none["sections"], Json::array());
  EXPECT_EQ(none["paragraphs"], Json::array());
  EXPECT_FALSE(none.contains("blockSegMap"));
}

TEST(BuildDocumentStructure, MarkupOnlyParagraphsLeaveGapsAndTheBlockMapIsFilled) {
  auto doc = WithSections({"word", "word", "word"});
  // Without its tags this paragraph has no text, so it is dropped. The third paragraph moves to
  // position 1 of the list but keeps index 2, so an index must not be used as a list position.
  doc.Paragraphs[1].Text = "<w:p><w:r><w:t></w:t></w:r></w:p>";
  // At 130 characters this is over the preview length, which keeps 120 and adds an ellipsis.
  doc.Paragraphs[2].Text = std::string(130, 'x');
  // The map seen below can only come from the call, since the document has none before it.
  ASSERT_TRUE(doc.BlockSegMap.empty());
  Json j = buildDocumentStructure("d", "a.docx", "docx", &doc);
  ASSERT_EQ(j["paragraphs"].size(), 2u);
  EXPECT_EQ(j["paragraphs"][0]["index"], 0);
  EXPECT_EQ(j["paragraphs"][1]["index"], 2);
  EXPECT_EQ(j["paragraphs"][1]["textPreview"], std::string(120, 'x') + "…");
  ASSERT_TRUE(j.contains("blockSegMap"));
  EXPECT_EQ(j["blockSegMap"][0]["parseBlockId"], "b0");
  EXPECT_EQ(j["blockSegMap"][0]["segIndexes"], Json::array({0}));
}

// Wires the service as the application does, with its context set from the start because a dialog
// is needed for every import here.
class StructureReadTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    auto registry = RealRegistry();
    importer_ = std::make_shared<document::Importer>(docs_, parseCache_, normCache_, registry, nullptr);
    auto norm = normalize::NewService();
    ASSERT_TRUE(norm) << norm.error().Text();
    svc_ = std::make_unique<DocumentService>(importer_, docs_, *norm, normCache_);
    dialogs_ = std::make_unique<shell::ScriptedDialogs>(dir_.Path() / "answers.json");
    ctx_.dialogs = dialogs_.get();
    svc_->SetContext(&ctx_);
  }
  void TearDown() override {
    svc_.reset();
    importer_.reset();
    StoreFixture::TearDown();
  }
  // Imports the fixture through a picked dialog and waits for its parse.
  std::string Imported(const std::string& fixture) {
    const fs::path to = dir_.Path() / fixture;
    fs::copy_file(fs::path(TEST_DOCUMENTS_DIR) / fixture, to, fs::copy_options::overwrite_existing);
    std::ofstream(dir_.Path() / "answers.json") << Json{{"files", {{to.string()}}}}.dump();
    // The dialog has to be opened first: ImportDocuments takes only paths that the last dialog
    // returned.
    EXPECT_TRUE(svc_->OpenFileDialog());
    auto docs = svc_->ImportDocuments("p1", {to.string()});
    // A fatal assertion cannot be used in a function that returns a value, so a failed import is
    // recorded here and gives an empty id below.
    EXPECT_TRUE(docs) << docs.error().Text();
    importer_->WaitIdle();
    return docs ? (*docs)[0]["id"].get<std::string>() : "";
  }
  std::shared_ptr<document::Importer> importer_;
  std::unique_ptr<DocumentService> svc_;
  std::unique_ptr<shell::ScriptedDialogs> dialogs_;
  shell::Context ctx_;
};

TEST_F(StructureReadTest, ReadsThroughTheNormalizedCache) {
  const std::string id = Imported("docx_word_toc.docx");
  ASSERT_EQ((*svc_->GetDocument(id))["status"], "parsed");
  auto first = svc_->ListDocumentStructure(id);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ((*first)["outlineSource"], "word");
  EXPECT_FALSE((*first)["paragraphs"].empty());
  // The cached row is found by document id and by a key made from the normalize options, so a read
  // with the default options must leave exactly one row under this key.
  const std::string key = normalize::VersionKey(DefaultNormalizeOptions());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM normalized_cache WHERE doc_id = '" + id + "' AND norm_version = '" + key + "'"),
            1);
  // The cached form is used again, without the block map it had: still answered with one.
  Exec("UPDATE normalized_cache SET norm_json = json_remove(norm_json, '$.blockSegMap')");
  auto second = svc_->ListDocumentStructure(id);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["paragraphs"], (*first)["paragraphs"]);
  EXPECT_TRUE(second->contains("blockSegMap"));

  // The paragraph list matches the structure's one in length and in the index of its first entry;
  // "matched" is false there.
  auto paras = svc_->ListDocumentParagraphs(id);
  ASSERT_TRUE(paras);
  ASSERT_EQ(paras->size(), (*first)["paragraphs"].size());
  EXPECT_EQ((*paras)[0]["matched"], false);
  EXPECT_EQ((*paras)[0]["index"], (*first)["paragraphs"][0]["index"]);

  // The cached form is still in the table, so the refusal shows that the document's status is
  // checked before the cache can answer.
  Exec("UPDATE documents SET status = 'parsing'");
  auto refused = svc_->ListDocumentStructure(id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "[ERR_INVALID_ARG] 文档尚未解析完成");
  EXPECT_EQ(svc_->ListDocumentStructure("nope").error().Text(), kErrDocNotFound);
}

}  // namespace
}  // namespace tendra::app

/*
 * Checks how a project's references to template documents turn into a paragraph filter, and how
 * its settings are merged with the user's settings file. Each filter test puts exclusion
 * references into ProjectSettings and has ComparePreparation collect them into one spec per
 * document, look up the chosen sections and count the paragraphs that remain. The store and the
 * normalized cache are real ones in a temporary directory. Settings are held for the whole
 * process, so they must be reset after each change of the file.
 */
#include <gtest/gtest.h>

#include "backend/app/compare/compare_service.h"
#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/normalize/version_key.h"
#include "backend/domain/settings/settings.h"
#include "backend/infra/cache/normalized_cache.h"
#include "backend/infra/storage/migrate.h"
#include "backend/infra/storage/repositories.h"

namespace tendra::app {
namespace {

namespace fs = std::filesystem;
using project::ExclusionRef;
using project::ProjectSettings;

// Builds a reference to a template document. The section matters only in the sections mode and is
// left empty otherwise.
ExclusionRef tpl(std::string doc, std::string mode, std::string section = "") {
  ExclusionRef r;
  r.Source = "reference";
  r.DocID = std::move(doc);
  r.TemplateMode = std::move(mode);
  r.SectionID = std::move(section);
  return r;
}

class ReferenceTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    // Drops settings that an earlier test may have loaded, so that this one reads from its own
    // config directory.
    settings::ResetForTests();
    auto db = storage::Open(dir_.Path() / "t.db");
    ASSERT_TRUE(db) << db.error().Text();
    db_ = *db;
    refs_ = std::make_unique<storage::ReferenceRepo>(db_);
    cache_ = std::make_unique<cache::SQLiteNormalizedCache>(db_);
    auto norm = normalize::NewService();
    ASSERT_TRUE(norm);
    registry_ = parse::NewRegistry();
    svc_ = std::make_unique<ComparePreparation>(refs_.get(), registry_.get(), *norm, cache_.get());

    // "indexed" has its sections in the normalized cache only: its stored copy
    // does not exist, so any parse of it fails and the expansion would stop.
    addDoc("indexed", reference::kStatusIndexed);
    addDoc("indexing", reference::kStatusIndexing);
    // Has paragraphs, but only blank ones, so even the whole document yields nothing to filter.
    addDoc("blank", reference::kStatusIndexed, {{"s1", "   "}, {"s1", ""}});
    normalize::NormalizedDocument cached;
    cached.DocID = "indexed";
    cached.Sections = {section("s1", ""), section("s1-1", "s1"), section("s2", "")};
    // The entry must be stored under the key of the default normalize options, or the lookup would
    // miss it and fall back to parsing a file that is not there.
    ASSERT_TRUE(cache_->Put({}, "indexed", normalize::VersionKey(compare::DefaultConfig().NormalizeOptions), &cached));
  }
  void TearDown() override { settings::ResetForTests(); }

  static normalize::Section section(std::string id, std::string parent) {
    normalize::Section s;
    s.ID = std::move(id);
    s.ParentID = std::move(parent);
    s.Level = s.ParentID.empty() ? 1 : 2;
    return s;
  }
  // The default paragraphs are one for s1, one for its child s1-1, and two for s2, of which the
  // last is blank. A whole document therefore counts 3, not 4.
  void addDoc(const std::string& id, std::string_view status,
              std::vector<std::pair<std::string, std::string>> paras = {
                  {"s1", "第一章 投标须知的通用条款文字"}, {"s1-1", "  一、子节里的模板条款文字 "}, {"s2", "第二章 其他内容"},
                  {"s2", "  "}}) {
    reference::Document d;
    d.ID = id;
    d.Category = "template";
    d.FilePath = (dir_.Path() / (id + ".docx")).string();
    d.FileName = id + ".docx";
    d.FileHash = "hash-" + id;
    d.Format = "docx";
    d.Status = std::string(status);
    ASSERT_TRUE(refs_->InsertDocument({}, d));
    std::vector<reference::Paragraph> ps;
    for (size_t i = 0; i < paras.size(); ++i) {
      reference::Paragraph p;
      p.ID = id + "-p" + std::to_string(i);
      p.DocID = id;
      p.Ordinal = static_cast<int>(i);
      p.ParaIndex = static_cast<int>(i);
      p.SectionID = paras[i].first;
      p.Text = paras[i].second;
      ps.push_back(p);
    }
    ASSERT_TRUE(refs_->ReplaceParagraphs({}, id, ps));
  }
  ReferenceTemplateFilter build(std::vector<ExclusionRef> refs) {
    ProjectSettings s;
    s.ExclusionRefs = std::move(refs);
    auto f = svc_->buildReferenceTemplateFilter({}, s);
    EXPECT_TRUE(f) << f.error().Text();
    return f ? *f : ReferenceTemplateFilter{};
  }

  // The order of the members matters. xdg_ reads the path of dir_ when it is initialized, and svc_
  // comes last so that it is destroyed before the repository and the cache whose raw pointers it
  // holds.
  fileio::TempDir dir_;
  env::ScopedEnv xdg_{"XDG_CONFIG_HOME", (dir_.Path() / "config").string()};
  std::shared_ptr<storage::Database> db_;
  std::unique_ptr<storage::ReferenceRepo> refs_;
  std::unique_ptr<cache::SQLiteNormalizedCache> cache_;
  std::shared_ptr<parse::Registry> registry_;
  std::unique_ptr<ComparePreparation> svc_;
};

TEST_F(ReferenceTemplateTest, FilterCounts) {
  struct Case {
    const char* name;
    std::vector<ExclusionRef> refs;
    int count;
  };
  ExclusionRef manual = tpl("indexed", "whole");
  manual.Source = "manual";
  // With cached sections s1 brings in its child s1-1 and gives 2; the document still being indexed
  // gives only s1 itself, 1. Two documents add up, 1 for s2 and 3 for the whole, to 4, although
  // the s2 text occurs in both: equal texts are not merged in the count.
  std::vector<Case> cases = {
      {"noTemplates", {manual, tpl("indexed", "other")}, 0},
      {"parentExpandsFromCache", {tpl("indexed", "sections", "s1")}, 2},
      {"notIndexedTakesChosenOnly", {tpl("indexing", "sections", "s1")}, 1},
      {"wholeWinsOverEarlierSections", {tpl("indexed", "sections", "s2"), tpl(" indexed ", "whole")}, 3},
      {"blankSectionIgnored", {tpl("indexed", "sections", "  ")}, 0},
      {"blankDocIgnored", {tpl("  ", "whole")}, 0},
      {"allBlankParagraphs", {tpl("blank", "whole")}, 0},
      {"twoDocuments", {tpl("indexed", "sections", "s2"), tpl("indexing", "whole")}, 4},
  };
  for (const auto& c : cases) {
    auto f = build(c.refs);
    EXPECT_EQ(f.paragraphCount, c.count) << c.name;
    // A count of zero goes with no filter object at all, so a caller can test the pointer.
    EXPECT_EQ(f.filter != nullptr, c.count > 0) << c.name;
  }
}

TEST_F(ReferenceTemplateTest, SpecsAndSections) {
  ProjectSettings s;
  // Five references shrink to two specs: a collects the trimmed x and y, b becomes whole, which
  // covers its section z, and c drops out because its only section is blank. The whole spec comes
  // out first although a was named first.
  s.ExclusionRefs = {tpl("a", "sections", " x "), tpl("a", "sections", "y"), tpl("b", "sections", "z"),
                     tpl("b", "whole"), tpl("c", "sections", "")};
  auto specs = collectReferenceTemplateSpecs(s);
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_EQ(specs[0].docID, "b");
  EXPECT_EQ(specs[0].mode, "whole");
  EXPECT_EQ(specs[1].docID, "a");
  EXPECT_EQ(specs[1].sectionIDs, (std::set<std::string>{"x", "y"}));

  auto sections = svc_->loadReferenceSections({}, "indexed");
  ASSERT_TRUE(sections);
  EXPECT_EQ(sections->size(), 3u);
  // A document that is not indexed yet has no sections to offer, which is an empty list; only an
  // unknown id is an error.
  auto none = svc_->loadReferenceSections({}, "indexing");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto missing = svc_->loadReferenceSections({}, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), reference::kErrReferenceNotFound);

  // Without a store nothing is built and nothing fails.
  ComparePreparation bare(nullptr, nullptr, nullptr, nullptr);
  // The same settings gave two specs above, so the zero here comes from the missing store and not
  // from a lack of references.
  auto f = bare.buildReferenceTemplateFilter({}, s);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->paragraphCount, 0);
}

TEST_F(ReferenceTemplateTest, ListingFailureFailsTheBuild) {
  // With the table gone the paragraphs cannot be listed. The build has to fail and name the
  // document instead of returning a filter that lacks it.
  ASSERT_TRUE(db_->Acquire().Exec("DROP TABLE reference_paragraphs"));
  ProjectSettings s;
  s.ExclusionRefs = {tpl("indexed", "whole")};
  auto f = svc_->buildReferenceTemplateFilter({}, s);
  ASSERT_FALSE(f);
  EXPECT_TRUE(f.error().Text().starts_with("reference template indexed: ")) << f.error().Text();
}

TEST_F(ReferenceTemplateTest, EffectiveSettings) {
  ProjectSettings p;
  p.FocusKeywords = {"甲"};
  // No file: the defaults hold nothing to merge.
  EXPECT_EQ(svc_->effectiveProjectSettings(p).FocusKeywords, p.FocusKeywords);

  const fs::path file = dir_.Path() / "config" / "varnel" / "settings.json";
  ASSERT_TRUE(fileio::MkdirAll(file.parent_path()));
  ASSERT_TRUE(fileio::WriteFileAtomic(file, R"({"defaultExclusionTexts":["全局排除文字"],"defaultFocusKeywords":["保证金"]})"));
  // Without the reset the settings loaded before the file existed would still be used.
  settings::ResetForTests();
  auto merged = svc_->effectiveProjectSettings(p);
  // The keywords of the file take the place of the project's own 甲, while each default exclusion
  // text becomes an exclusion reference.
  EXPECT_EQ(merged.FocusKeywords, std::vector<std::string>{"保证金"});
  ASSERT_EQ(merged.ExclusionRefs.size(), 1u);
  EXPECT_EQ(merged.ExclusionRefs[0].Text, "全局排除文字");

  ASSERT_TRUE(fileio::WriteFileAtomic(file, "{ broken"));
  settings::ResetForTests();
  // A settings file that cannot be parsed leaves the project's settings exactly as they were.
  EXPECT_EQ(svc_->effectiveProjectSettings(p), p);
}

}  // namespace
}  // namespace tendra::app

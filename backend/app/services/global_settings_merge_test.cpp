/*
 * Checks how project settings and user defaults combine: which keywords are dropped, how texts
 * turn into references, which of two equal references survives, and how the key is formed. Inputs
 * are small literals, so an expected list can be followed by hand. The keys are tested directly as
 * well as through a merge, because they alone decide what counts as a duplicate.
 */
#include "backend/app/services/global_settings_merge.h"

#include <gtest/gtest.h>

#include "backend/domain/normalize/cleaner.h"

namespace tendra::app {
namespace {

using project::ExclusionRef;
using project::ProjectSettings;
using settings::UserSettings;

// Fills only the fields that choose the form of the key; the hash, the text and the position keep
// their defaults until a test sets them.
ExclusionRef ref(std::string source, std::string doc, std::string paraID = "", std::string mode = "",
                 std::string section = "") {
  ExclusionRef r;
  r.Source = std::move(source);
  r.DocID = std::move(doc);
  r.RefParagraphID = std::move(paraID);
  r.TemplateMode = std::move(mode);
  r.SectionID = std::move(section);
  return r;
}

TEST(SettingsMerge, FocusAndExclusionKeywords) {
  ProjectSettings p;
  p.FocusKeywords = {"甲", "保证金", "保证金", "ABC"};
  p.ExclusionKeywords = {"x"};
  UserSettings none;
  auto out = mergeSettingsForAnalysis(p, none);
  EXPECT_EQ(out.FocusKeywords, p.FocusKeywords);  // untouched without global defaults
  EXPECT_TRUE(out.ExclusionKeywords.empty());     // a one-rune keyword is dropped

  UserSettings u;
  u.DefaultFocusKeywords = {"abc", "乙"};
  u.DefaultExclusionKeywords = {"公司名称"};
  out = mergeSettingsForAnalysis(p, u);
  // The joined list is abc, 乙, 甲, 保证金, 保证金, ABC. The two one-rune words go, the second 保证金 is a
  // repeat, and ABC equals abc when case is ignored, so the earlier, global spelling stays.
  EXPECT_EQ(out.FocusKeywords, (std::vector<std::string>{"abc", "保证金"}));
  EXPECT_EQ(out.ExclusionKeywords, std::vector<std::string>{"公司名称"});
  EXPECT_EQ(p.FocusKeywords.size(), 4u);  // inputs unchanged
}

TEST(SettingsMerge, TextsBecomeManualReferences) {
  std::string longText;
  // Each character takes three bytes, so the 100 runes are 300 bytes; a cut counted in bytes would
  // give a different preview.
  for (int i = 0; i < 100; ++i) longText += (i % 2 ? "甲" : "乙");
  // Five texts give two references: two are blank, and the first and fourth are equal once
  // trimmed.
  auto refs = textsToExclusionRefs({"  同一段文字 ", "", "   ", "同一段文字", longText});
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].Source, "manual");
  EXPECT_EQ(refs[0].Text, "同一段文字");
  EXPECT_EQ(refs[0].TextPreview, "同一段文字");
  EXPECT_EQ(refs[0].TextHash, normalize::TextHash("同一段文字"));
  EXPECT_EQ(refs[1].TextPreview, longText.substr(0, 80 * 3) + "…");

  // Eighty runes exactly stay whole.
  std::string eighty = longText.substr(0, 80 * 3);
  EXPECT_EQ(textsToExclusionRefs({eighty})[0].TextPreview, eighty);

  ProjectSettings p;
  p.ExclusionTexts = {"同一段文字"};
  UserSettings u;
  // The leading blank makes the raw strings differ, so the single reference shows that duplicates
  // are found on trimmed text.
  u.DefaultExclusionTexts = {" 同一段文字"};
  auto out = mergeSettingsForAnalysis(p, u);
  ASSERT_EQ(out.ExclusionRefs.size(), 1u);
  EXPECT_EQ(out.ExclusionRefs[0].Source, "manual");
  EXPECT_EQ(out.ExclusionTexts, p.ExclusionTexts);
}

TEST(SettingsMerge, WhichReferenceSurvives) {
  ProjectSettings p;
  auto projectRef = ref("project", "d-project", "para-1");
  projectRef.Text = "项目的版本";
  p.ExclusionRefs = {projectRef, ref("reference", "tpl", "", "whole")};
  UserSettings u;
  // The same paragraph id in another document gives the same key, "ref:para-1", so only one of the
  // two can stay.
  auto globalRef = ref("project", "d-global", "para-1");
  globalRef.Text = "全局的版本";
  u.DefaultExclusionRefs = {globalRef, ref("reference", "tpl", "", "sections", "s1")};
  auto out = mergeSettingsForAnalysis(p, u);
  // Four references hold three keys: the global para-1 displaces the project's, while "sections"
  // and "whole" of one template are different keys and both stay.
  ASSERT_EQ(out.ExclusionRefs.size(), 3u);
  EXPECT_EQ(out.ExclusionRefs[0].DocID, "d-global");
  EXPECT_EQ(out.ExclusionRefs[0].TextHash, normalize::TextHash("全局的版本"));  // filled in
  EXPECT_EQ(out.ExclusionRefs[1].TemplateMode, "sections");
  EXPECT_EQ(out.ExclusionRefs[2].TemplateMode, "whole");
}

TEST(SettingsMerge, ReferenceKeys) {
  auto hashed = ref("project", "d1");
  // Blanks and upper case in a stored hash must not matter, so the key holds "abcdef".
  hashed.TextHash = " ABCDEF ";
  auto plain = ref("project", "d1");
  plain.ParaIndex = 4;
  plain.ParseBlockID = "p/9";
  auto withSentence = plain;
  withSentence.SentenceIndex = 0;
  struct Case {
    ExclusionRef r;
    std::string key;
  };
  // The first row shows a paragraph id beating a template mode. The fourth and fifth show "whole"
  // being ignored when the source is not "reference" or the document id is empty; both fall
  // through to the position.
  std::vector<Case> cases = {
      {ref("reference", "d1", "rp-7", "whole"), "ref:rp-7"},
      {ref("reference", "d1", "", "whole"), "tpl:whole:d1"},
      {ref("reference", "d1", "", "sections", "s2"), "tpl:sec:d1:s2"},
      {ref("project", "d1", "", "whole"), "seg:project:d1:0::-"},
      {ref("reference", "", "", "whole"), "seg:reference::0::-"},
      {hashed, "seg:project:abcdef"},
      {plain, "seg:project:d1:4:p/9:-"},
      {withSentence, "seg:project:d1:4:p/9:0"},
  };
  for (const auto& c : cases) EXPECT_EQ(exclusionRefKey(c.r), c.key) << c.key;

  // Different passages without hash or paragraph id keep apart in a merge.
  auto other = plain;
  other.ParaIndex = 5;
  // Four references go in and three come out: only the second plain repeats a key, while the one
  // with sentence 0 has a key of its own.
  EXPECT_EQ(mergeExclusionRefLists({plain, other}, {withSentence, plain}).size(), 3u);
  // One side empty: the other as it is, nothing dropped.
  EXPECT_EQ(mergeExclusionRefLists({}, {plain, plain}).size(), 2u);
  EXPECT_EQ(mergeExclusionRefLists({plain, plain}, {}).size(), 2u);
}

}  // namespace
}  // namespace tendra::app

/*
 * Merges the user's global defaults into a project's settings for an analysis. Keywords are joined
 * with the global ones first and then normalized. Texts become references, which are merged with
 * the global and then the project's references by a string key, the first of each key staying.
 * Missing hashes are filled in after the keys have been compared.
 */
#include "backend/app/services/global_settings_merge.h"

#include <unordered_set>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/cleaner.h"
#include "backend/domain/similarity/focus_keywords.h"

namespace tendra::app {

using project::ExclusionRef;
using project::ProjectSettings;

namespace {

constexpr size_t kPreviewRunes = 80;

template <typename T>
std::vector<T> concat(const std::vector<T>& a, const std::vector<T>& b) {
  std::vector<T> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

std::string preview(std::string_view trimmed) {
  // Counting one rune past the limit is enough to tell that the text is too long, so a long
  // passage need not be counted to its end.
  if (utf8::RuneCountUpTo(trimmed, kPreviewRunes + 1) <= kPreviewRunes) return std::string(trimmed);
  // The cut is made at the byte where rune 80 starts, so no character is split: for three-byte
  // characters that is byte 240.
  return std::string(trimmed.substr(0, utf8::ByteOffsetOfRune(trimmed, kPreviewRunes))) + "…";
}

}  // namespace

std::vector<ExclusionRef> textsToExclusionRefs(const std::vector<std::string>& texts) {
  std::vector<ExclusionRef> out;
  std::unordered_set<std::string> seen;
  for (const auto& raw : texts) {
    auto t = text::TrimSpace(raw);
    if (t.empty()) continue;
    std::string hash = normalize::TextHash(t);
    // The set takes a copy of the hash, which leaves the string itself free to be moved into the
    // reference below.
    if (!seen.insert(hash).second) continue;
    ExclusionRef r;
    r.Source = "manual";
    r.Text = std::string(t);
    r.TextHash = std::move(hash);
    r.TextPreview = preview(t);
    out.push_back(std::move(r));
  }
  return out;
}

// The most specific identity wins: a paragraph id, then a template, then a text hash, and last the
// position. A template mode counts only for a "reference" source with a document id.
std::string exclusionRefKey(const ExclusionRef& r) {
  if (!r.RefParagraphID.empty()) return "ref:" + r.RefParagraphID;
  if (r.Source == "reference" && !r.DocID.empty()) {
    if (r.TemplateMode == "whole") return "tpl:whole:" + r.DocID;
    if (r.TemplateMode == "sections") return "tpl:sec:" + r.DocID + ":" + r.SectionID;
  }
  auto hash = text::TrimSpace(r.TextHash);
  if (!hash.empty()) return "seg:" + r.Source + ":" + text::AsciiLower(hash);
  // Sentence 0 and no sentence must differ, hence "0" for the first and "-" for the second.
  return "seg:" + r.Source + ":" + r.DocID + ":" + std::to_string(r.ParaIndex) + ":" + r.ParseBlockID + ":" +
         (r.SentenceIndex ? std::to_string(*r.SentenceIndex) : std::string("-"));
}

std::vector<ExclusionRef> enrichExclusionRefs(const std::vector<ExclusionRef>& refs) {
  std::vector<ExclusionRef> out = refs;
  for (auto& r : out)
    if (r.TextHash.empty() && !text::TrimSpace(r.Text).empty()) r.TextHash = normalize::TextHash(r.Text);
  return out;
}

std::vector<ExclusionRef> mergeExclusionRefLists(const std::vector<ExclusionRef>& a,
                                                 const std::vector<ExclusionRef>& b) {
  if (a.empty()) return b;
  if (b.empty()) return enrichExclusionRefs(a);
  std::vector<ExclusionRef> kept;
  // Keys are taken before hashes are filled in, so two references with the same text but no hash
  // stay apart when their positions differ.
  std::unordered_set<std::string> seen;
  for (const auto* list : {&a, &b})
    for (const auto& r : *list)
      if (seen.insert(exclusionRefKey(r)).second) kept.push_back(r);
  return enrichExclusionRefs(kept);
}

ProjectSettings mergeSettingsForAnalysis(const ProjectSettings& p, const settings::UserSettings& u) {
  ProjectSettings out = p;
  // Without global focus keywords the project's own list is kept exactly as it is, not normalized.
  // Exclusion keywords below are normalized whenever there are any.
  if (!u.DefaultFocusKeywords.empty()) {
    out.FocusKeywords = similarity::NormalizeFocusKeywords(concat(u.DefaultFocusKeywords, p.FocusKeywords)).Kept;
  }
  auto exclusionKeywords = concat(u.DefaultExclusionKeywords, p.ExclusionKeywords);
  out.ExclusionKeywords.clear();
  if (!exclusionKeywords.empty()) out.ExclusionKeywords = similarity::NormalizeFocusKeywords(exclusionKeywords).Kept;

  auto fromTexts = textsToExclusionRefs(concat(u.DefaultExclusionTexts, p.ExclusionTexts));
  std::vector<ExclusionRef> globals(u.DefaultExclusionRefs.begin(), u.DefaultExclusionRefs.end());
  // The nesting sets the priority, since the earlier list wins: texts, then global references,
  // then the project's.
  out.ExclusionRefs = mergeExclusionRefLists(mergeExclusionRefLists(fromTexts, globals), p.ExclusionRefs);
  return out;
}

}  // namespace tendra::app

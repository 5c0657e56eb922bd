/*
 * Finds headings in a paragraph list and cuts the list into contiguous sections with parent links.
 * ApplyTreeOutlineHeadings has to run before BuildDocumentSections, which tries a paragraph's mark
 * ahead of the text patterns, writes the outcome back and then links the sections by level.
 * EnsureDocumentSections runs that build only when needsSectionRebuild asks for it, and stamps the
 * section ids afterwards. The remaining helpers work on finished sections or on one paragraph:
 * outline filtering, descendant expansion, title folding and sentence spans.
 */
#include "backend/domain/normalize/sections.h"

#include <algorithm>
#include <map>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/normalize/toc_lines.h"
#include "backend/domain/parse/model.h"
#include "backend/platform/regex/regex.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::normalize {
namespace {

using tendra::regex::Regex;

// Counted in runes, not bytes. The ellipsis comes on top, so a cut title is 49 runes long.
constexpr size_t kTitleRunes = 48;
constexpr int kMinSentenceRunes = 8;

const Regex& CatalogTitlePattern() {
  static const Regex re = Regex::MustCompile(R"(^(目录|contents|table of contents)$)");
  return re;
}
const Regex& ChapterPattern() {
  static const Regex re = Regex::MustCompile(R"(^第\s*[一二三四五六七八九十百千\d]+\s*[章节篇部])");
  return re;
}
const Regex& NumberedTitlePattern() {
  // At least one dot followed by digits is required: "1.2 范围" fits, "1 范围" does not. There is no
  // end anchor, so only the start of the line is tested.
  static const Regex re = Regex::MustCompile(R"(^\d+(?:\.\d+)+[\s\.、．][^\s]{1,40})");
  return re;
}
const Regex& NumeralItemPattern() {
  // Anchored at both ends, so a line with more than 28 characters after the comma does not count
  // as an item.
  static const Regex re = Regex::MustCompile(R"(^[一二三四五六七八九十百]+、.{1,28}$)");
  return re;
}
const Regex& ParenItemPattern() {
  static const Regex re = Regex::MustCompile(R"(^[（(][一二三四五六七八九十百\d]+[）)].{1,24}$)");
  return re;
}

// The transparent std::less<> allows lookup by string_view without building a string first.
const std::set<std::string, std::less<>>& QualificationTitles() {
  static const std::set<std::string, std::less<>> titles = {
      "授权委托书", "法定代表人身份证明", "法定代表人授权书", "投标函",   "投标函附录",
      "投标保证金", "投标保证金保函",     "联合体协议书",     "资格审查资料", "商务标",
      "技术标",     "报价函",             "开标一览表"};
  return titles;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return unicode::ToLower(a) == unicode::ToLower(b);
}

std::string SectionTitleOf(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  if (utf8::RuneCount(t) <= kTitleRunes) return std::string(t);
  // The cut falls on the byte offset of a rune, so no multi-byte character is split.
  std::string cut(t.substr(0, utf8::ByteOffsetOfRune(t, kTitleRunes)));
  cut += "…";
  return cut;
}

struct HeadingMeta {
  size_t pos = 0;
  int level = 0;
  std::string source;
};

}  // namespace

bool matchesChapterLine(std::string_view text) { return ChapterPattern().Matches(text::TrimSpace(text)); }

bool IsQualificationDocTitle(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  // The limit applies before the ideographic spaces are dropped, so padding counts towards the 24
  // runes.
  if (t.empty() || utf8::RuneCountUpTo(t, 24) > 24) return false;
  std::string squeezed = text::ReplaceAll(t, "\u3000", "");
  return QualificationTitles().contains(text::TrimSpace(squeezed));
}

bool looksLikeNumberedBodyClause(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  if (t.empty()) return false;
  return t.ends_with("。") || t.ends_with("；") || t.ends_with(";");
}

// The refusals come first and the patterns after them, the first hit fixing the level. The order
// matters: "一、乙方应当按期交付。" fits the item pattern, but its closing full stop has already ruled it
// out.
HeadingGuess DetectHeading(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  if (t.empty()) return {};
  const size_t n = utf8::RuneCountUpTo(t, 80);  // exact wherever it is read below
  if (n > 80 || LooksLikeTOCLine(t)) return {};
  if (CatalogTitlePattern().Matches(unicode::ToLower(t))) return {};
  if (looksLikeNumberedBodyClause(t)) return {};
  if (ChapterPattern().Matches(t)) {
    if (n <= 40) return {true, 1};
    return {};
  }
  if (NumberedTitlePattern().Matches(t)) {
    std::string_view head = t.substr(0, std::min(t.find(' '), t.size()));
    int level = static_cast<int>(std::count(head.begin(), head.end(), '.')) + 1;
    return {true, std::min(level, 3)};
  }
  if (IsQualificationDocTitle(t)) return {true, 1};
  if (NumeralItemPattern().Matches(t) || ParenItemPattern().Matches(t)) return {true, 2};
  return {};
}

void ApplyTreeOutlineHeadings(std::vector<Paragraph>& paragraphs, const parse::ParseDocument* tree) {
  if (tree == nullptr || paragraphs.empty() || tree->Outline.empty()) return;
  std::string_view capability = text::TrimSpace(tree->StructureCapability);
  // A blank capability lets the outline through; a value other than the two named here blocks it.
  if (!capability.empty() && capability != "full" && capability != "outline_toc") return;
  std::map<std::string, int, std::less<>> levels;
  for (const parse::OutlineEntry& e : tree->Outline) {
    if (e.ParseNodeID.empty()) continue;
    // Clamped from below to 1 and from above before the narrowing to int. Assignment makes the
    // last entry win when a node id occurs twice.
    levels[e.ParseNodeID] = e.Level < 1 ? 1 : static_cast<int>(std::min<int64_t>(e.Level, 1 << 20));
  }
  for (Paragraph& p : paragraphs) {
    std::string_view key = text::TrimSpace(p.PathKey);
    // BlockID is consulted only when PathKey is blank, not when PathKey is merely absent from the
    // outline.
    if (key.empty()) key = text::TrimSpace(p.BlockID);
    auto it = levels.find(key);
    if (it == levels.end() || p.TocHint) continue;
    p.IsHeading = true;
    // A level above 6 is stored as it is; resolveSectionHeading later ignores such a mark and goes
    // by the text.
    p.HeadingLevel = it->second;
  }
}

ResolvedHeading resolveSectionHeading(const Paragraph& p) {
  // Tested ahead of the mark, so even a marked TOC line or table paragraph does not open a
  // section.
  if (p.TocHint || LooksLikeTOCLine(p.Text) || EqualsIgnoreCase(text::TrimSpace(p.BlockType), "table")) {
    return {};
  }
  // Marks set by ApplyTreeOutlineHeadings use these same fields and therefore also report "word".
  if (p.IsHeading && p.HeadingLevel >= 1 && p.HeadingLevel <= 6) {
    return {true, static_cast<int>(p.HeadingLevel), "word"};
  }
  HeadingGuess guess = DetectHeading(p.Text);
  if (guess.isHeading) return {true, guess.level, "heuristic"};
  return {};
}

std::string sectionKindFor(std::string_view title, bool isPreamble) {
  if (isPreamble) return "preamble";
  std::string lower = unicode::ToLower(text::TrimSpace(title));
  // DetectHeading refuses these titles, so during a build this kind arises only for a paragraph
  // whose mark was accepted.
  if (CatalogTitlePattern().Matches(lower)) return "catalog";
  return "body";
}

// The stack holds the open ancestors with strictly rising levels. Popping everything at the same
// or a deeper level leaves the nearest shallower section on top as parent. With levels 1, 3, 2 the
// third section pops the second and becomes a child of the first.
void assignSectionParentIDs(std::vector<Section>& sections) {
  struct Frame {
    std::string id;
    int level;
  };
  std::vector<Frame> stack;
  for (Section& s : sections) {
    // These sections stay off the stack, so they can neither have nor become a parent.
    if (s.Kind == "preamble" || (s.Level == 0 && s.OutlineSource == "fallback")) continue;
    const int level = s.Level < 1 ? 1 : static_cast<int>(s.Level);
    while (!stack.empty() && stack.back().level >= level) stack.pop_back();
    s.ParentID = stack.empty() ? std::string() : stack.back().id;
    stack.push_back({s.ID, level});
  }
}

std::vector<Section> BuildDocumentSections(std::vector<Paragraph>& paragraphs) {
  std::vector<Section> sections;
  if (paragraphs.empty()) return sections;
  std::vector<HeadingMeta> headings;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    Paragraph& p = paragraphs[i];
    ResolvedHeading h = resolveSectionHeading(p);
    if (h.isHeading) {
      p.IsHeading = true;
      if (h.level > 0 || p.HeadingLevel == 0) p.HeadingLevel = h.level;
      headings.push_back({i, static_cast<int>(p.HeadingLevel), h.source});
    } else {
      // Refused marks are cleared too, which keeps the paragraphs in step with the sections built
      // from them.
      p.IsHeading = false;
      p.HeadingLevel = 0;
    }
  }
  const int count = static_cast<int>(paragraphs.size());
  if (headings.empty()) {
    Section s;
    s.ID = "s0";
    s.Title = "全文";
    s.Level = 0;
    s.Kind = "body";
    s.OutlineSource = "fallback";
    s.ParaStart = 0;
    s.ParaEnd = count;
    s.Page = paragraphs.front().Page;
    sections.push_back(std::move(s));
    return sections;
  }
  // Text before the first heading gets its own section, so the ranges cover the list without a
  // gap. Headings at 1 and 4 in six paragraphs give [0,1), [1,4) and [4,6).
  if (headings.front().pos != 0) {
    Section s;
    s.ID = "s0";
    s.Title = "文首";
    s.Level = 0;
    s.Kind = "preamble";
    s.ParaStart = 0;
    s.ParaEnd = static_cast<int>(headings.front().pos);
    s.Page = paragraphs.front().Page;
    sections.push_back(std::move(s));
  }
  for (size_t k = 0; k < headings.size(); ++k) {
    const HeadingMeta& h = headings[k];
    Section s;
    // Numbering starts at 1 because "s0" is reserved for the preamble or the fallback.
    s.ID = "s" + std::to_string(k + 1);
    s.Title = SectionTitleOf(paragraphs[h.pos].Text);
    s.Level = h.level;
    s.OutlineSource = h.source;
    s.Kind = sectionKindFor(s.Title, false);
    s.ParaStart = static_cast<int>(h.pos);
    s.ParaEnd = k + 1 < headings.size() ? static_cast<int>(headings[k + 1].pos) : count;
    s.Page = paragraphs[h.pos].Page;
    sections.push_back(std::move(s));
  }
  assignSectionParentIDs(sections);
  return sections;
}

bool needsSectionRebuild(const std::vector<Section>& sections, const std::vector<Paragraph>& paragraphs) {
  if (sections.empty()) return true;
  // Only a lone section with the fallback title is a candidate; any other outline is kept without
  // looking at the paragraphs.
  if (sections.size() > 1 || sections.front().Title != "全文") return false;
  for (const Paragraph& p : paragraphs) {
    if (p.IsHeading || DetectHeading(p.Text).isHeading) return true;
  }
  return false;
}

bool EnsureDocumentSections(NormalizedDocument* doc) {
  if (doc == nullptr || doc->Paragraphs.empty()) return false;
  if (!needsSectionRebuild(doc->Sections, doc->Paragraphs)) return false;
  // The build leaves SectionID alone, so the ids are stamped from the new ranges below.
  doc->Sections = BuildDocumentSections(doc->Paragraphs);
  const int64_t count = static_cast<int64_t>(doc->Paragraphs.size());
  for (const Section& s : doc->Sections) {
    const int64_t end = std::min<int64_t>(s.ParaEnd, count);
    for (int64_t i = std::max<int64_t>(s.ParaStart, 0); i < end; ++i) {
      doc->Paragraphs[static_cast<size_t>(i)].SectionID = s.ID;
    }
  }
  return true;
}

std::vector<Section> FilterMajorOutlineSections(const std::vector<Section>& sections) {
  if (sections.empty()) return {};
  std::vector<Section> kept;
  for (const Section& s : sections) {
    std::string_view t = text::TrimSpace(s.Title);
    if (t.empty() || t == "全文" || t == "文首" || t == "目录") continue;
    if (ChapterPattern().Matches(t) || NumberedTitlePattern().Matches(t) || IsQualificationDocTitle(t) ||
        NumeralItemPattern().Matches(t) || ParenItemPattern().Matches(t)) {
      // The copy keeps its ParentID, which may name a section that the filter left out.
      kept.push_back(s);
    }
  }
  if (kept.size() < 2) return sections;
  return kept;
}

std::set<std::string> ExpandSectionIDs(const std::vector<Section>& sections,
                                       const std::set<std::string>& ids) {
  if (ids.empty()) return ids;
  std::map<std::string, std::vector<std::string>> children;
  for (const Section& s : sections) {
    if (!s.ParentID.empty()) children[s.ParentID].push_back(s.ID);
  }
  std::set<std::string> out;
  // An explicit stack instead of recursion: a damaged cached outline may nest
  // deeply or even loop, and the result set stops the loop.
  std::vector<std::string> pending;
  for (const std::string& id : ids) {
    pending.push_back(id);
    while (!pending.empty()) {
      std::string cur = std::move(pending.back());
      pending.pop_back();
      // An id already in the set had its children queued when it was inserted, so it is skipped
      // here.
      if (!out.insert(cur).second) continue;
      auto it = children.find(cur);
      if (it == children.end()) continue;
      // Pushed in reverse so that the first child is popped first. The returned set is ordered by
      // id string in any case, with "s10" before "s2".
      for (auto c = it->second.rbegin(); c != it->second.rend(); ++c) pending.push_back(*c);
    }
  }
  return out;
}

std::string NormalizeSectionTitle(std::string_view title) {
  std::string t(text::TrimSpace(CleanPlainTextForCompareWithMap(title).text));
  // Each piece is dropped wherever it stands, not just in the numbering, so "第 三 章 范围" becomes
  // "三范围".
  for (std::string_view drop : {"第", "章", "节", "篇", "部", "、", ".", " "}) {
    t = text::ReplaceAll(t, drop, "");
  }
  return t;
}

void AttachSentences(Paragraph& p) {
  std::vector<std::string> sentences = SplitSentencesMin(p.Text, kMinSentenceRunes);
  // Cleared before the empty check, so a paragraph without sentences does not keep old units.
  p.Sentences.clear();
  if (sentences.empty()) return;
  const std::string& text = p.Text;
  size_t cursor = 0;  // bytes of Text, always on a rune boundary
  for (size_t j = 0; j < sentences.size(); ++j) {
    const std::string& s = sentences[j];
    // Searching from the cursor maps a repeated sentence to its next occurrence and keeps the
    // spans in text order without overlap.
    size_t start = text.find(s, cursor);
    size_t end = 0;
    if (start != std::string::npos) {
      end = start + s.size();
    } else {
      // A sentence glued from pieces no longer occurs verbatim; its byte length
      // from the cursor may end inside a character or past the text, so the end
      // is held inside the text and moved back to a rune boundary.
      start = cursor;
      end = utf8::FloorRuneBoundary(text, std::min(text.size(), cursor + s.size()));
    }
    SentenceUnit unit;
    unit.Index = static_cast<int>(j);
    unit.Text = s;
    unit.Start = static_cast<int>(start);
    unit.End = static_cast<int>(end);
    p.Sentences.push_back(std::move(unit));
    cursor = end;
  }
}

}  // namespace tendra::normalize

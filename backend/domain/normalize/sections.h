// Headings and sections of a normalized document, the thirteen titles of bid
// document parts that count as top-level headings, and the sentence units of a
// paragraph.
//
// Section ranges (ParaStart, ParaEnd) are positions in the paragraph list, end
// exclusive. Sentence Start/End are byte offsets into the paragraph's Text and
// always lie on rune boundaries. None of these fails; the patterns and the title
// set are built once and only read, so the functions are safe on several threads
// for different paragraph lists.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/domain/normalize/structure_types.h"

namespace tendra::parse {
struct ParseDocument;
}

namespace tendra::normalize {

// One of the thirteen bid-part titles, ideographic spaces inside ignored.
bool IsQualificationDocTitle(std::string_view text);

struct HeadingGuess {
  bool isHeading = false;
  int level = 0;
};
// Whether the text alone reads as a heading, and at which level (1 highest).
HeadingGuess DetectHeading(std::string_view text);

// Ends like a clause of body text ("。", "；" or ";").
bool looksLikeNumberedBodyClause(std::string_view text);

// Marks the paragraphs that the tree's outline names as headings (when the
// tree's structure capability allows an outline). In place.
void ApplyTreeOutlineHeadings(std::vector<Paragraph>& paragraphs, const parse::ParseDocument* tree);

// Builds the sections and rewrites IsHeading/HeadingLevel of every paragraph.
// Does not set SectionID.
std::vector<Section> BuildDocumentSections(std::vector<Paragraph>& paragraphs);

// Rebuilds the sections of a document (cached by an older build) that has none,
// or only the fallback section while a heading can be found; fills SectionID.
// True when it changed the document.
bool EnsureDocumentSections(NormalizedDocument* doc);

// The sections an outline shows: chapter, numbered, qualification and item
// titles; the input itself when fewer than two qualify.
std::vector<Section> FilterMajorOutlineSections(const std::vector<Section>& sections);

// The ids with all their descendant sections added.
std::set<std::string> ExpandSectionIDs(const std::vector<Section>& sections,
                                       const std::set<std::string>& ids);

// The title in the compare form with chapter words, list commas, full stops
// and blanks removed, for comparing titles of two documents.
std::string NormalizeSectionTitle(std::string_view title);

// Splits Text into sentences of at least 8 runes and sets Sentences.
void AttachSentences(Paragraph& p);

// ---- inner steps, exposed for the display roles and for tests ----------------------

struct ResolvedHeading {
  bool isHeading = false;
  int level = 0;
  std::string source;  // "word" or "heuristic"
};
ResolvedHeading resolveSectionHeading(const Paragraph& p);
std::string sectionKindFor(std::string_view title, bool isPreamble);
void assignSectionParentIDs(std::vector<Section>& sections);
bool needsSectionRebuild(const std::vector<Section>& sections, const std::vector<Paragraph>& paragraphs);

// The chapter pattern "^第\s*[一二…\d]+\s*[章节篇部]" on the trimmed text.
bool matchesChapterLine(std::string_view text);

}  // namespace tendra::normalize

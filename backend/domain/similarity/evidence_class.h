// How the pair workspace shows one match: what kind of text it pairs (a table
// row, a heading, a table-of-contents line or body text) and, for body text,
// whether the shared text is shown over the whole paragraph or only over the
// sentences that carry it, with the sentence spans, the shared texts and where
// they lie, and the difference spans of the two texts.
//
// Every span counts runes of the compare-clean forms of the two display texts
// (CompareClean), not of the display texts. Pure functions over any text:
// nothing here throws, and a text that is empty, not UTF-8 or full of markup
// gives a paragraph-scale result. Safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/domain/similarity/myers_runs.h"

namespace tendra::similarity {

inline constexpr const char* kBlockKindTable = "table";
inline constexpr const char* kBlockKindHeading = "heading";
inline constexpr const char* kBlockKindToc = "toc";
inline constexpr const char* kBlockKindBody = "body";
inline constexpr const char* kBodyRangeParagraph = "paragraph";
inline constexpr const char* kBodyRangeSentence = "sentence";

// A half-open rune span of a compare-clean text.
using EvidenceRuneSpan = RuneSpan;

struct EvidenceClass {
  std::string BlockKind;  // "table", "heading", "toc" or "body"
  std::string BodyRange;  // "paragraph" or "sentence" for "body"; "" otherwise
  std::vector<EvidenceRuneSpan> SentenceSpansA;
  std::vector<EvidenceRuneSpan> SentenceSpansB;
  std::string EqualTextA;
  std::string EqualTextB;
  std::vector<EvidenceRuneSpan> EqualSpansA;
  std::vector<EvidenceRuneSpan> EqualSpansB;
  std::vector<DiffSpan> DiffSpans;
};

struct EvidenceInput {
  bool TableRowMatch = false;
  bool HeadingPair = false;  // two headings of the same level
  bool TocHintA = false;
  bool TocHintB = false;
  std::string_view BlockTypeA;
  std::string_view BlockTypeB;
  std::string_view TextA;  // display texts
  std::string_view TextB;
  double Coverage = 0;  // of the match's anchor evidence
  bool WantDiff = false;
};

// A table-row match is "table"; else a heading pair "heading"; else "toc" when
// either side is a table-of-contents side; else "body". Body text whose longer
// display text has two or more sentences and whose coverage is below 0.5 is
// shown per sentence when both sides keep a sentence that holds shared text of
// at least minN runes (8 when below 1); otherwise per paragraph, with the
// difference spans when wanted or when the sentence scale was tried.
EvidenceClass ClassifyEvidence(int minN, const EvidenceInput& in);

// The classification of kept sentence block blockIndex of a stored
// sentence-scoped segment. The block's extents come from the stored list when
// it parses, else from the anchor evidence of the two texts computed afresh;
// extents that do not fit both clean texts (the texts changed since) give the
// paragraph scale with nothing else.
EvidenceClass ClassifyKeptSentenceBlockJSON(int minN, std::string_view textA, std::string_view textB,
                                            std::string_view storedJSON, int blockIndex, bool wantDiff);

// ---- helpers, exposed for their tests ----------------------------------------------------

// A hint, a block type "toc" or "catalog" (trimmed, any case), or a text that
// looks like a table-of-contents line.
bool evidenceSideIsToc(bool hint, std::string_view blockType, std::string_view text);
// The sentences of a clean text located in order, each searched from the end of
// the last one found; pieces not found are passed over.
std::vector<EvidenceRuneSpan> sentenceRuneSpans(std::u32string_view clean);
// The spans that overlap at least one of the runs, in order.
std::vector<EvidenceRuneSpan> spansForSide(const std::vector<EvidenceRuneSpan>& spans,
                                           const std::vector<RuneSpan>& runs);

struct EqualTexts {
  std::string TextA;
  std::string TextB;
  std::vector<EvidenceRuneSpan> SpansA;
  std::vector<EvidenceRuneSpan> SpansB;
};
// The run pairs that lie within their texts and reach minN (8 when below 1) on
// both sides, joined without separator.
EqualTexts equalTextsFromRuns(int minN, std::u32string_view cleanA, std::u32string_view cleanB,
                              const std::vector<RuneSpan>& runsA, const std::vector<RuneSpan>& runsB);

}  // namespace tendra::similarity

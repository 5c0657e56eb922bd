// The TOC page splice and the overlay text similarity.
//
// The tree that the DOM engine builds from the document-tree reader loses a TOC
// page that sits in a body-level content control; the document.xml walker still
// sees it. insertMissingTOCPagesFromXML puts the walker's TOC entries back into
// the top level of such a tree as "toc/<zone>/e/<entry>" nodes and drops the
// top-level paragraphs that are leftovers of the same TOC. A tree that already
// shows a TOC page, or a walker TOC of two lines or fewer, is left unchanged.
//
// The similarity helpers compare texts by their match key (trimmed, every Unicode
// white-space rune removed): equal keys 1, containment 0.85 when the shorter key
// is long enough, else the Dice coefficient of rune bigrams. All counts are runes.
//
// Nothing here fails or keeps state; a tree is changed by one caller at a time.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/domain/parse/model.h"

namespace tendra::parse::docx {

// The number of nodes spliced into tree (0: tree unchanged). Rebuilds the node
// map after a splice.
int64_t insertMissingTOCPagesFromXML(ParseDocument* tree, const std::vector<Block>& blocks);

// Some text entry is a catalog heading and the entries flagged TOC plus those
// keyed "toc/" (an entry may count twice) number more than 2.
bool treeAlreadyHasTOCPage(const ParseDocument* tree);

// [start, end) block indexes of the first run of catalog headings and TOC entries
// that holds a TOC entry; (-1, -1) when there is none.
std::pair<int64_t, int64_t> extractXMLTOCPageRange(const std::vector<Block>& blocks);

// Top-level position before which the TOC ending before block index after goes;
// -1 without a tree or when after is not a block index.
int64_t findTOCInsertIndex(const ParseDocument* tree, const std::vector<Block>& blocks, int64_t after);

// One more than the largest "toc/<zone>/" ordinal among the top-level nodes and
// their children (not table cells); 0 when none.
int64_t nextTOCZoneOrd(const ParseDocument* tree);

// The spliced node of one walker block at "toc/<zone>/e/<index>".
ParseNodePtr blockToTOCParseNode(int64_t zone, int64_t index, const Block& block);

// The trimmed text without a trailing run of ASCII digits (and the blanks before
// it); texts of one rune, or only of digits, stay as they are (trimmed).
std::string stripTOCPageSuffix(std::string_view text);

// Drops top-level residual TOC paragraphs whose key is among tocKeys (see the
// source for the rule); nothing with no TOC key.
void removeDuplicateTOCResiduals(ParseDocument* tree, const std::set<std::string>& tocKeys,
                                 const std::set<std::string>& headingKeys);

// The trimmed text with every white-space rune removed.
std::string normOverlayMatchKey(std::string_view text);
// 0..1, see the file comment.
double overlayTextSimilar(std::string_view a, std::string_view b);

// A text's match key prepared once for many comparisons (the merge compares each
// walker block with many nodes). The bigrams are made on first need.
struct OverlayKey {
  std::string key;                         // normOverlayMatchKey of the text
  std::u32string runes;                    // the key's runes
  mutable std::vector<uint64_t> bigrams;   // the runes' bigrams, sorted, once made
  mutable bool bigramsMade = false;
  const std::vector<uint64_t>& Bigrams() const;
};
OverlayKey prepareOverlayKey(std::string_view text);
// overlayTextSimilar of the two texts the keys were prepared from.
double overlayKeySimilar(const OverlayKey& a, const OverlayKey& b);
// A bound, from the key lengths alone, that overlayKeySimilar never exceeds: a
// search for a score above some floor skips the pairs whose bound is not above it.
double overlayKeySimilarBound(const OverlayKey& a, const OverlayKey& b);
// 2 x shared bigrams / (|x| + |y| - 2); for texts under 2 runes 1 when equal, else 0.
double diceBigramRunes(std::u32string_view x, std::u32string_view y);

// The node's text, or its origin runes when the text is empty.
std::string overlayNodeText(const ParseNode& node);

}  // namespace tendra::parse::docx

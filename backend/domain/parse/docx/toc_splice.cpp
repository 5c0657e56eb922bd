/*
 * Copies a run of TOC blocks into a node tree that lacks it, and provides the text similarity used
 * to find its place. insertMissingTOCPagesFromXML drives the work: it locates the run, picks the
 * position and a free zone number while the tree is still untouched, builds the nodes, inserts
 * them, then removes leftover paragraphs and rebuilds the node map. Texts are compared as keys
 * without white space, so spacing differences between the two sources play no part.
 */
#include "backend/domain/parse/docx/toc_splice.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/docx/toc_infer.h"
#include "backend/domain/parse/structure_pass.h"
#include "backend/domain/parse/text_checks.h"

namespace tendra::parse::docx {
namespace {

constexpr std::string_view kTOCPrefix = "toc/";
// A node resembles the first TOC entry's title from this similarity on.
constexpr double kTitleSimilarity = 0.72;
// The fallback insertion point is the first top-level text longer than this (runes).
constexpr size_t kFallbackMinRunes = 48;

bool HasTOCPrefix(std::string_view id) { return id.starts_with(kTOCPrefix); }

bool IsTOCEntryBlock(const Block& b) { return b.Style && b.Style->TOCEntry; }

std::string Trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }

// Key of the text without its page number, the form both key sets use.
std::string TOCMatchKey(std::string_view text) { return normOverlayMatchKey(stripTOCPageSuffix(text)); }

// Node lists may hold null pointers. Neither these nor tables can become the insertion point.
bool IsPresentNonTable(const ParseNodePtr& n) { return n && n->NodeType != kNodeTable; }

}  // namespace

std::string overlayNodeText(const ParseNode& node) {
  if (!node.Text.empty() || node.OriginRunes.empty()) return node.Text;
  return utf8::FromRunes(node.OriginRunes);
}

std::string normOverlayMatchKey(std::string_view s) { return prepareOverlayKey(s).key; }

namespace {

std::vector<uint64_t> SortedBigrams(std::u32string_view s) {
  std::vector<uint64_t> out;
  // Without this test an empty string would make size() - 1 wrap around to a huge reserve.
  if (s.size() < 2) return out;
  out.reserve(s.size() - 1);
  // Each rune fits in 32 bits, so a pair packs into one integer without loss: equal integers mean
  // equal bigrams. Repeats are kept, since the merge counts multiplicities.
  for (size_t i = 0; i + 1 < s.size(); ++i) out.push_back((uint64_t(s[i]) << 32) | uint64_t(s[i + 1]));
  std::sort(out.begin(), out.end());
  return out;
}

// Taking each bigram of y out of x's multiset at most once counts, per bigram,
// the smaller of its two multiplicities: a merge of the two sorted lists.
double DiceOfSorted(std::u32string_view x, std::u32string_view y, const std::vector<uint64_t>& bx,
                    const std::vector<uint64_t>& by) {
  // Also keeps the division below sound: with two runes or more on each side the denominator is at
  // least 2.
  if (x.size() < 2 || y.size() < 2) return x == y ? 1.0 : 0.0;
  size_t hits = 0;
  for (size_t i = 0, j = 0; i < bx.size() && j < by.size();) {
    if (bx[i] < by[j]) {
      ++i;
    } else if (by[j] < bx[i]) {
      ++j;
    } else {
      // A hit uses up one copy on both sides: "aaa" holds "aa" twice and "aa" once, so there is
      // one hit and the score is 2 / (3 + 2 - 2) = 0.67.
      ++hits;
      ++i;
      ++j;
    }
  }
  return 2.0 * double(hits) / double(x.size() + y.size() - 2);
}

}  // namespace

double diceBigramRunes(std::u32string_view x, std::u32string_view y) {
  return DiceOfSorted(x, y, SortedBigrams(x), SortedBigrams(y));
}

const std::vector<uint64_t>& OverlayKey::Bigrams() const {
  // The list is built once and kept, so runes must not change after the first call. That call
  // writes to the mutable members even through a const reference.
  if (!bigramsMade) {
    bigrams = SortedBigrams(runes);
    bigramsMade = true;
  }
  return bigrams;
}

OverlayKey prepareOverlayKey(std::string_view text) {
  OverlayKey k;
  std::string_view t = text::TrimSpace(text);
  k.key.reserve(t.size());
  k.runes.reserve(t.size());
  for (size_t pos = 0; pos < t.size();) {
    utf8::Decoded d = utf8::DecodeAt(t, pos);
    // Moves on by at least one byte even when the decoder reports width 0, so the loop always
    // ends.
    pos += d.width ? d.width : 1;
    // Skipped before both appends, which keeps key and runes two forms of the same text.
    if (text::IsSpace(d.rune)) continue;
    k.runes.push_back(d.rune);
    utf8::AppendRune(k.key, d.rune);
  }
  return k;
}

double overlayKeySimilar(const OverlayKey& a, const OverlayKey& b) {
  // Has to come before the equality test: two blank texts have equal keys but must score 0, not 1.
  if (a.key.empty() || b.key.empty()) return 0;
  if (a.key == b.key) return 1;
  const std::u32string& ra = a.runes;
  const std::u32string& rb = b.runes;
  size_t s = std::min(ra.size(), rb.size()), l = std::max(ra.size(), rb.size());
  // Containment is only worth its search when it can score.
  if (s >= 2 && double(s) / double(l) >= 0.55) {
    bool contains = ra.size() >= rb.size() ? ra.find(rb) != std::u32string::npos : rb.find(ra) != std::u32string::npos;
    if (contains) return 0.85;
  }
  return DiceOfSorted(ra, rb, a.Bigrams(), b.Bigrams());
}

double overlayKeySimilarBound(const OverlayKey& a, const OverlayKey& b) {
  if (a.key.empty() || b.key.empty()) return 0;
  size_t s = std::min(a.runes.size(), b.runes.size()), l = std::max(a.runes.size(), b.runes.size());
  if (s == l) return 1;  // equal keys are possible
  if (s < 2) return 0;   // a one-rune key against a longer one shares no bigram
  // The best case is that all s - 1 bigrams of the shorter key are shared. For 6 and 10 runes that
  // gives 2 * 5 / 14 = 0.71, which the next line raises to 0.85 because containment is possible.
  // Any new way of scoring in overlayKeySimilar must be reflected here, or searches that prune by
  // this bound would miss matches.
  double bound = 2.0 * double(s - 1) / double(s + l - 2);
  if (double(s) / double(l) >= 0.55) bound = std::max(bound, 0.85);
  return bound;
}

double overlayTextSimilar(std::string_view a, std::string_view b) {
  return overlayKeySimilar(prepareOverlayKey(a), prepareOverlayKey(b));
}

std::string stripTOCPageSuffix(std::string_view s) {
  std::string_view t = text::TrimSpace(s);
  if (utf8::RuneCount(t) <= 1) return std::string(t);
  size_t digits = 0;
  while (digits < t.size() && text::IsAsciiDigit(static_cast<unsigned char>(t[t.size() - 1 - digits]))) ++digits;
  // A text made only of digits, such as "2024", is kept whole, since removing the number would
  // leave no title.
  if (digits == 0 || digits == t.size()) return std::string(t);
  return Trimmed(t.substr(0, t.size() - digits));
}

bool treeAlreadyHasTOCPage(const ParseDocument* tree) {
  if (!tree) return false;
  int64_t count = 0;
  bool catalogHeading = false;
  for (const TreeTextEntry& e : CollectTreeTextEntries(tree)) {
    if (e.IsTOC) ++count;
    if (HasTOCPrefix(e.PathKey)) ++count;
    if (isCatalogHeadingText(text::TrimSpace(e.Text))) catalogHeading = true;
  }
  // Both signs are required: entries without a catalog heading, or a heading with too few entries,
  // do not count as a TOC page.
  return catalogHeading && count > 2;
}

std::pair<int64_t, int64_t> extractXMLTOCPageRange(const std::vector<Block>& blocks) {
  auto inRange = [](const Block& b) { return IsTOCEntryBlock(b) || isCatalogHeadingText(text::TrimSpace(b.Text)); };
  size_t start = 0;
  while (start < blocks.size() && !inRange(blocks[start])) ++start;
  if (start == blocks.size()) return {-1, -1};
  // The end is exclusive, so it is also the index of the first block after the TOC, which the
  // caller passes on as the start of the body.
  size_t end = start + 1;
  while (end < blocks.size() && inRange(blocks[end])) ++end;
  bool hasEntry = std::any_of(blocks.begin() + int64_t(start), blocks.begin() + int64_t(end), IsTOCEntryBlock);
  if (!hasEntry) return {-1, -1};
  return {int64_t(start), int64_t(end)};
}

// Tries three rules in order: a node resembling the first entry's title, a node with exactly the
// text of the first body block after the TOC, and the first long text. When none applies the
// answer is 0, the top of the tree.
int64_t findTOCInsertIndex(const ParseDocument* tree, const std::vector<Block>& blocks, int64_t after) {
  if (!tree || after < 0 || after >= int64_t(blocks.size())) return -1;
  const auto& nodes = tree->Nodes;

  for (const Block& b : blocks) {
    if (!IsTOCEntryBlock(b)) continue;
    std::string title = stripTOCPageSuffix(b.Text);
    if (title.empty()) continue;
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (IsPresentNonTable(nodes[i]) && overlayTextSimilar(overlayNodeText(*nodes[i]), title) >= kTitleSimilarity) {
        return int64_t(i);
      }
    }
    break;  // only the first titled entry is tried
  }

  const Block* body = nullptr;
  for (size_t i = size_t(after); i < blocks.size(); ++i) {
    std::string_view t = text::TrimSpace(blocks[i].Text);
    // Blank lines, field residue and further TOC entries say nothing about where the body begins.
    if (t.empty() || IsWordFieldJunk(t) || IsTOCEntryBlock(blocks[i])) continue;
    body = &blocks[i];
    break;
  }
  if (!body) return 0;
  std::string bodyKey = normOverlayMatchKey(body->Text);
  if (bodyKey.empty()) return 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Requires equal keys, not mere similarity, and the first such node wins when a text is
    // repeated.
    if (IsPresentNonTable(nodes[i]) && normOverlayMatchKey(overlayNodeText(*nodes[i])) == bodyKey) return int64_t(i);
  }

  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!IsPresentNonTable(nodes[i]) || HasTOCPrefix(nodes[i]->ParseNodeID)) continue;
    // The trimmed view points into a temporary string that lives until the end of this statement;
    // storing the view in a variable first would leave it dangling.
    if (utf8::RuneCount(text::TrimSpace(overlayNodeText(*nodes[i]))) > kFallbackMinRunes) return int64_t(i);
  }
  return 0;
}

int64_t nextTOCZoneOrd(const ParseDocument* tree) {
  if (!tree) return 0;
  int64_t maxOrd = -1;
  // A std::function because the lambda has to call itself for the children.
  std::function<void(const std::vector<ParseNodePtr>&)> walk = [&](const std::vector<ParseNodePtr>& nodes) {
    for (const auto& n : nodes) {
      if (!n) continue;
      std::string_view id = n->ParseNodeID;
      if (HasTOCPrefix(id)) {
        std::string_view rest = id.substr(kTOCPrefix.size());
        size_t slash = rest.find('/');
        // Needs a second slash with something before it: "toc/5" and "toc//e/0" carry no zone and
        // are ignored.
        if (slash != std::string_view::npos && slash > 0) {
          int64_t v = 0;
          for (char c : rest.substr(0, slash)) {
            // The limit on v leaves room for one more digit, so v * 10 + 9 cannot overflow. A
            // non-digit or a number that is too long yields -1, which never raises maxOrd.
            if (c < '0' || c > '9' || v > (INT64_MAX - 9) / 10) {
              v = -1;
              break;
            }
            v = v * 10 + (c - '0');
          }
          maxOrd = std::max(maxOrd, v);
        }
      }
      walk(n->Children);
    }
  };
  walk(tree->Nodes);
  // With no zone found maxOrd is still -1 and the result is 0; with zones 0 and 3 it is 4.
  return maxOrd + 1;
}

ParseNodePtr blockToTOCParseNode(int64_t zone, int64_t index, const Block& block) {
  auto n = std::make_shared<ParseNode>();
  n->ParseNodeID = "toc/" + std::to_string(zone) + "/e/" + std::to_string(index);
  // A heading is recognised only on a block that has a style; without one the node becomes a TOC
  // entry whatever its text.
  bool heading = block.Style && isCatalogHeadingText(text::TrimSpace(block.Text));
  n->NodeType = heading ? kNodeHeading : kNodeTOC;
  n->Text = block.Text;
  n->OriginRunes = utf8::ToRunes(block.Text);
  if (block.Style) {
    const BlockStyle& s = *block.Style;
    n->Style.PStyle = s.StyleName;
    n->Style.TOCEntry = !heading;
    n->Style.TOCTargetAnchor = s.TOCTargetAnchor;
    n->Style.TOCPageToken = s.TOCPageToken;
    n->Style.TOCDotLeader = s.TOCDotLeader;
    n->Style.Bold = s.Bold;
    n->Style.FontFamily = s.FontFamily;
    n->Style.BookmarkNames = s.BookmarkNames;
  }
  n->HeadingLevel = heading ? 1 : 0;
  // Derived from NodeType so that the flag and the type cannot disagree.
  n->IsTOC = n->NodeType == kNodeTOC;
  n->PageHint = block.Page;
  n->PageLabel = block.PageLabel;
  return n;
}

// A paragraph goes only when its key matches a TOC entry and it also ends in a page number, has a
// dot leader, or repeats a heading's text. The match alone is not enough, because body text may
// legitimately quote a title.
void removeDuplicateTOCResiduals(ParseDocument* tree, const std::set<std::string>& tocKeys,
                                 const std::set<std::string>& headingKeys) {
  if (!tree || tocKeys.empty()) return;
  std::vector<ParseNodePtr> kept;
  kept.reserve(tree->Nodes.size());
  for (auto& n : tree->Nodes) {
    if (!n) continue;
    bool stays = true;
    // Headings and everything already marked as TOC are kept. This includes the nodes just spliced
    // in, whose keys are by construction among tocKeys.
    bool protectedNode = HasTOCPrefix(n->ParseNodeID) || n->NodeType == kNodeHeading || n->HeadingLevel >= 1 ||
                         n->IsTOC || n->NodeType == kNodeTOC || n->Style.TOCEntry;
    std::string t = Trimmed(overlayNodeText(*n));
    if (!protectedNode && !t.empty()) {
      std::string stripped = stripTOCPageSuffix(t);
      std::string key = normOverlayMatchKey(stripped);
      if (!key.empty() && tocKeys.contains(key)) {
        // t is already trimmed, so a difference can only come from a removed page number.
        bool endsInPage = stripped != t;
        stays = !(endsInPage || n->Style.TOCDotLeader || headingKeys.contains(key));
      }
    }
    // Moves the pointer out of the old list, which is replaced as a whole after the loop. Null
    // entries are dropped along the way.
    if (stays) kept.push_back(std::move(n));
  }
  tree->Nodes = std::move(kept);
}

int64_t insertMissingTOCPagesFromXML(ParseDocument* tree, const std::vector<Block>& blocks) {
  if (!tree || blocks.empty() || treeAlreadyHasTOCPage(tree)) return 0;
  auto [start, end] = extractXMLTOCPageRange(blocks);
  if (start < 0) return 0;
  int64_t at = findTOCInsertIndex(tree, blocks, end);
  // Read before the insertion, so the new ids cannot collide with zones already in the tree.
  int64_t zone = nextTOCZoneOrd(tree);

  std::vector<ParseNodePtr> made;
  std::set<std::string> tocKeys;
  for (int64_t i = start; i < end; ++i) {
    const Block& b = blocks[size_t(i)];
    std::string t = Trimmed(b.Text);
    if (t.empty() || IsWordFieldJunk(t)) continue;
    bool entry = IsTOCEntryBlock(b);
    if (!entry && !isCatalogHeadingText(t)) continue;
    // Numbered by the nodes made so far, not by block index, so skipped blocks leave no holes in
    // the ids.
    made.push_back(blockToTOCParseNode(zone, int64_t(made.size()), b));
    if (entry) {
      if (std::string key = TOCMatchKey(t); !key.empty()) tocKeys.insert(std::move(key));
    }
  }
  // Nothing has been written to the tree up to here, so returning leaves it unchanged. A heading
  // with one entry makes 2 nodes and is turned down.
  if (made.size() <= 2) return 0;

  // The position is -1 when the TOC runs to the last block; clamping puts it at the top.
  at = std::clamp<int64_t>(at, 0, int64_t(tree->Nodes.size()));
  tree->Nodes.insert(tree->Nodes.begin() + at, made.begin(), made.end());

  std::set<std::string> headingKeys;
  for (const auto& n : tree->Nodes) {
    if (!n || (n->NodeType != kNodeHeading && n->HeadingLevel <= 0)) continue;
    // The page number is stripped here as well, so heading and TOC keys are in the same form and
    // can be compared.
    if (std::string key = TOCMatchKey(Trimmed(overlayNodeText(*n))); !key.empty()) headingKeys.insert(std::move(key));
  }
  removeDuplicateTOCResiduals(tree, tocKeys, headingKeys);
  // Must come last: the insertion and the removal both change which nodes the map should name.
  tree->RebuildNodeMap();
  return int64_t(made.size());
}

}  // namespace tendra::parse::docx

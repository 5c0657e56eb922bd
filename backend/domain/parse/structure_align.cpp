// Links each TOC line to the body paragraph it names, through the bookmark the line
// links to or else by title similarity helped by page numbers, and promotes that
// paragraph to a heading. This is how chapter titles without a heading style (most
// bid documents, every PDF) still reach the outline.
//
// The search compares every TOC line with every body candidate. Each title is
// decoded once; pairs whose lengths alone keep them below the threshold are passed
// over, and a candidate's bigrams are built only when some pair is in reach, so
// the cost stays near one bigram merge per plausible pair.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "backend/base/log.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/structure_internal.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse {
namespace {

constexpr double kSimilarityThreshold = 0.72;
constexpr double kPageBonus = 0.2;
constexpr double kPDFPageMiss = 0.05;
constexpr double kBoldBonus = 0.03;
constexpr double kHeadingBonus = 0.05;
constexpr double kPDFSizeBonus = 0.02;
constexpr double kContainmentScore = 0.85;
constexpr double kContainmentRatio = 0.55;

bool Contains(std::string_view s, std::string_view sub) { return s.find(sub) != std::string_view::npos; }

// The decimal digits that end runes (after any trailing white space is skipped
// when skipSpace), as [begin, end) rune indexes.
std::pair<size_t, size_t> TrailingDigits(const std::u32string& runes, bool skipSpace) {
  size_t end = runes.size();
  if (skipSpace)
    while (end > 0 && text::IsSpace(runes[end - 1])) --end;
  size_t begin = end;
  while (begin > 0 && unicode::IsDecimalDigit(runes[begin - 1])) --begin;
  return {begin, end};
}

// A run of decimal digits as a whole number in canonical ASCII form (no leading
// zeros; "" for zero), so that numbers of any length compare without overflow.
std::string CanonicalNumber(const std::u32string& digits) {
  std::string out;
  for (char32_t r : digits) {
    int v = unicode::DigitValue(r);
    if (v < 0) return {};
    if (out.empty() && v == 0) continue;
    out.push_back(static_cast<char>('0' + v));
  }
  return out;
}

bool AllDecimalDigits(const std::u32string& runes) {
  if (runes.empty()) return false;
  for (char32_t r : runes)
    if (!unicode::IsDecimalDigit(r)) return false;
  return true;
}

// Adjacent rune pairs, sorted, for multiset intersection by merging.
std::vector<uint64_t> SortedBigrams(const std::u32string& runes) {
  std::vector<uint64_t> out;
  if (runes.size() < 2) return out;
  out.reserve(runes.size() - 1);
  for (size_t i = 0; i + 1 < runes.size(); ++i)
    out.push_back((static_cast<uint64_t>(runes[i]) << 32) | static_cast<uint64_t>(runes[i + 1]));
  std::sort(out.begin(), out.end());
  return out;
}

size_t BigramMatches(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
  size_t i = 0, j = 0, m = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] < b[j]) {
      ++i;
    } else if (b[j] < a[i]) {
      ++j;
    } else {
      ++m;
      ++i;
      ++j;
    }
  }
  return m;
}

// A title prepared once for many comparisons.
struct Title {
  std::string text;
  size_t runes = 0;
  std::vector<uint64_t> bigrams;
};

Title PrepareTitle(std::string text) {
  Title t;
  std::u32string r = utf8::ToRunes(text);
  t.runes = r.size();
  t.bigrams = SortedBigrams(r);
  t.text = std::move(text);
  return t;
}

// The runes of normalizeTOCTitle(text), decoded once: the leader and a trailing
// page number are cut, then every white space rune is dropped (which also covers
// the trimming, since what is left is valid UTF-8 and re-decodes to the same runes).
std::u32string NormalizedTitleRunes(std::string_view textIn) {
  static constexpr std::array<std::string_view, 6> kLeaders = {"........", "……", "···", "．．．", "....", "..."};
  std::string_view t = text::TrimSpace(textIn);
  if (t.empty()) return {};
  for (std::string_view leader : kLeaders) {
    size_t pos = t.find(leader);
    if (pos != std::string_view::npos && pos > 0) {
      t = text::TrimSpace(t.substr(0, pos));
      break;
    }
  }
  std::u32string runes = utf8::ToRunes(t);
  auto [begin, end] = TrailingDigits(runes, true);
  size_t digits = end - begin;
  size_t keep = runes.size();
  if (digits >= 1 && digits <= 4 && begin > 0) {
    char32_t before = runes[begin - 1];
    if (text::IsSpace(before) || before == U'.' || before == U'·') keep = begin;
  }
  size_t out = 0;
  for (size_t i = 0; i < keep; ++i)
    if (!text::IsSpace(runes[i])) runes[out++] = runes[i];
  runes.resize(out);
  return runes;
}

// PrepareTitle(normalizeTOCTitle(text)) without the second decoding.
Title NormalizedTitle(std::string_view text) {
  std::u32string r = NormalizedTitleRunes(text);
  Title t;
  t.runes = r.size();
  t.bigrams = SortedBigrams(r);
  t.text = utf8::FromRunes(r);
  return t;
}

double DiceOf(const Title& a, const Title& b) {
  if (a.runes < 2 || b.runes < 2) return a.text == b.text ? 1 : 0;
  double m = static_cast<double>(BigramMatches(a.bigrams, b.bigrams));
  return 2 * m / static_cast<double>((a.runes - 1) + (b.runes - 1));
}

double SimilarityOf(const Title& a, const Title& b) {
  if (a.text.empty() || b.text.empty()) return 0;
  if (a.text == b.text) return 1;
  // The containment score needs the length ratio, so the substring searches are
  // made only when it holds; otherwise the score is Dice's either way.
  const Title& s = b.runes < a.runes ? b : a;
  const Title& l = b.runes < a.runes ? a : b;
  if (s.runes > 1 && static_cast<double>(s.runes) / static_cast<double>(l.runes) >= kContainmentRatio &&
      (Contains(a.text, b.text) || Contains(b.text, a.text)))
    return kContainmentScore;
  return DiceOf(a, b);
}

// Whether the lengths alone keep the similarity of a and b below the threshold:
// unequal, no containment score possible, and a Dice score of at most
// 2·min/(min+max) bigrams.
bool LengthsRuleOut(const Title& a, const Title& b) {
  size_t lo = std::min(a.runes, b.runes), hi = std::max(a.runes, b.runes);
  if (lo == hi || lo < 2) return false;
  if (static_cast<double>(lo) / static_cast<double>(hi) >= kContainmentRatio) return false;
  double diceMax = 2.0 * static_cast<double>(lo - 1) / static_cast<double>((lo - 1) + (hi - 1));
  return diceMax < kSimilarityThreshold;
}

struct Candidate {
  ParseNode* n;
  std::string_view text;  // the leaf's, which outlives the search
  size_t owner = 0;       // index of the first candidate holding n; it carries used
  bool used = false;
  bool prepared = false;
  bool eligible = false;  // a PDF heading candidate with a non-empty title
  // Most candidates are body paragraphs whose length alone rules them out, so
  // the title keeps only its rune count (and its runes in pending) until a
  // comparison needs its text and bigrams.
  bool complete = false;
  std::u32string pending;
  Title title;
};

}  // namespace

std::string normalizeTOCTitle(std::string_view textIn) { return utf8::FromRunes(NormalizedTitleRunes(textIn)); }

std::string extractTrailingPageToken(std::string_view textIn) {
  std::u32string runes = utf8::ToRunes(text::TrimSpace(textIn));
  auto [begin, end] = TrailingDigits(runes, false);
  size_t digits = end - begin;
  if (digits < 1 || digits > 4) return {};
  return utf8::FromRunes(std::u32string_view(runes).substr(begin, digits));
}

std::string extractDigits(std::string_view textIn) {
  std::string out;
  utf8::ForEachRune(textIn, [&](char32_t r, size_t pos, size_t width) {
    if (unicode::IsDecimalDigit(r)) out.append(textIn.substr(pos, width));
  });
  return out;
}

bool pageMatch(std::string_view token, const ParseNode* n) {
  if (n == nullptr || token.empty()) return false;
  std::string label(text::TrimSpace(n->PageLabel));
  if (label.empty() && n->PageHint > 0) label = std::to_string(n->PageHint);
  if (label.empty()) return false;
  if (extractDigits(label) == token) return true;
  const std::u32string tokenRunes = utf8::ToRunes(token);
  if (!AllDecimalDigits(tokenRunes)) {
    // Only numeric tokens are compared as numbers; any other token must end the label.
    return label.size() >= token.size() && label.compare(label.size() - token.size(), token.size(), token) == 0;
  }
  // A label ending in "12" must not match the page "2": compare the label's
  // trailing number with the token as whole numbers ("3-2" still matches "2").
  const std::u32string labelRunes = utf8::ToRunes(label);
  auto [begin, end] = TrailingDigits(labelRunes, false);
  if (begin == end) return false;
  return CanonicalNumber(labelRunes.substr(begin, end - begin)) == CanonicalNumber(tokenRunes);
}

double diceBigram(std::string_view a, std::string_view b) {
  return DiceOf(PrepareTitle(std::string(a)), PrepareTitle(std::string(b)));
}

double titleSimilarity(std::string_view a, std::string_view b) {
  return SimilarityOf(PrepareTitle(std::string(a)), PrepareTitle(std::string(b)));
}

int64_t inferTOCEntryLevel(const ParseNode* n, std::string_view textIn) {
  if (n != nullptr) {
    if (n->Style.NumILvl >= 0) return n->Style.NumILvl + 1;
    if (n->Style.OutlineLvl >= 0) return n->Style.OutlineLvl + 1;
  }
  std::string_view t = text::TrimSpace(textIn);
  if (t.substr(0, std::string_view("第").size()) == "第" && (Contains(t, "章") || Contains(t, "节"))) return 1;
  size_t stop = std::min(t.find(' '), t.find("、"));
  std::string_view head = t.substr(0, stop);
  int64_t dots = std::count(head.begin(), head.end(), '.');
  if (dots > 1) return 3;
  if (dots == 1) return 2;
  return 1;
}

std::vector<TOCHeadingAlign> alignTOCEntriesToHeadings(ParseDocument* tree, std::string_view format,
                                                       StructureAccumulators& acc, int64_t comparisonBudget) {
  std::vector<TOCHeadingAlign> out;
  if (tree == nullptr) return out;
  std::vector<structLeaf> leaves = flattenStructureLeaves(*tree);
  if (leaves.empty()) return out;
  const int64_t cut = resolveTOCCutIndex(leaves);
  std::vector<structLeaf*> tocLines;
  std::vector<Candidate> candidates;
  for (int64_t i = 0; i < static_cast<int64_t>(leaves.size()); ++i) {
    structLeaf& l = leaves[i];
    if (labelIs(l.n->TOCState, "yes")) {
      tocLines.push_back(&l);
    } else if (cut < 0 || i >= cut) {
      candidates.push_back({l.n, l.text});
    }
  }
  if (tocLines.empty() || candidates.empty()) return out;

  // Being used belongs to the node: a node reachable twice shares one flag.
  {
    std::unordered_map<const ParseNode*, size_t> firstOf;
    firstOf.reserve(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i)
      candidates[i].owner = firstOf.try_emplace(candidates[i].n, i).first->second;
  }
  std::unordered_map<std::string, size_t> anchors;
  for (size_t i = 0; i < candidates.size(); ++i)
    for (const std::string& name : candidates[i].n->Style.BookmarkNames) {
      std::string_view key = text::TrimSpace(name);
      if (!key.empty()) anchors[std::string(key)] = i;
    }
  const bool isPDF = format == "pdf";
  int64_t comparisons = 0;
  bool budgetSpent = false;

  for (structLeaf* line : tocLines) {
    ParseNode& t = *line->n;
    Title title = NormalizedTitle(line->text);
    if (title.text.empty() || IsPDFCatalogTitleText(title.text)) continue;
    std::string token(text::TrimSpace(t.Style.TOCPageToken));
    if (token.empty()) token = extractTrailingPageToken(line->text);
    if (isPDF && token.empty()) continue;
    const int64_t level = inferTOCEntryLevel(&t, line->text);

    Candidate* best = nullptr;
    double score = 0;
    std::string_view method;
    std::string_view anchor = text::TrimSpace(t.Style.TOCTargetAnchor);
    if (!anchor.empty()) {
      auto it = anchors.find(std::string(anchor));
      if (it != anchors.end() && !candidates[candidates[it->second].owner].used) {
        best = &candidates[it->second];
        score = 1.0;
        method = "anchor";
      }
    }
    if (best == nullptr && !budgetSpent) {
      score = 0;
      for (Candidate& c : candidates) {
        if (candidates[c.owner].used || labelIs(c.n->TOCState, "yes")) continue;
        if (!c.prepared) {
          // A candidate's labels change only when it is promoted, after which it is
          // skipped as used, so its eligibility and title are fixed for the run.
          c.prepared = true;
          c.eligible = !isPDF || isPDFHeadingCandidate(c.n, c.text);
          if (c.eligible) {
            c.pending = NormalizedTitleRunes(c.text);
            c.title.runes = c.pending.size();
            c.eligible = !c.pending.empty();
          }
        }
        if (!c.eligible || LengthsRuleOut(title, c.title)) continue;
        if (!c.complete) {
          c.complete = true;
          c.title.bigrams = SortedBigrams(c.pending);
          c.title.text = utf8::FromRunes(c.pending);
          c.pending = std::u32string();
        }
        if (++comparisons > comparisonBudget) {
          budgetSpent = true;
          best = nullptr;
          break;
        }
        double sim = SimilarityOf(title, c.title);
        if (sim < kSimilarityThreshold) continue;
        std::string_view m;
        if (token.empty()) {
          m = "text";
        } else if (pageMatch(token, c.n)) {
          m = "page_text";
          sim += kPageBonus;
        } else {
          m = "text";
          if (isPDF) sim -= kPDFPageMiss;
        }
        double bonus = c.n->Style.Bold ? kBoldBonus : 0;
        if (c.n->Style.OutlineLvl >= 0 || c.n->HeadingLevel > 0 || nodeTypeIs(*c.n, "heading")) bonus += kHeadingBonus;
        if (isPDF && c.n->Style.FontSize >= 24) bonus += kPDFSizeBonus;
        sim += bonus;
        if (sim > score) {
          best = &c;
          score = sim;
          method = m;
        }
      }
    }
    if (best == nullptr || score < kSimilarityThreshold) continue;
    candidates[best->owner].used = true;
    ParseNode* const node = best->n;
    const int64_t headingLevel = level < 1 ? 1 : level;
    setLabel(node->HeadingState, "yes");
    node->HeadingLevel = headingLevel;
    node->HeadingConfidence = "high";
    setNodeType(*node, "heading");
    setLabel(node->TOCState, "no");
    node->IsTOC = false;
    setLabel(node->HardBreak, "yes");
    ++acc.hardBreakCount;
    addDecision(acc, *node, "heading", "yes", "toc_align_" + std::string(method), headingLevel, structPreview(title.text));
    TOCHeadingAlign a;
    a.TOCNodeID = t.ParseNodeID;
    a.HeadingNodeID = node->ParseNodeID;
    a.Title = title.text;
    a.Level = level;
    a.Score = score;
    a.Method = std::string(method);
    out.push_back(std::move(a));
  }
  if (!out.empty())
    acc.warnings.push_back("toc_align:" + std::to_string(out.size()) + "/" + std::to_string(tocLines.size()));
  if (budgetSpent) {
    acc.warnings.push_back("toc_align_budget_spent");
    log::Warn("structure pass title search stopped", {{"tocLines", static_cast<int64_t>(tocLines.size())},
                                                      {"candidates", static_cast<int64_t>(candidates.size())}});
  }
  return out;
}

}  // namespace tendra::parse

// Sentence-scoped evidence and its stored forms. A paragraph pair whose shared
// text covers too little of the longer paragraph is judged sentence by
// sentence: every sentence of A is scored against every sentence of B with the
// anchor machinery, each sentence takes part in at most one block, identical
// neighbouring sentence pairs are joined, and the best block gives the pair its
// tier.
//
// Stored forms (segment columns): sentence_blocks_json is a compact JSON array
// of {"tier","reason" (left out when empty),"startA","endA","startB","endB"};
// diff_struct_json a compact array of {"startA","endA","startB","endB"}. All
// offsets are rune offsets into the compare-clean texts the evidence was
// computed from. Reading never throws: text that does not parse is "not valid"
// and readers fall back to recomputing from the two texts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/domain/similarity/anchor_evidence.h"

namespace tendra::similarity {

struct SentenceBlockFact {
  std::string Tier;
  std::string Reason;
  int StartA = 0;
  int EndA = 0;
  int StartB = 0;
  int EndB = 0;
  bool operator==(const SentenceBlockFact&) const = default;
};

// Fills ev in sentence scope (its MaxAnchor and Coverage stay the paragraph's)
// and returns it. diffDone: ev already holds the paragraphs' difference.
std::shared_ptr<AnchorEvidence> finishSentenceTier(const InvertedIndex& ix, std::shared_ptr<AnchorEvidence> ev,
                                                   int minN, const indexedPara& a, const indexedPara& b,
                                                   bool diffDone = false);

// Sentence spans of a clean text, in rune offsets; the whole text when no
// sentence piece can be located; none for an empty text.
std::vector<RuneSpan> cleanSentenceSpans(std::u32string_view runes);

// The part of a paragraph under span (clipped), indexed afresh with ix's window
// lengths; rune count 0 when the clipped span is empty.
indexedPara sliceIndexedPara(const InvertedIndex& ix, const indexedPara& p, RuneSpan span);

// The block of one sentence pair (slices of the two paragraphs at spanA and
// spanB), or none when it does not reach minN or fails the blue boundary test.
std::optional<SentenceTierBlock> scoreSentencePair(const InvertedIndex& ix, int minN, const indexedPara& sliceA,
                                                   const indexedPara& sliceB, RuneSpan spanA, RuneSpan spanB);

// Higher tier, then larger MaxAnchor, then earlier A sentence, then earlier B.
bool sentenceBlockBetter(const SentenceTierBlock& x, const SentenceTierBlock& y);
// Best first, each sentence of either side in at most one block; the kept blocks
// in the order of their A sentences, then B sentences.
std::vector<SentenceTierBlock> occupySentenceBlocks(std::vector<SentenceTierBlock> blocks);
// Joins each run of consecutive blocks whose sentence pairs are identical and
// adjacent on both sides.
std::vector<SentenceTierBlock> joinExactAdjacentSentenceBlocks(std::vector<SentenceTierBlock> blocks,
                                                               const std::vector<RuneSpan>& spansA,
                                                               const std::vector<RuneSpan>& spansB,
                                                               std::u32string_view runesA, std::u32string_view runesB);
bool exactAdjacentSentences(RuneSpan curA, RuneSpan curB, RuneSpan nextA, RuneSpan nextB,
                            const std::vector<RuneSpan>& spansA, const std::vector<RuneSpan>& spansB,
                            std::u32string_view runesA, std::u32string_view runesB);
SentenceTierBlock mergeExactSentenceBlocks(const SentenceTierBlock& x, const SentenceTierBlock& y);

struct BlockExtent {
  int StartA = 0;
  int EndA = 0;
  int StartB = 0;
  int EndB = 0;
  bool Valid = false;
};
// The bounding extents of a block's runs; not valid without a run or with an
// empty extent.
BlockExtent KeptBlockExtent(const SentenceTierBlock& block);

// One fact per block with a valid extent; empty for no evidence or evidence that
// is not sentence-scoped.
std::vector<SentenceBlockFact> FactsFromAnchorEvidence(const AnchorEvidence* ev);
// The stored sentence_blocks_json of an evidence: "[]" when there is no fact.
std::string MarshalSentenceBlocksJSON(const AnchorEvidence* ev);
// The stored diff_struct_json of a span list: "[]" when empty.
std::string MarshalDiffStructJSON(const std::vector<DiffSpan>& spans);

template <typename T>
struct ParsedList {
  std::vector<T> items;
  bool valid = false;
};
// Valid for a non-empty JSON array of such objects (extra keys ignored), for
// "[]" and for null; not valid for blank text or anything else.
ParsedList<SentenceBlockFact> ParseSentenceBlocksJSON(std::string_view text);
ParsedList<DiffSpan> ParseDiffStructJSON(std::string_view text);

// What readers of a stored segment use: the stored list when it is valid, else
// one recomputed from the two texts cleaned for comparison.
std::vector<SentenceBlockFact> SentenceBlockFactsOrRecompute(std::string_view stored, int minOverlap,
                                                             std::string_view textA, std::string_view textB);
std::vector<DiffSpan> DiffSpansOrRecompute(std::string_view stored, std::string_view textA, std::string_view textB);

}  // namespace tendra::similarity

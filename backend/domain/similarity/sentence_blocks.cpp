/*
 * Scores two paragraphs sentence by sentence and turns the outcome into JSON and back.
 * finishSentenceTier drives the scoring: it takes the sentence slices of both paragraphs from a
 * per-thread memo, scores the slice pairs, lets each sentence be used once, joins identical
 * neighbours and copies the strongest block into the evidence. Occupation has to run before
 * joining, because joining looks at consecutive blocks in A order whose spans are still single
 * sentences. Slices count runes from their own start, while finished blocks count from the
 * paragraph's. The JSON half reduces blocks to their extents and, on reading, keeps a stored empty
 * list apart from unusable text, which alone leads to a recomputation.
 */
#include "backend/domain/similarity/sentence_blocks.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

#include "backend/base/json.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/cleaner.h"
#include "backend/domain/similarity/compare_text.h"
#include "backend/domain/similarity/records.h"

namespace tendra::similarity {
namespace {

// Window lengths of a slice when the index carries none.
constexpr int kSliceWinLenFallback = 6;

// Spans are half-open, so an empty or reversed one is rejected. The first two tests also guarantee
// that End is positive before it is cast to size_t.
bool SpanValid(RuneSpan s, size_t n) { return s.Start >= 0 && s.Start < s.End && static_cast<size_t>(s.End) <= n; }

// Expects a span that passed SpanValid: substr throws when Start lies beyond the text, and an End
// beyond it would silently shorten the view.
std::u32string_view Under(std::u32string_view runes, RuneSpan s) {
  return runes.substr(static_cast<size_t>(s.Start), static_cast<size_t>(s.End - s.Start));
}

// Position of the first sentence whose span is exactly s, or -1.
int SentenceAt(const std::vector<RuneSpan>& spans, RuneSpan s) {
  // Only an exact span matches. A span grown over two joined sentences is not found, which is why
  // the joining loop remembers single sentences.
  for (size_t i = 0; i < spans.size(); ++i)
    if (spans[i] == s) return static_cast<int>(i);
  return -1;
}

// Tier rank inside sentence scope: every tier that is neither red nor orange
// ranks as blue.
int BlockTierRank(const std::string& tier) {
  const int r = EvidenceTierRank(tier);
  // Lower ranks all become 1, so such blocks tie on tier and sentenceBlockBetter goes on to their
  // anchors.
  return r >= 2 ? r : 1;
}

// The order of the assignments is the key order of the stored text, so moving one changes the
// bytes written.
Json FactJson(const SentenceBlockFact& f) {
  Json j = Json::object();
  j["tier"] = f.Tier;
  json::PutOmitEmpty(j, "reason", f.Reason);
  j["startA"] = f.StartA;
  j["endA"] = f.EndA;
  j["startB"] = f.StartB;
  j["endB"] = f.EndB;
  return j;
}

// Decodes a stored list: null or an array of objects (null elements read as
// zero records), each member type-checked; anything else is not valid.
template <typename T, typename Fn>
ParsedList<T> ParseStoredList(std::string_view text, Fn&& readOne) {
  // Starts as not valid, so each early return below reports failure without further work.
  ParsedList<T> out;
  const std::string_view t = text::TrimSpace(text);
  if (t.empty()) return out;
  Result<Json> j = ParseJson(t, 64);
  if (!j) return out;
  if (j->is_null()) {
    out.valid = true;
    return out;
  }
  if (!j->is_array()) return out;
  // Entries gather in a local list: if the third one is bad, the caller gets no items rather than
  // the first two.
  std::vector<T> items;
  items.reserve(j->size());
  for (const Json& e : *j) {
    json::ObjectReader r(e, "entry");
    T item;
    readOne(r, item);
    if (!r.ok()) return out;
    items.push_back(std::move(item));
  }
  out.items = std::move(items);
  out.valid = true;
  return out;
}

}  // namespace

// The splitter returns texts without positions, so each piece is searched for in the runes again.
// "第一句。第二句！第三" gives {0,4}, {4,8} and {8,10}: the end mark belongs to its sentence.
std::vector<RuneSpan> cleanSentenceSpans(std::u32string_view runes) {
  if (runes.empty()) return {};
  std::vector<RuneSpan> spans;
  size_t cursor = 0;
  for (const std::string& piece : normalize::SplitSentencesMin(utf8::FromRunes(runes), 1)) {
    const std::u32string pr = utf8::ToRunes(piece);
    if (pr.empty()) continue;
    // Searching from the end of the previous piece gives a repeated sentence its own later
    // position instead of the first one again.
    const size_t j = runes.find(pr, cursor);
    // A piece that does not occur literally is left out and the cursor stays, so the following
    // pieces can still be located.
    if (j == std::u32string_view::npos) continue;
    spans.push_back({static_cast<int>(j), static_cast<int>(j + pr.size())});
    cursor = j + pr.size();
  }
  if (spans.empty()) spans.push_back({0, static_cast<int>(runes.size())});
  return spans;
}

indexedPara sliceIndexedPara(const InvertedIndex& ix, const indexedPara& p, RuneSpan span) {
  indexedPara out;
  out.idx = p.idx;
  out.isTbl = p.isTbl;
  const int start = std::max(span.Start, 0);
  const int end = std::min(span.End, p.clen);
  // The empty slice still carries idx and isTbl; its clen of 0 is what scoreSentencePair tests
  // first. A span {20,30} on 15 runes ends here, as 15 <= 20.
  if (end <= start) return out;
  out.cr = p.cr.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
  out.clen = static_cast<int>(out.cr.size());
  out.clean = utf8::FromRunes(out.cr);
  const int winLen = ix.opts.WinLen > 0 ? ix.opts.WinLen : kSliceWinLenFallback;
  const int gramLen = ix.opts.GramLen > 0 ? ix.opts.GramLen : kIndexGramLen;
  // Windows are made from the slice's own runes, so none reaches across the sentence's edge and
  // positions count from the slice's start.
  out.wins = makeWinPos(out.cr, winLen);
  sortWinPos(out.wins);
  out.grams = makeWinPos(out.cr, gramLen);
  sortWinPos(out.grams);
  return out;
}

// Merges the anchors of the two slices, keeps the runs that pass the effective-length filter,
// derives the tier from the longest of them and moves the runs to paragraph offsets. Each failed
// step yields no block.
std::optional<SentenceTierBlock> scoreSentencePair(const InvertedIndex& ix, int minN, const indexedPara& sliceA,
                                                   const indexedPara& sliceB, RuneSpan spanA, RuneSpan spanB) {
  if (sliceA.clen == 0 || sliceB.clen == 0) return std::nullopt;
  const std::vector<AnchorRun> runs = mergeMainAnchors(ix, sliceA, sliceB);
  if (runs.empty()) return std::nullopt;
  const int gate = minN < 1 ? kDefaultMinOverlapRunes : minN;
  const EffectiveRuns eff = filterAnchorRunsByEffective(runs, sliceA.cr, gate);
  // The longest run has to reach the gate by itself. With a gate of 8, two runs of 4 are not
  // enough, though they add up to 8.
  if (eff.maxEff < gate) return std::nullopt;
  TierReason tier = tierFromEvidence(eff.maxEff, minN);
  // The slice edges count as text edges here, so a run that touches its
  // sentence's start or end passes.
  if (tier.Tier == kTierBlue && !blueWindowBoundaryOK(sliceA.cr, sliceB.cr, eff.kept, eff.eff)) return std::nullopt;
  SentenceTierBlock block;
  block.AnchorRuns.reserve(eff.kept.size());
  for (const AnchorRun& r : eff.kept) {
    // Runs come back relative to the slices. A run {0,9} in a slice that starts at 3 becomes
    // {3,12}.
    block.AnchorRuns.push_back(
        {r.startA + spanA.Start, r.endA + spanA.Start, r.startB + spanB.Start, r.endB + spanB.Start});
  }
  // These are effective counts, not widths: a run over ten Han runes and their full stop is 11
  // wide but counts as 10.
  block.MaxAnchor = eff.maxEff;
  block.AnchorTotal = eff.sumEff;
  block.Tier = std::move(tier.Tier);
  block.Reason = std::move(tier.Reason);
  block.SpanA = spanA;
  block.SpanB = spanB;
  return block;
}

// Two blocks equal in all four keys compare false both ways, which the stable sort in
// occupySentenceBlocks requires of its comparator.
bool sentenceBlockBetter(const SentenceTierBlock& x, const SentenceTierBlock& y) {
  const int rx = BlockTierRank(x.Tier), ry = BlockTierRank(y.Tier);
  if (rx != ry) return rx > ry;
  if (x.MaxAnchor != y.MaxAnchor) return x.MaxAnchor > y.MaxAnchor;
  if (x.SpanA.Start != y.SpanA.Start) return x.SpanA.Start < y.SpanA.Start;
  return x.SpanB.Start < y.SpanB.Start;
}

// Greedy choice: the best block takes its two sentences and later ones must do with what is left.
// The result is not tuned for the largest number of blocks or the largest total.
std::vector<SentenceTierBlock> occupySentenceBlocks(std::vector<SentenceTierBlock> blocks) {
  if (blocks.size() < 2) return blocks;
  std::stable_sort(blocks.begin(), blocks.end(), sentenceBlockBetter);
  // Sentences are identified by their whole span. Different spans that overlap would not exclude
  // each other; those from cleanSentenceSpans do not overlap.
  std::set<std::pair<int, int>> usedA, usedB;
  std::vector<SentenceTierBlock> kept;
  for (SentenceTierBlock& b : blocks) {
    const std::pair<int, int> ka{b.SpanA.Start, b.SpanA.End}, kb{b.SpanB.Start, b.SpanB.End};
    // A refused block marks nothing as used, so its other sentence stays free for a weaker block
    // further down.
    if (usedA.contains(ka) || usedB.contains(kb)) continue;
    usedA.insert(ka);
    usedB.insert(kb);
    kept.push_back(std::move(b));
  }
  // Back to text order, since joinExactAdjacentSentenceBlocks compares each block just with the
  // one after it.
  std::stable_sort(kept.begin(), kept.end(), [](const SentenceTierBlock& x, const SentenceTierBlock& y) {
    if (x.SpanA.Start != y.SpanA.Start) return x.SpanA.Start < y.SpanA.Start;
    return x.SpanB.Start < y.SpanB.Start;
  });
  return kept;
}

bool exactAdjacentSentences(RuneSpan curA, RuneSpan curB, RuneSpan nextA, RuneSpan nextB,
                            const std::vector<RuneSpan>& spansA, const std::vector<RuneSpan>& spansB,
                            std::u32string_view runesA, std::u32string_view runesB) {
  const int i = SentenceAt(spansA, curA);
  const int j = SentenceAt(spansB, curB);
  if (i < 0 || j < 0) return false;
  // The next A span must be the very next sentence, not merely a later one; the size test covers a
  // current sentence that is the last.
  if (static_cast<size_t>(i + 1) >= spansA.size() || spansA[static_cast<size_t>(i + 1)] != nextA) return false;
  if (static_cast<size_t>(j + 1) >= spansB.size() || spansB[static_cast<size_t>(j + 1)] != nextB) return false;
  // Both pairs must have equal text. Validity is tested first because Under does not check its
  // span.
  for (const auto& [sa, sb] : {std::pair{curA, curB}, std::pair{nextA, nextB}}) {
    if (!SpanValid(sa, runesA.size()) || !SpanValid(sb, runesB.size())) return false;
    if (Under(runesA, sa) != Under(runesB, sb)) return false;
  }
  return true;
}

// Expects x before y on both sides, as the merged spans run from x's start to y's end.
SentenceTierBlock mergeExactSentenceBlocks(const SentenceTierBlock& x, const SentenceTierBlock& y) {
  SentenceTierBlock m;
  m.AnchorRuns = x.AnchorRuns;
  m.AnchorRuns.insert(m.AnchorRuns.end(), y.AnchorRuns.begin(), y.AnchorRuns.end());
  m.SecAnchorRuns = x.SecAnchorRuns;
  m.SecAnchorRuns.insert(m.SecAnchorRuns.end(), y.SecAnchorRuns.begin(), y.SecAnchorRuns.end());
  // The longest anchor stays that of one sentence while the totals add up: anchors 6 and 13 give
  // MaxAnchor 13 and AnchorTotal 19.
  m.MaxAnchor = std::max(x.MaxAnchor, y.MaxAnchor);
  m.AnchorTotal = x.AnchorTotal + y.AnchorTotal;
  m.SecRuns = x.SecRuns + y.SecRuns;
  // Tier and reason move together, and on equal rank both stay x's.
  const bool yStronger = BlockTierRank(y.Tier) > BlockTierRank(x.Tier);
  m.Tier = yStronger ? y.Tier : x.Tier;
  m.Reason = yStronger ? y.Reason : x.Reason;
  m.SpanA = {x.SpanA.Start, y.SpanA.End};
  m.SpanB = {x.SpanB.Start, y.SpanB.End};
  return m;
}

std::vector<SentenceTierBlock> joinExactAdjacentSentenceBlocks(std::vector<SentenceTierBlock> blocks,
                                                               const std::vector<RuneSpan>& spansA,
                                                               const std::vector<RuneSpan>& spansB,
                                                               std::u32string_view runesA, std::u32string_view runesB) {
  if (blocks.size() < 2) return blocks;
  std::vector<SentenceTierBlock> out;
  SentenceTierBlock cur = std::move(blocks[0]);
  // The last single sentence pair, kept apart from cur, whose spans grow with each merge. Looking
  // up the grown spans would fail, and a third identical neighbour could not join.
  RuneSpan curA = cur.SpanA, curB = cur.SpanB;
  for (size_t k = 1; k < blocks.size(); ++k) {
    SentenceTierBlock& next = blocks[k];
    const RuneSpan nextA = next.SpanA, nextB = next.SpanB;
    if (exactAdjacentSentences(curA, curB, nextA, nextB, spansA, spansB, runesA, runesB)) {
      cur = mergeExactSentenceBlocks(cur, next);
    } else {
      out.push_back(std::move(cur));
      cur = std::move(next);
    }
    // Needed after both branches: the next comparison starts from the sentence just handled,
    // whether it was merged or began a new block.
    curA = nextA;
    curB = nextB;
  }
  // The loop stores a block when its successor does not fit, so the last one is still pending
  // here.
  out.push_back(std::move(cur));
  return out;
}

namespace {

// The sentences of one paragraph and their indexed slices.
struct SentenceSlices {
  std::vector<RuneSpan> spans;
  // Parallel to spans: slices[i] was cut at spans[i], and finishSentenceTier reads both with one
  // index.
  std::vector<indexedPara> slices;
};

// What the slices of a paragraph depend on: its runes, Index, table flag and
// the window lengths.
struct SliceKey {
  // An owned copy, since the memo entry can outlive the paragraph it was made from.
  std::u32string cr;
  int idx = 0;
  bool isTbl = false;
  int winLen = 0;
  int gramLen = 0;
  bool operator==(const SliceKey&) const = default;
};
struct SliceKeyHash {
  size_t operator()(const SliceKey& k) const {
    // A collision costs one more comparison at most; equality over all the fields decides a hit.
    return std::hash<std::u32string>{}(k.cr) ^ (static_cast<size_t>(k.idx) * 0x9E3779B97F4A7C15ULL) ^
           (static_cast<size_t>(k.winLen) << 1) ^ (static_cast<size_t>(k.gramLen) << 9) ^ (k.isTbl ? 1u : 0u);
  }
};

// About 12 MiB of slices a thread at most.
constexpr size_t kSliceMemoRunes = 256 * 1024;

// A paragraph is scored against many others: its slices are made once and
// remembered by this thread (keyed by everything they depend on, so a hit is
// always right), up to a bounded number of runes.
std::shared_ptr<const SentenceSlices> slicesOf(const InvertedIndex& ix, const indexedPara& p) {
  // One memo per thread, so no lock is needed. Entries are shared pointers because a caller may
  // still hold slices when a later call clears the memo.
  thread_local std::unordered_map<SliceKey, std::shared_ptr<const SentenceSlices>, SliceKeyHash> memo;
  thread_local size_t memoRunes = 0;
  SliceKey key{p.cr, p.idx, p.isTbl, ix.opts.WinLen, ix.opts.GramLen};
  if (auto it = memo.find(key); it != memo.end()) return it->second;
  auto out = std::make_shared<SentenceSlices>();
  out->spans = cleanSentenceSpans(p.cr);
  out->slices.reserve(out->spans.size());
  for (RuneSpan s : out->spans) out->slices.push_back(sliceIndexedPara(ix, p, s));
  // A paragraph larger than the whole budget is returned without being stored; it could not fit
  // even after a clear.
  if (p.cr.size() > kSliceMemoRunes) return out;
  // The memo is emptied as a whole, and its counter with it. With 260000 runes stored, 3000 more
  // would exceed 262144, so counting restarts at 3000.
  if (memoRunes + p.cr.size() > kSliceMemoRunes) {
    memo.clear();
    memoRunes = 0;
  }
  memoRunes += p.cr.size();
  memo.emplace(std::move(key), out);
  return out;
}

}  // namespace

std::shared_ptr<AnchorEvidence> finishSentenceTier(const InvertedIndex& ix, std::shared_ptr<AnchorEvidence> ev,
                                                   int minN, const indexedPara& a, const indexedPara& b,
                                                   bool diffDone) {
  // Set before scoring, so a pair that ends up without a block is marked as sentence-scoped too.
  // ev must not be null and is changed in place.
  ev->SentenceScoped = true;
  // Each sentence is sliced once per paragraph, not per pair; every pair then
  // only merges anchors.
  const std::shared_ptr<const SentenceSlices> slicedA = slicesOf(ix, a);
  // This call may clear the memo that slicedA came from; the shared pointer keeps those slices
  // alive.
  const std::shared_ptr<const SentenceSlices> slicedB = slicesOf(ix, b);
  const std::vector<RuneSpan>& spansA = slicedA->spans;
  const std::vector<RuneSpan>& spansB = slicedB->spans;
  const std::vector<indexedPara>& slicesB = slicedB->slices;
  std::vector<SentenceTierBlock> blocks;
  for (size_t i = 0; i < spansA.size(); ++i) {
    const RuneSpan sa = spansA[i];
    const indexedPara& sliceA = slicedA->slices[i];
    for (size_t k = 0; k < spansB.size(); ++k) {
      if (auto block = scoreSentencePair(ix, minN, sliceA, slicesB[k], sa, spansB[k])) blocks.push_back(std::move(*block));
    }
  }
  ev->SentenceBlocks = joinExactAdjacentSentenceBlocks(occupySentenceBlocks(std::move(blocks)), spansA, spansB, a.cr, b.cr);
  if (ev->SentenceBlocks.empty()) {
    // Without a block, the tier, runs and totals that ev may hold for the paragraph are wiped. The
    // difference goes too, even when diffDone is set.
    ev->Tier.clear();
    ev->Reason.clear();
    ev->AnchorTotal = 0;
    ev->SecRuns = 0;
    ev->AnchorRuns.clear();
    ev->ClearDiffStruct();
    return ev;
  }
  const SentenceTierBlock* best = &ev->SentenceBlocks[0];
  // The blocks are in text order, so the strongest can be at any position. The values below come
  // from it alone; the others remain in SentenceBlocks.
  for (const SentenceTierBlock& blk : ev->SentenceBlocks)
    if (sentenceBlockBetter(blk, *best)) best = &blk;
  ev->AnchorRuns = best->AnchorRuns;
  ev->AnchorTotal = best->AnchorTotal;
  ev->SecRuns = best->SecRuns;
  ev->Tier = best->Tier;
  ev->Reason = best->Reason;
  // The difference is taken over both whole paragraphs, not over the best block's sentences.
  if (!diffDone) ev->SetDiffStruct(DiffSpansForShortTexts(std::u32string_view(a.cr), std::u32string_view(b.cr)));
  return ev;
}

BlockExtent KeptBlockExtent(const SentenceTierBlock& block) {
  BlockExtent e;
  bool any = false;
  for (const auto* list : {&block.AnchorRuns, &block.SecAnchorRuns}) {
    for (const AnchorRun& r : *list) {
      if (!any) {
        // The first run seeds the extent. Taking minima against the initial zeros would pin both
        // starts to 0.
        e = {r.startA, r.endA, r.startB, r.endB, false};
        any = true;
        continue;
      }
      e.StartA = std::min(e.StartA, r.startA);
      e.EndA = std::max(e.EndA, r.endA);
      e.StartB = std::min(e.StartB, r.startB);
      e.EndB = std::max(e.EndB, r.endB);
    }
  }
  // An extent that is empty on either side counts as none at all.
  if (!any || e.StartA >= e.EndA || e.StartB >= e.EndB) return {};
  e.Valid = true;
  return e;
}

std::vector<SentenceBlockFact> FactsFromAnchorEvidence(const AnchorEvidence* ev) {
  std::vector<SentenceBlockFact> facts;
  if (ev == nullptr || !ev->SentenceScoped) return facts;
  for (const SentenceTierBlock& b : ev->SentenceBlocks) {
    const BlockExtent e = KeptBlockExtent(b);
    // Skipped blocks leave no gap, so the index of a fact can differ from that of its block.
    if (!e.Valid) continue;
    facts.push_back({b.Tier, b.Reason, e.StartA, e.EndA, e.StartB, e.EndB});
  }
  return facts;
}

// A null ev gives "[]", which reads back as a valid empty list and so triggers no recomputation.
std::string MarshalSentenceBlocksJSON(const AnchorEvidence* ev) {
  const std::vector<SentenceBlockFact> facts = FactsFromAnchorEvidence(ev);
  Json a = Json::array();
  for (const SentenceBlockFact& f : facts) a.push_back(FactJson(f));
  return DumpJson(a);
}

std::string MarshalDiffStructJSON(const std::vector<DiffSpan>& spans) {
  Json a = Json::array();
  for (const DiffSpan& s : spans) a.push_back(ToJson(s));
  return DumpJson(a);
}

ParsedList<SentenceBlockFact> ParseSentenceBlocksJSON(std::string_view text) {
  return ParseStoredList<SentenceBlockFact>(text, [](json::ObjectReader& r, SentenceBlockFact& f) {
    r.Str("tier", f.Tier);
    r.Str("reason", f.Reason);
    r.Int("startA", f.StartA);
    r.Int("endA", f.EndA);
    r.Int("startB", f.StartB);
    r.Int("endB", f.EndB);
  });
}

ParsedList<DiffSpan> ParseDiffStructJSON(std::string_view text) {
  return ParseStoredList<DiffSpan>(text, [](json::ObjectReader& r, DiffSpan& s) {
    r.Int("startA", s.StartA);
    r.Int("endA", s.EndA);
    r.Int("startB", s.StartB);
    r.Int("endB", s.EndB);
  });
}

std::vector<SentenceBlockFact> SentenceBlockFactsOrRecompute(std::string_view stored, int minOverlap,
                                                             std::string_view textA, std::string_view textB) {
  ParsedList<SentenceBlockFact> parsed = ParseSentenceBlocksJSON(stored);
  // A valid empty list is an answer and is returned as it stands. minOverlap matters only for the
  // recomputation below.
  if (parsed.valid) return std::move(parsed.items);
  const std::shared_ptr<AnchorEvidence> ev =
      ScorePairAnchorsForDiag(minOverlap, CompareClean(textA), CompareClean(textB), false, false);
  return FactsFromAnchorEvidence(ev.get());
}

std::vector<DiffSpan> DiffSpansOrRecompute(std::string_view stored, std::string_view textA, std::string_view textB) {
  ParsedList<DiffSpan> parsed = ParseDiffStructJSON(stored);
  // As with the facts, stored spans win even if the texts would now give others.
  if (parsed.valid) return std::move(parsed.items);
  return DiffSpansForShortTexts(CompareClean(textA), CompareClean(textB));
}

}  // namespace tendra::similarity

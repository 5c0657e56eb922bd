// Fingerprint hints: paragraph pairs whose winnowing fingerprints overlap
// although the evidence matcher did not confirm them, a weak signal the user
// may review. The pick removes weak, short and already explained candidates,
// compresses repeated paragraph pairs, keeps the hints one-to-one and caps
// them, recording in a ledger where every candidate went; the merge groups
// stored hints of one text pair for display.
//
// Pure functions over their arguments; safe on any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/base/json.h"
#include "backend/base/json_fields.h"
#include "backend/domain/similarity/records.h"

namespace tendra::similarity {

inline constexpr int kFingerprintHintCap = 200;
inline constexpr double kFingerprintMinWinnow = 0.2;
inline constexpr int kFingerprintMinRunes = 20;
inline constexpr double kFingerprintStrongNgram = 0.55;

// Where each candidate of one pick went. After a pick InputAccounted() equals
// InputCandidates, PoolAccounted() equals PoolAfterFilter, and Output equals
// SelectedRepeated + SelectedOrdinary.
struct FingerprintPickLedger {
  int InputCandidates = 0;
  int FilteredLowWinnow = 0;
  int FilteredShortText = 0;
  int FilteredStrongNgram = 0;
  int OccupiedConfirmed = 0;
  int AbsorbedRepeatedCompress = 0;
  int AbsorbedOrdinaryPool = 0;
  int DedupRepeatedSig = 0;
  int PoolAfterFilter = 0;
  int SelectedRepeated = 0;
  int SelectedOrdinary = 0;
  int DedupPairKey = 0;
  int DedupSegOccupy = 0;
  int CapTruncated = 0;
  int Output = 0;

  int InputAccounted() const {
    return FilteredLowWinnow + FilteredShortText + FilteredStrongNgram + OccupiedConfirmed +
           AbsorbedRepeatedCompress + AbsorbedOrdinaryPool + DedupRepeatedSig;
  }
  int PoolAccounted() const { return SelectedRepeated + SelectedOrdinary + DedupPairKey + DedupSegOccupy + CapTruncated; }
  friend bool operator==(const FingerprintPickLedger&, const FingerprintPickLedger&) = default;
};
// Keys "input_candidates" .. "output" in field order.
using json::ToJson;

TENDRA_JSON_RECORD(FingerprintPickLedger, "fingerprint pick ledger",
                   json::Field("input_candidates", &R::InputCandidates),
                   json::Field("filtered_low_winnow", &R::FilteredLowWinnow),
                   json::Field("filtered_short_text", &R::FilteredShortText),
                   json::Field("filtered_strong_ngram", &R::FilteredStrongNgram),
                   json::Field("occupied_confirmed", &R::OccupiedConfirmed),
                   json::Field("absorbed_repeated_compress", &R::AbsorbedRepeatedCompress),
                   json::Field("absorbed_ordinary_pool", &R::AbsorbedOrdinaryPool),
                   json::Field("dedup_repeated_sig", &R::DedupRepeatedSig),
                   json::Field("pool_after_filter", &R::PoolAfterFilter),
                   json::Field("selected_repeated", &R::SelectedRepeated),
                   json::Field("selected_ordinary", &R::SelectedOrdinary),
                   json::Field("dedup_pair_key", &R::DedupPairKey),
                   json::Field("dedup_seg_occupy", &R::DedupSegOccupy),
                   json::Field("cap_truncated", &R::CapTruncated),
                   json::Field("output", &R::Output))

// Both texts have at least 20 runes.
bool fingerprintHintMeetsMinRunes(std::string_view textA, std::string_view textB);

struct FingerprintPick {
  std::vector<SegmentMatch> Hints;  // in selection order, winnow score descending
  FingerprintPickLedger Ledger;
};
// The hints among the candidates, at most cap (200 when below 1), none touching
// a paragraph (or table-row member) of a confirmed match.
FingerprintPick PickFingerprintHintsWithLedger(std::span<const SegmentMatch> candidates,
                                               std::span<const SegmentMatch> confirmed, int cap);

// The display label of a hint's reason codes: the fixed sentence for an empty
// list or any "fingerprint:" code, else the codes joined with "；".
std::string FingerprintHintReasonLabel(const std::vector<std::string>& codes);

struct MergedFingerprintHint {
  std::string TextA;
  std::string TextB;
  double WinnowScore = 0;
  int SegAIndex = 0;
  int SegBIndex = 0;
  std::vector<int> HitsA;
  std::vector<int> HitsB;
  std::vector<std::pair<int, int>> HitPairs;
};
// The hints grouped by their pair of clean texts (side-independent), leaving
// out those occupied by or covered by the confirmed matches; groups in order of
// first appearance.
std::vector<MergedFingerprintHint> MergeFingerprintHints(std::span<const SegmentMatch> hints,
                                                         std::span<const SegmentMatch> confirmed);

}  // namespace tendra::similarity

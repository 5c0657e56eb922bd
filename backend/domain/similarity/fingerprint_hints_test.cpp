/*
 * Feeds hand-built candidates to the pick and the merge and checks both the hints that come out
 * and the ledger of those that do not. Each pick test sets paragraph indices, scores and text
 * lengths so that a chosen rule decides the result, then compares the ledger counts with a tally
 * that can be done by hand. The label and the merge are tested separately on small literal inputs.
 */
#include "backend/domain/similarity/fingerprint_hints.h"

#include <gtest/gtest.h>

#include "backend/domain/similarity/test_texts.h"

namespace tendra::similarity {
namespace {

using testing::HanRun;

// Fields not listed here, such as NgramScore and Score, keep their SegmentMatch defaults; a test
// that needs them sets them afterwards.
SegmentMatch Hint(int a, int b, double winnow, std::string ta, std::string tb) {
  SegmentMatch m;
  m.SegAIndex = a;
  m.SegBIndex = b;
  m.WinnowScore = winnow;
  m.TextA = std::move(ta);
  m.TextB = std::move(tb);
  return m;
}

// The sums catch a candidate that is dropped without being counted, or counted twice. In the
// filter test the input side is 1 + 1 + 1 + 1 + 0 + 2 + 0 = 6.
void ExpectInvariants(const FingerprintPickLedger& l) {
  EXPECT_EQ(l.InputAccounted(), l.InputCandidates);
  EXPECT_EQ(l.PoolAccounted(), l.PoolAfterFilter);
  EXPECT_EQ(l.Output, l.SelectedRepeated + l.SelectedOrdinary);
}

TEST(FingerprintPickTest, FiltersInOrder) {
  const std::string t = HanRun(0x4E00, 30);
  SegmentMatch strong = Hint(3, 3, 0.5, t, t);
  // Exactly kFingerprintStrongNgram, so the limit itself must already filter the candidate.
  strong.NgramScore = 0.55;
  SegmentMatch weakNgram = Hint(4, 4, 0.5, HanRun(0x5000, 30), HanRun(0x5000, 30));
  weakNgram.NgramScore = 0;  // not tested by the n-gram rule
  SegmentMatch rowMember = Hint(5, 9, 0.5, HanRun(0x5100, 30), HanRun(0x5200, 30));
  SegmentMatch confirmedRow;
  confirmedRow.SegAIndex = 40;
  confirmedRow.SegBIndex = 41;
  confirmedRow.IsTableRowMatch = true;
  // Paragraph 9 appears only as a row member, not as SegBIndex, so rowMember is dropped only if
  // the pick reads the member list as well.
  confirmedRow.TableRowMembersB = {41, 9};
  // The A indices and the B indices are all distinct, so no candidate can be lost to the
  // one-to-one rule and each loss comes from a filter or the confirmed row.
  const std::vector<SegmentMatch> cands{
      Hint(0, 0, 0.19, HanRun(0x6000, 300), HanRun(0x6000, 300)),  // low winnow, however long
      Hint(1, 1, 0.9, HanRun(0x6100, 19), HanRun(0x6100, 40)),     // 19 runes: short
      Hint(2, 2, 0.2, HanRun(0x6200, 20), HanRun(0x6300, 20)),     // 0.2 passes
      strong, weakNgram, rowMember};
  const FingerprintPick pick = PickFingerprintHintsWithLedger(cands, std::vector<SegmentMatch>{confirmedRow}, 200);
  const FingerprintPickLedger& l = pick.Ledger;
  EXPECT_EQ(l.InputCandidates, 6);
  EXPECT_EQ(l.FilteredLowWinnow, 1);
  EXPECT_EQ(l.FilteredShortText, 1);
  EXPECT_EQ(l.FilteredStrongNgram, 1);
  EXPECT_EQ(l.OccupiedConfirmed, 1);
  // The candidates at 2 and 4 are the survivors; their text pairs are not repeated, so they enter
  // the pool as ordinary ones.
  EXPECT_EQ(l.AbsorbedOrdinaryPool, 2);
  ASSERT_EQ(pick.Hints.size(), 2u);
  EXPECT_EQ(pick.Hints[0].SegAIndex, 4);  // winnow 0.5 before 0.2
  // Hint leaves Score unset, so this value shows that the pick copies the winnow score into it.
  EXPECT_DOUBLE_EQ(pick.Hints[0].Score, 0.5);
  EXPECT_EQ(pick.Hints[1].SegAIndex, 2);
  ExpectInvariants(l);
  EXPECT_EQ(PickFingerprintHintsWithLedger({}, {}, 200).Ledger, FingerprintPickLedger{});
}

// One text at three places on each side gives 3 x 3 = 9 candidates. Pairing the copies in order
// keeps 10-11, 20-21 and 30-31, and the other 6 count as duplicates, so 3 + 6 accounts for all 9.
TEST(FingerprintPickTest, ThreeCopiesEachSideCompressToTheirZip) {
  const std::string t = HanRun(0x4E00, 30);
  std::vector<SegmentMatch> cands;
  for (int a : {10, 20, 30})
    for (int b : {11, 21, 31}) cands.push_back(Hint(a, b, 0.6, t, t));
  const FingerprintPick pick = PickFingerprintHintsWithLedger(cands, {}, 200);
  const FingerprintPickLedger& l = pick.Ledger;
  EXPECT_EQ(l.AbsorbedRepeatedCompress, 3);
  EXPECT_EQ(l.DedupRepeatedSig, 6);
  EXPECT_EQ(l.PoolAfterFilter, 3);
  EXPECT_EQ(l.SelectedRepeated, 3);
  EXPECT_EQ(l.SelectedOrdinary, 0);
  ASSERT_EQ(pick.Hints.size(), 3u);
  EXPECT_EQ(pick.Hints[0].SegAIndex, 10);
  EXPECT_EQ(pick.Hints[0].SegBIndex, 11);
  EXPECT_EQ(pick.Hints[2].SegAIndex, 30);
  EXPECT_EQ(pick.Hints[2].SegBIndex, 31);
  ExpectInvariants(l);
  const Json j = ToJson(l);
  EXPECT_EQ(j.begin().key(), "input_candidates");
  EXPECT_EQ(j["dedup_repeated_sig"], 6);
  // One key for each ledger field, so a field left out of the JSON record fails here.
  EXPECT_EQ(j.size(), 15u);
}

TEST(FingerprintPickTest, OneToOneAndTheCap) {
  const std::string t = HanRun(0x4E00, 30);
  const std::string u = HanRun(0x5000, 30);
  // Two candidates sharing their A paragraph: the higher winnow score wins; on
  // equal scores the lower B index.
  FingerprintPick pick = PickFingerprintHintsWithLedger(
      std::vector<SegmentMatch>{Hint(1, 8, 0.3, t, u), Hint(1, 9, 0.4, t, t + "甲")}, {}, 200);
  ASSERT_EQ(pick.Hints.size(), 1u);
  EXPECT_EQ(pick.Hints[0].SegBIndex, 9);
  // The loser counts as segment occupation, because paragraph 1 of A was already taken by the pair
  // 1-9.
  EXPECT_EQ(pick.Ledger.DedupSegOccupy, 1);
  // The higher B index comes first in the input, so a pick that merely kept input order would
  // fail.
  pick = PickFingerprintHintsWithLedger(
      std::vector<SegmentMatch>{Hint(1, 9, 0.4, t, u), Hint(1, 8, 0.4, t, t + "甲")}, {}, 200);
  ASSERT_EQ(pick.Hints.size(), 1u);
  EXPECT_EQ(pick.Hints[0].SegBIndex, 8);

  std::vector<SegmentMatch> many;
  // Each candidate has its own A and B paragraph and its own A text, so one-to-one removes none
  // and the cap alone cuts 250 to 200.
  for (int i = 0; i < 250; ++i) many.push_back(Hint(i, 1000 + i, 0.3, HanRun(0x4E00 + 40 * i, 25), u));
  pick = PickFingerprintHintsWithLedger(many, {}, 0);  // below 1 counts as 200
  EXPECT_EQ(pick.Hints.size(), 200u);
  EXPECT_EQ(pick.Ledger.CapTruncated, 50);
  EXPECT_EQ(pick.Ledger.Output, 200);
  ExpectInvariants(pick.Ledger);
}

TEST(FingerprintHintLabelTest, FixedSentenceOrJoinedCodes) {
  const std::string fixed = "段落指纹相近，尚未形成内容雷同证据";
  EXPECT_EQ(FingerprintHintReasonLabel({}), fixed);
  // The fingerprint code stands second, so looking at the first code alone would give the joined
  // form instead.
  EXPECT_EQ(FingerprintHintReasonLabel({"anchor:12", "fingerprint:hint"}), fixed);
  EXPECT_EQ(FingerprintHintReasonLabel({"anchor:12", "coverage:0.85"}), "anchor:12；coverage:0.85");
}

TEST(MergeFingerprintHintsTest, GroupsByTextPairWhicheverSide) {
  const std::string x = HanRun(0x4E00, 25);
  const std::string y = HanRun(0x5000, 25);
  const std::string z = HanRun(0x6000, 25);
  SegmentMatch confirmed;
  confirmed.SegAIndex = 50;
  confirmed.SegBIndex = 60;
  confirmed.TextA = "其他";
  confirmed.TextB = z;
  // The first three hints hold the same two texts, the second with sides swapped, and should form
  // one group. The fourth has z on side A while the confirmed match has it on side B, so coverage
  // must be tested across sides.
  const std::vector<SegmentMatch> hints{Hint(1, 2, 0.3, x, y), Hint(3, 4, 0.5, y, x), Hint(1, 5, 0.2, x, y),
                                        Hint(7, 8, 0.4, z, ""),  // covered by the confirmed B text
                                        Hint(50, 9, 0.9, y, z)};  // A paragraph occupied
  const std::vector<MergedFingerprintHint> merged =
      MergeFingerprintHints(hints, std::vector<SegmentMatch>{confirmed});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].TextA, x);
  // The group takes the highest of 0.3, 0.5 and 0.2, not the score of its first hint.
  EXPECT_DOUBLE_EQ(merged[0].WinnowScore, 0.5);
  // Paragraph 1 takes part in two hints but is listed once. The swapped hint 3-4 still puts 3
  // under A: indices stay with their document even when the texts are matched crosswise.
  EXPECT_EQ(merged[0].HitsA, (std::vector<int>{1, 3}));
  EXPECT_EQ(merged[0].HitsB, (std::vector<int>{2, 4, 5}));
  EXPECT_EQ(merged[0].HitPairs, (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}, {1, 5}}));
}

}  // namespace
}  // namespace tendra::similarity

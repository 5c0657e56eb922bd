#include "backend/domain/compare/policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace tendra::compare {
namespace {

using similarity::PairCandidate;

std::string DocName(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "doc%03d", i);
  return buf;
}

// n documents whose MinHash lists of 100 slots agree on a number of slots that
// differs for every pair, so every pair has its own pre-score.
fingerprint::FingerprintMap Fingerprints(int n) {
  fingerprint::FingerprintMap m;
  for (int i = 0; i < n; ++i) {
    auto fp = std::make_shared<fingerprint::Fingerprint>();
    fp->DocID = DocName(i);
    fp->MinHash.resize(100);
    // Slot s holds s when s < 1 + i (shared by all documents up to that count),
    // else a value of the document alone: pair (i, j) agrees on 1 + min(i, j).
    for (int s = 0; s < 100; ++s) fp->MinHash[s] = s <= i ? uint64_t(s) : uint64_t(1000 * (i + 1) + s);
    m[fp->DocID] = fp;
  }
  return m;
}

TEST(PairPolicy, AllPairsCarryTheirMinHashShare) {
  auto fps = Fingerprints(3);
  fps["doc002"]->MinHash.pop_back();  // a length mismatch scores 0
  const auto all = allPairCandidates(fps);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].DocA, "doc000");
  EXPECT_EQ(all[0].DocB, "doc001");
  EXPECT_DOUBLE_EQ(all[0].PreScore, 0.01);
  EXPECT_EQ(all[2].DocA, "doc001");
  EXPECT_EQ(all[2].DocB, "doc002");
  EXPECT_EQ(all[2].PreScore, 0);

  Config c = DefaultConfig();  // policy "all"
  const auto picked = selectNgramCandidates({}, Fingerprints(3), 3, c);
  ASSERT_EQ(picked.size(), 3u);
  EXPECT_DOUBLE_EQ(picked[2].PreScore, 0.02);
}

TEST(PairPolicy, ManyDocumentsAndCaps) {
  const auto fps = Fingerprints(60);
  const std::vector<PairCandidate> screened{{"doc005", "doc007", 0.9}, {"doc001", "doc002", 0.5}};
  struct Case {
    std::string name, policy;
    int cap, docs;
    size_t want;
  };
  const std::vector<Case> cases{
      {"empty policy over 60 documents: the screened pairs", "", 0, 60, 2},
      {"empty policy over 50 documents: every pair", " ", 0, 50, 1770},
      {"explicit all without cap: the best 200", "all", 0, 60, 200},
      {"top with its own cap", "top", 30, 60, 30},
      {"screen", "screen", 0, 60, 2},
      {"unknown word acts as screen", "best", 0, 10, 2},
      {"cap above the count keeps all", "screen", 5, 60, 2},
  };
  for (const auto& c : cases) {
    Config cfg;
    cfg.PairPolicy = c.policy;
    cfg.MaxNgramPairs = c.cap;
    EXPECT_EQ(selectNgramCandidates(screened, fps, c.docs, cfg).size(), c.want) << c.name;
  }
  Config all;
  all.PairPolicy = "all";
  const auto best = selectNgramCandidates({}, fps, 60, all);
  // Pair (i, j) scores 1 + min(i, j): the best 200 are those with the largest
  // smaller index, ties broken by DocA, then DocB.
  ASSERT_EQ(best.size(), 200u);
  EXPECT_EQ(best[0].DocA, "doc058");
  EXPECT_EQ(best[0].DocB, "doc059");
  for (size_t i = 1; i < best.size(); ++i) {
    EXPECT_TRUE(best[i - 1].PreScore > best[i].PreScore ||
                (best[i - 1].PreScore == best[i].PreScore && best[i - 1].DocA <= best[i].DocA));
  }
  EXPECT_EQ(best[1].DocA, "doc057");
  EXPECT_EQ(best[1].DocB, "doc058");
  EXPECT_TRUE(selectNgramCandidates({}, fps, 60, Config()).empty());
}

TEST(PairPolicy, TopKeepsTheBest30Of45) {
  Config c;
  ApplyAnalysisMode(&c, "screening");
  const auto top = selectNgramCandidates({}, Fingerprints(10), 10, c);
  ASSERT_EQ(top.size(), 30u);
  std::set<std::pair<std::string, std::string>> kept;
  for (const auto& p : top) kept.emplace(p.DocA, p.DocB);
  // Pair (i, j) scores 1 + min(i, j): the 15 dropped include every pair of doc000.
  for (int j = 1; j < 10; ++j) EXPECT_FALSE(kept.count({"doc000", DocName(j)})) << j;
  EXPECT_TRUE(kept.count({"doc008", "doc009"}));
}

TEST(PairPolicy, MergeKeepsOnePairWithTheHigherScore) {
  const std::vector<PairCandidate> screened{{"B", "A", 0.7}, {"C", "D", 0.2}, {"C", "D", 0.3}};
  const std::vector<PairCandidate> all{{"A", "B", 0.6}, {"C", "D", 0.3}, {"A", "C", 0.1}, {"D", "C", 0.9}};
  const auto merged = mergeCandidates(screened, all);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].DocA, "B");  // the screened candidate, its order kept
  EXPECT_EQ(merged[0].DocB, "A");
  EXPECT_EQ(merged[0].PreScore, 0.7);
  EXPECT_EQ(merged[1].DocA, "D");  // the second list's higher score wins
  EXPECT_EQ(merged[1].PreScore, 0.9);
  EXPECT_EQ(merged[2].DocA, "A");
  EXPECT_EQ(merged[2].DocB, "C");
}

SegmentRecord Seg(std::string pair, std::string kind, double score, bool excluded = false) {
  SegmentRecord r;
  r.ID = pair + kind + std::to_string(score) + (excluded ? "x" : "");
  r.PairID = std::move(pair);
  r.MatchKind = std::move(kind);
  r.Score = score;
  r.ExcludedByTender = excluded;
  return r;
}

TEST(SegmentCap, KeepsTheBestScoredCopiesBeforeTenderText) {
  std::vector<SegmentRecord> records;
  for (int i = 0; i < 600; ++i) {
    records.push_back(Seg("p1", i % 2 ? "confirmed" : "table_row", i / 1000.0, i % 60 == 0));
  }
  for (int i = 0; i < 40; ++i) records.push_back(Seg("p1", "fingerprint", 0.3));
  for (int i = 0; i < 3; ++i) records.push_back(Seg("p1", "entity_review", 0.1));
  records.push_back(Seg("p2", "confirmed", 0.5));

  const auto kept = capSegmentsByPair(records, 500);
  int excluded = 0, others = 0, fingerprints = 0, reviews = 0, p2 = 0;
  double lowestKept = 1;
  for (const auto& r : kept) {
    if (r.PairID == "p2") ++p2;
    else if (r.MatchKind == "fingerprint") ++fingerprints;
    else if (r.MatchKind == "entity_review") ++reviews;
    else if (r.ExcludedByTender) ++excluded;
    else ++others, lowestKept = std::min(lowestKept, r.Score);
  }
  // 590 copies fill the cap of 500 before any of the 10 tender records.
  EXPECT_EQ(excluded, 0);
  EXPECT_EQ(others, 500);
  EXPECT_EQ(fingerprints, 40);
  EXPECT_EQ(reviews, 3);
  EXPECT_EQ(p2, 1);
  // The 90 lowest of the 590 copies are i = 1..91 without the excluded 60.
  EXPECT_DOUBLE_EQ(lowestKept, 0.092);
  // Order: capped confirmed and table rows, then entity reviews, then fingerprints.
  EXPECT_EQ(kept[kept.size() - 41].MatchKind, "entity_review");
  EXPECT_EQ(kept.back().MatchKind, "fingerprint");
  EXPECT_FALSE(kept.front().ExcludedByTender);
  EXPECT_DOUBLE_EQ(kept.front().Score, 0.599);
}

TEST(SegmentCap, TenderTextFillsOnlyTheRoomCopiesLeave) {
  struct Case {
    const char* name;
    int excluded, copies, cap;
    int wantCopies, wantExcluded;
  };
  const std::vector<Case> cases{
      {"many tender records cannot push the copies out", 7, 4, 5, 4, 1},
      {"copies alone over the cap", 3, 9, 5, 5, 0},
      {"room left for some tender records", 3, 4, 6, 4, 2},
  };
  for (const auto& c : cases) {
    std::vector<SegmentRecord> records;
    for (int i = 0; i < c.excluded; ++i) records.push_back(Seg("p", "confirmed", 0.95 - 0.01 * i, true));
    for (int i = 0; i < c.copies; ++i) records.push_back(Seg("p", "confirmed", 0.1 + 0.01 * i));
    const auto kept = capConfirmedSegmentsByPair(records, c.cap);
    int copies = 0, excluded = 0;
    for (const auto& r : kept) (r.ExcludedByTender ? excluded : copies)++;
    EXPECT_EQ(copies, c.wantCopies) << c.name;
    EXPECT_EQ(excluded, c.wantExcluded) << c.name;
    // Copies first, best scored first; tender records after them in their order.
    for (size_t i = 1; i < kept.size(); ++i) {
      if (kept[i].ExcludedByTender) continue;
      EXPECT_FALSE(kept[i - 1].ExcludedByTender) << c.name;
      EXPECT_GE(kept[i - 1].Score, kept[i].Score) << c.name;
    }
    if (excluded > 0) {
      EXPECT_DOUBLE_EQ(kept[static_cast<size_t>(copies)].Score, 0.95) << c.name;
    }
  }
}

TEST(SegmentCap, SmallGroupsAndNoCapStayAsTheyAre) {
  const std::vector<SegmentRecord> records{Seg("b", "confirmed", 0.1), Seg("a", "confirmed", 0.9),
                                           Seg("b", "confirmed", 0.8)};
  for (int cap : {0, -1, 2, 3}) {
    const auto kept = cap < 1 ? capSegmentsByPair(records, cap) : capConfirmedSegmentsByPair(records, cap);
    ASSERT_EQ(kept.size(), 3u) << cap;
    if (cap >= 2) {
      // Groups in order of their first record, each in its own order.
      EXPECT_EQ(kept[0].ID, records[0].ID);
      EXPECT_EQ(kept[1].ID, records[2].ID);
      EXPECT_EQ(kept[2].ID, records[1].ID);
    }
  }
  const auto one = capConfirmedSegmentsByPair(records, 1);
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0].Score, 0.8);
  EXPECT_EQ(one[1].Score, 0.9);
}

// The analysis caps each pair's records on its own and joins them: the kept
// records and their order must be what one cap over all pairs' records keeps.
TEST(SegmentCap, PairsCappedApartJoinAsOneCapOverAll) {
  auto pairRecords = [](const std::string& pair, int confirmed, int excludedEvery) {
    std::vector<SegmentRecord> r;
    for (int i = 0; i < confirmed; ++i)
      r.push_back(Seg(pair, i % 3 ? "confirmed" : "table_row", (i * 37 % 11) / 10.0,
                      excludedEvery > 0 && i % excludedEvery == 0));
    r.push_back(Seg(pair, "fingerprint", 0.4));
    r.push_back(Seg(pair, "entity_review", 0.2));
    r.push_back(Seg(pair, "confirmed", 0.7));
    r.push_back(Seg(pair, "fingerprint", 0.3));
    return r;
  };
  const std::vector<std::vector<SegmentRecord>> lists{pairRecords("p1", 9, 4), pairRecords("p2", 2, 0),
                                                      pairRecords("p3", 14, 3), {}};
  for (int cap : {-1, 0, 1, 5, 500}) {
    std::vector<SegmentRecord> all;
    std::vector<CappedSegments> apart;
    for (const auto& l : lists) {
      all.insert(all.end(), l.begin(), l.end());
      apart.push_back(capSegmentsByPairApart(l, cap));
    }
    std::vector<std::string> whole, joined;
    for (const auto& r : capSegmentsByPair(all, cap)) whole.push_back(r.ID);
    for (const auto& r : joinCappedSegments(std::move(apart))) joined.push_back(r.ID);
    EXPECT_EQ(joined, whole) << "cap " << cap;
  }
}

}  // namespace
}  // namespace tendra::compare

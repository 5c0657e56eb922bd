/*
 * Matches fixture documents through matchOnePair under both id orders and checks that the findings
 * agree. Describe writes a finding as one string seen from a chosen document, FindingsOf gathers a
 * result's strings into sorted lists, and BothWays runs a pair twice with the ids exchanged.
 * Because the strings name no side, two runs can be compared directly. Further tests turn a result
 * round twice and check the read order itself.
 */
#include "backend/domain/similarity/pair_sides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/match_pair.h"
#include "backend/domain/similarity/test_documents.h"

namespace tendra::similarity {
namespace {

// The options an analysis runs with by default.
MatchOptions JobOptions() {
  MatchOptions o;
  o.MinOverlapRunes = 8;
  o.NgramThreshold = 0.50;
  o.SegmentMatchThreshold = 0.25;
  o.EnableExactRunsPass = true;
  o.EnableTableRowMatch = true;
  return o;
}

// Takes a copy to sort, so the order of the members does not count. The comma after each number
// keeps {1, 12} ("1,12,") apart from {11, 2} ("2,11,").
std::string Sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  std::string s;
  for (int x : v) s += std::to_string(x) + ",";
  return s;
}

// One finding written from the side of document X, whichever side of the
// result X was: the indexes, texts, members and spans in X, Y order.
std::string Describe(const SegmentMatch& m, bool xIsB) {
  // Returns the values with X's first: for A = 3 and B = 7 it gives (3, 7), or (7, 3) when X is
  // side B.
  auto pick = [xIsB](const auto& a, const auto& b) { return xIsB ? std::make_pair(b, a) : std::make_pair(a, b); };
  const auto [ix, iy] = pick(m.SegAIndex, m.SegBIndex);
  const auto [tx, ty] = pick(m.TextA, m.TextB);
  const auto [mx, my] = pick(m.TableRowMembersA, m.TableRowMembersB);
  char score[32];
  // Nine decimals, so that a difference in the last bits of a double does not count as another
  // finding.
  std::snprintf(score, sizeof score, "%.9f", m.Score);
  // The bars around the tier matter: a test below searches for "|red|" and "|row" in this string.
  std::string s = std::to_string(ix) + "|" + std::to_string(iy) + "|" + m.EvidenceTier + "|" + score + "|" + tx +
                  "|" + ty + "|" + Sorted(mx) + "|" + Sorted(my) + "|" + (m.IsTableRowMatch ? "row" : "para") +
                  (m.IsExactLiteral ? "|exact" : "");
  // Reason codes are written in their stored order, so a change of order alone makes the findings
  // differ.
  if (m.Evidence)
    for (const std::string& code : m.Evidence->ReasonCodes) s += "|" + code;
  if (m.AnchorEvidence) {
    std::vector<std::string> spans;
    for (const DiffSpan& d : m.AnchorEvidence->DiffStruct()) {
      // Start and end travel together as one range: A 2-5 with B 8-11 reads "2-5/8-11", or
      // "8-11/2-5" when X is side B.
      const auto [sx, sy] = pick(std::make_pair(d.StartA, d.EndA), std::make_pair(d.StartB, d.EndB));
      spans.push_back(std::to_string(sx.first) + "-" + std::to_string(sx.second) + "/" + std::to_string(sy.first) +
                      "-" + std::to_string(sy.second));
    }
    // Mirroring leaves the spans in their former order, which follows the other side, so they are
    // sorted before being written.
    std::sort(spans.begin(), spans.end());
    for (const std::string& d : spans) s += "|" + d;
    s += "|max" + std::to_string(m.AnchorEvidence->MaxAnchor) + "|total" + std::to_string(m.AnchorEvidence->AnchorTotal);
  }
  return s;
}

// The lists are kept sorted by FindingsOf; OnlyIn relies on that, and so does the equality, which
// compares them element by element.
struct Findings {
  std::vector<std::string> segments;
  std::vector<std::string> hints;
  std::vector<std::string> tables;
  std::string score;
  bool operator==(const Findings&) const = default;
};

Findings FindingsOf(const PairResult& r, const std::string& x) {
  // An id that is not side B's is taken as side A, so x must be one of the result's two ids.
  const bool xIsB = r.Score.DocBID == x;
  Findings f;
  for (const SegmentMatch& m : r.Segments) f.segments.push_back(Describe(m, xIsB));
  for (const SegmentMatch& m : r.FingerprintHints) f.hints.push_back(Describe(m, xIsB));
  std::sort(f.segments.begin(), f.segments.end());
  // Sorting drops the rank order of the hints: which hints are found is compared, not how they
  // rank.
  std::sort(f.hints.begin(), f.hints.end());
  for (const TablePairEvidence& t : r.TablePairs) {
    const int ox = xIsB ? t.TableOrdB : t.TableOrdA, oy = xIsB ? t.TableOrdA : t.TableOrdB;
    f.tables.push_back(std::to_string(ox) + "/" + std::to_string(oy) + "|" + std::to_string(t.MatchedRows) + "|" +
                       t.Tier);
  }
  std::sort(f.tables.begin(), f.tables.end());
  char score[64];
  std::snprintf(score, sizeof score, "%.9f|%s", r.Score.EvidenceScore, r.Score.Flag.c_str());
  f.score = score;
  return f;
}

// Comparing with a named empty list makes a failure print the findings that one run lacks.
const std::vector<std::string> kNone;

// The findings of a (sorted) that b (sorted) lacks.
std::vector<std::string> OnlyIn(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> out;
  // Repeats count: if a holds a string twice and b once, one copy is left over.
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// The two bids matched once with the first as the smaller id and once with
// it as the larger one.
std::pair<Findings, Findings> BothWays(const std::string& x, const std::string& y) {
  const auto docX = testing::LoadFixture(x);
  const auto docY = testing::LoadFixture(y);
  // A fixture that does not load gives two empty Findings, which are equal; the callers therefore
  // also check that segments were found.
  if (!docX || !docY) return {};
  const MatchOptions o = JobOptions();
  auto run = [&](const std::string& idX, const std::string& idY) {
    // Only the ids change between runs; both use the same loaded documents and options.
    DocumentMap docs{{idX, docX}, {idY, docY}};
    const auto r = matchOnePair({}, {}, idX, idY, docs, nullptr, 0, o);
    EXPECT_TRUE(r.has_value());
    if (r) {
      EXPECT_LT(r->Result.Score.DocAID, r->Result.Score.DocBID) << "side A is the smaller id";
      for (const SegmentMatch& m : r->Result.Segments) {
        // Each index must fit the document its side names. Sides left unturned can show up here
        // when one document has more paragraphs than the other.
        EXPECT_LT(m.SegAIndex, static_cast<int>(docs.at(r->Result.Score.DocAID)->Paragraphs.size()));
        EXPECT_LT(m.SegBIndex, static_cast<int>(docs.at(r->Result.Score.DocBID)->Paragraphs.size()));
      }
    }
    // Described from idX, which stands for document x in both runs, whichever side it ended on.
    return r ? FindingsOf(r->Result, idX) : Findings{};
  };
  // In the second run x is "doc-2", so it becomes side B.
  return {run("doc-1", "doc-2"), run("doc-2", "doc-1")};
}

TEST(PairSideOrderTest, FindingsDoNotDependOnWhichBidIsSideA) {
  const char* cases[][2] = {
      {"bid_cert_north.docx", "bid_cert_south.docx"},
      {"bid_cert_north.pdf", "bid_cert_south.pdf"},
      {"bid_cert_north.docx", "bid_cert_south.pdf"},
      {"bid_road_original.docx", "bid_road_edited.pdf"},
  };
  for (const auto& c : cases) {
    const auto [first, second] = BothWays(c[0], c[1]);
    const std::string pair = std::string(c[0]) + " / " + c[1];
    EXPECT_FALSE(first.segments.empty()) << pair;
    // OnlyIn looks one way, so each list is checked in both directions; together they also show
    // which run had the extra finding.
    EXPECT_EQ(OnlyIn(first.segments, second.segments), kNone) << pair << ": as the smaller id only";
    EXPECT_EQ(OnlyIn(second.segments, first.segments), kNone) << pair << ": as the larger id only";
    EXPECT_EQ(OnlyIn(first.hints, second.hints), kNone) << pair;
    EXPECT_EQ(OnlyIn(second.hints, first.hints), kNone) << pair;
    EXPECT_EQ(first.tables, second.tables) << pair;
    EXPECT_EQ(first.score, second.score) << pair;
  }
}

TEST(PairSideOrderTest, CertificateTablesStillPairAndTheCopiedClausesStayRed) {
  const auto [f, unused] = BothWays("bid_cert_north.docx", "bid_cert_south.docx");
  int rows = 0, red = 0;
  for (const std::string& s : f.segments) {
    rows += s.find("|row") != std::string::npos;
    // Counts segments that both hold the clause in one of their texts and carry the red tier; a
    // segment counts once even if both texts hold it.
    red += s.find("本工程管网开挖采用分段流水作业") != std::string::npos && s.find("|red|") != std::string::npos;
  }
  EXPECT_GT(rows, 0) << "the look-alike certificate rows are still weak row evidence";
  EXPECT_EQ(red, 1) << "the copied construction clause";
}

TEST(PairSideOrderTest, MirroringTwiceGivesTheFindingBack) {
  const auto doc = testing::LoadFixture("bid_cert_north.docx");
  const auto other = testing::LoadFixture("bid_cert_south.docx");
  ASSERT_TRUE(doc && other);
  DocumentMap docs{{"a", doc}, {"b", other}};
  const auto r = matchOnePair({}, {}, "a", "b", docs, nullptr, 0, JobOptions());
  ASSERT_TRUE(r.has_value());
  PairResult twice = r->Result;
  MirrorPairResult(twice);
  // Checked after a single turn, since a mirror that did nothing would pass the comparison after
  // two.
  EXPECT_EQ(twice.Score.DocAID, "b");
  MirrorPairResult(twice);
  EXPECT_EQ(FindingsOf(twice, "a"), FindingsOf(r->Result, "a"));
  EXPECT_EQ(twice.Score.DocAID, "a");
}

TEST(PairSideOrderTest, ReadOrderFollowsContentThenId) {
  const auto north = testing::LoadFixture("bid_cert_north.docx");
  const auto south = testing::LoadFixture("bid_cert_south.docx");
  ASSERT_TRUE(north && south);
  // The documents change places while the ids stay, so the answer must turn round. This needs the
  // two digests to differ.
  EXPECT_NE(ReadSecondFirst(*north, "x", *south, "y"), ReadSecondFirst(*south, "x", *north, "y"))
      << "the content decides, not the ids";
  // Here the ids change places and the documents stay, so the answer must hold.
  EXPECT_EQ(ReadSecondFirst(*north, "x", *south, "y"), ReadSecondFirst(*north, "y", *south, "x"));
  EXPECT_FALSE(ReadSecondFirst(*north, "x", *north, "y")) << "equal content: the smaller id first";
  // Equal digests leave it to the ids: idB "x" is smaller than idA "y", so the second is read
  // first.
  EXPECT_TRUE(ReadSecondFirst(*north, "y", *north, "x"));
}

}  // namespace
}  // namespace tendra::similarity

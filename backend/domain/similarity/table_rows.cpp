/*
 * Matches whole table rows between two documents and turns the matches into table-level evidence.
 * Paragraphs become logical rows, and three greedy passes pair them: by similar cells or text,
 * then by an identical long cell, then by a shared anchor in the row text. A row that ships is
 * marked used and is closed to later passes, so pass order decides who gets a partner. Separate
 * functions then merge row matches with the paragraph matches, drop matches of lone cells, and sum
 * row matches per pair of tables.
 */
#include "backend/domain/similarity/table_rows.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "backend/base/utf8.h"
#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/compare_text.h"
#include "backend/domain/similarity/match_overlap.h"
#include "backend/domain/similarity/myers_runs.h"
#include "backend/domain/similarity/table_cell.h"

namespace tendra::similarity {
namespace {

constexpr double kCellRateAccept = 0.75;
// Just under 0.85, so that a ratio of exactly 0.85 is not lost to rounding: lengths 17 and 23 give
// 34 / 40 and pass.
constexpr double kLengthRatioFloor = 0.849999999;
constexpr double kNearExactCoverage = 0.85;
constexpr int kWorthyJoinedRunes = 20;
// Fixed score for the third pass, where the cell rate chooses the partner but says little about
// the match, which rests on the anchor.
constexpr double kReleaseScore = 0.5;
constexpr int kMaxGenericDigits = 3;
constexpr double kTablePairFloor = 0.5;
constexpr double kTablePairRed = 0.9;
constexpr double kTablePairOrange = 0.7;

const std::unordered_set<std::string_view>& GenericHeaderWords() {
  static const std::unordered_set<std::string_view> words{"序号", "名称", "数量", "单位", "备注", "内容",
                                                          "项目", "时间", "地点", "说明", "类型", "金额"};
  return words;
}
// Forces the word set to be built during static initialisation rather than on the first lookup.
[[maybe_unused]] const bool kWordsReady = (GenericHeaderWords(), true);

// True for one to three digits, ASCII or full-width, and nothing else: "12" and "１２" are short
// numbers, while "2024", "1.5" and an empty key are not. Such cells are mostly row numbers or
// counts and say little about where a row came from.
bool IsShortNumber(std::string_view key) {
  int digits = 0;
  bool ok = true;
  utf8::ForEachRune(key, [&](char32_t r, size_t, size_t) {
    if ((r >= U'0' && r <= U'9') || (r >= U'\uFF10' && r <= U'\uFF19')) {
      ++digits;
    } else {
      ok = false;
    }
  });
  return ok && digits >= 1 && digits <= kMaxGenericDigits;
}

bool IsGenericCell(std::string_view key) {
  return IsPersonCellStopWord(key) || IsGenericHeaderWord(key) || IsShortNumber(key);
}

int EffectiveN(int minN) { return minN < 1 ? kDefaultMinOverlapRunes : minN; }

// The evidence is built from the pair's index together with its fact, which is why RowAnchorFact
// carries both.
std::shared_ptr<AnchorEvidence> EvidenceOf(const RowAnchorFact& f) {
  return finishAnchorEvidenceFromFact(f.pair.ix, f.fact, false);
}

// Builds the match for a pair of rows, and is the one place here that sets IsTableRowMatch, the
// flag the merge, drop and aggregate functions rely on.
std::optional<SegmentMatch> Ship(std::shared_ptr<AnchorEvidence> ev, double score, const logicalTableRow& a,
                                 const logicalTableRow& b) {
  // Without evidence or a tier there is no match; the collector then leaves both rows unused, so a
  // later pass may still pair them.
  if (!ev || ev->Tier.empty()) return std::nullopt;
  SegmentMatch m;
  m.SegAIndex = a.LeaderIndex;
  m.SegBIndex = b.LeaderIndex;
  m.Score = m.NgramScore = std::min(score, 1.0);
  m.TextA = a.JoinedText;
  m.TextB = b.JoinedText;
  // The tier is copied before ev is moved from on the next line.
  m.EvidenceTier = ev->Tier;
  m.AnchorEvidence = std::move(ev);
  m.TableRowMembersA = a.MemberIndexes;
  m.TableRowMembersB = b.MemberIndexes;
  m.IsTableRowMatch = true;
  m.IsDualEvidence = true;
  return m;
}

using ScoreFn = std::function<RowScore(const logicalTableRow&)>;

struct Partner {
  int pos = -1;
  double score = 0;
};

// Scans the unused rows of B for the highest accepted score. pos stays -1 when no candidate is
// accepted, and callers must test it before using it as an index.
Result<Partner> pickBestRowPartner(const CancelToken& ctx, std::string_view stage, const logicalTableRow& a,
                                   const std::vector<logicalTableRow>& rowsB, const ScoreFn& score,
                                   const std::vector<bool>& usedB) {
  Partner best;
  for (size_t j = 0; j < rowsB.size(); ++j) {
    if (Status st = tableStage(ctx, stage); !st) return std::unexpected(st.error());
    if (usedB[j]) continue;
    const RowScore s = score(rowsB[j]);
    if (!s.accepted) continue;
    // Equal scores are common, since identical rows all score 1.0, so ties go to rowAlignPrefer,
    // which favours the row at the nearest position. Testing best.pos first also keeps -1 from
    // being used as an index.
    if (best.pos < 0 || s.score > best.score ||
        (s.score == best.score && rowAlignPrefer(a, rowsB[j], rowsB[static_cast<size_t>(best.pos)]))) {
      best = {static_cast<int>(j), s.score};
    }
  }
  return best;
}

}  // namespace

// The stage name labels the checkpoint for the reader; the result depends on the token alone.
Status tableStage(const CancelToken& ctx, std::string_view /*stage*/) { return CheckCancelled(ctx); }

bool IsGenericHeaderWord(std::string_view word) { return GenericHeaderWords().contains(word); }

Result<std::vector<logicalTableRow>> logicalRowsFromTableRowViewsContext(
    const CancelToken& ctx, const std::vector<normalize::TableRowView>& views) {
  std::vector<logicalTableRow> rows;
  for (const normalize::TableRowView& v : views) {
    for (const normalize::TableRowViewRow& r : v.Rows) {
      // A row needs a leader paragraph, because matches are keyed by it. A row of one cell is no
      // evidence of a shared row structure and is kept only as a title candidate.
      if (r.LeaderSegIndex < 0 || (r.Cells.size() < 2 && !r.TitleRowCandidate)) continue;
      if (Status st = tableStage(ctx, "prep_row"); !st) return std::unexpected(st.error());
      logicalTableRow row;
      row.TableOrd = v.TableOrd;
      row.Row = r.Row;
      row.LeaderIndex = r.LeaderSegIndex;
      for (const normalize::TableViewCell& c : r.Cells) row.CellKeys.push_back(c.CleanKey);
      row.JoinedText = r.CombinedText;
      // Cleaned once here, because scoring asks for this text again for each candidate pair.
      row.cleanJoined = CompareClean(row.JoinedText);
      row.MemberIndexes = r.MemberSegIndexes;
      // A title candidate with several cells is treated as an ordinary row and must pass the cell
      // rules.
      row.TitleRow = r.TitleRowCandidate && r.Cells.size() == 1;
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

Result<std::vector<logicalTableRow>> groupLogicalTableRowsContext(const CancelToken& ctx,
                                                                  const std::vector<normalize::Paragraph>& paragraphs) {
  return logicalRowsFromTableRowViewsContext(ctx, normalize::DeriveTableRowViews(paragraphs));
}

// An empty cached value can mean either that the row was built without it or that cleaning left
// nothing, so the text is cleaned again in both cases.
std::string rowCleanJoined(const logicalTableRow& row) {
  if (!row.cleanJoined.empty()) return row.cleanJoined;
  if (!row.JoinedText.empty()) return CompareClean(row.JoinedText);
  return {};
}

// Keeps header and filler rows out of the first and third passes. With minN 8, the cells "1",
// "张三", "工程师" pass because "张三" looks like a name, while "序号", "姓名", "备注" fail because all are
// generic. A title row is judged by length alone.
bool rowIsMatchWorthy(int minN, const logicalTableRow& row) {
  minN = EffectiveN(minN);
  if (row.TitleRow) return NonSpaceRuneCount(CompareClean(row.JoinedText)) >= minN;
  int nonEmpty = 0;
  bool allGeneric = true;
  bool strong = false;
  for (const std::string& key : row.CellKeys) {
    if (key.empty()) continue;
    // Generic cells count towards the two filled cells a row needs, but not towards its strength.
    ++nonEmpty;
    if (IsGenericCell(key)) continue;
    allGeneric = false;
    if (LooksLikePersonNameCell(key) || NonSpaceRuneCount(key) >= minN) strong = true;
  }
  if (nonEmpty < 2 || allGeneric) return false;
  // Without one strong cell, the row must have at least 20 non-space runes in total.
  return strong || NonSpaceRuneCount(CompareClean(row.JoinedText)) >= kWorthyJoinedRunes;
}

// Compares cells by position, so an inserted column shifts what follows and lowers the rate. Blank
// cells never count as the same but stay in the divisor, and dividing by the larger row makes
// extra cells cost: three equal cells against a row of four give 0.75.
double rowCellMatchRate(const logicalTableRow& a, const logicalTableRow& b) {
  const size_t larger = std::max(a.CellKeys.size(), b.CellKeys.size());
  if (larger == 0) return 0;
  const size_t smaller = std::min(a.CellKeys.size(), b.CellKeys.size());
  int same = 0;
  for (size_t i = 0; i < smaller; ++i) {
    if (!a.CellKeys[i].empty() && a.CellKeys[i] == b.CellKeys[i]) ++same;
  }
  return static_cast<double>(same) / static_cast<double>(larger);
}

// Tries the cells first and falls back to the joined text, which can still match rows whose
// content is split into different columns. The result is not accepted unless one of the two
// reaches its threshold.
RowScore rowSimilarityScore(const logicalTableRow& a, const logicalTableRow& b) {
  const double rate = rowCellMatchRate(a, b);
  if (rate >= kCellRateAccept) {
    // Equal rows can have a rate below 1 because of blanks: four cells with the same one blank
    // give 0.75, yet score 1.0 here.
    const bool full = !a.CellKeys.empty() && a.CellKeys == b.CellKeys;
    return {true, full ? 1.0 : rate};
  }
  const std::string ca = rowCleanJoined(a);
  const std::string cb = rowCleanJoined(b);
  // Two rows with no text left would compare equal below, so they are refused first.
  if (ca.empty() || cb.empty()) return {};
  if (ca == cb) return {true, 1.0};
  const std::u32string ra = utf8::ToRunesDropInvalid(ca);
  const std::u32string rb = utf8::ToRunesDropInvalid(cb);
  const size_t nA = ra.size();
  const size_t nB = rb.size();
  // Dropping invalid bytes can empty a text that was not empty before; this also keeps the divisor
  // below from being zero.
  if (nA == 0 || nB == 0) return {};
  // A cheap length check that spares the alignment for rows of clearly different size: 10 and 20
  // runes give 20 / 30, about 0.67, and stop here.
  if (2.0 * static_cast<double>(std::min(nA, nB)) / static_cast<double>(nA + nB) < kLengthRatioFloor) return {};
  const double cov = nearExactCoverageAndDiff(ra, rb).Coverage;
  if (cov >= kNearExactCoverage) return {true, std::min(cov, 1.0)};
  return {};
}

// Counts cells equal at the same position with at least minN non-space runes. minN is used as
// given, with no default for values below 1, so the caller passes the effective minimum.
int countIdenticalCellsGeN(int minN, const logicalTableRow& a, const logicalTableRow& b) {
  const size_t smaller = std::min(a.CellKeys.size(), b.CellKeys.size());
  int n = 0;
  for (size_t i = 0; i < smaller; ++i) {
    const std::string& k = a.CellKeys[i];
    // The stop-word test matters only for a small minN, as the longest stop word has four runes.
    if (k.empty() || k != b.CellKeys[i] || NonSpaceRuneCount(k) < minN || IsPersonCellStopWord(k)) continue;
    ++n;
  }
  return n;
}

// Tells whether the texts share a run of n consecutive runes, by storing each window of a and
// looking up those of b. With n of 3, "abcde" and "xbcdy" share "bcd".
bool hasSharedRuneWindow(std::string_view a, std::string_view b, int n) {
  if (n < 1) return true;
  const std::u32string ra = utf8::ToRunes(a);
  const std::u32string rb = utf8::ToRunes(b);
  const size_t w = static_cast<size_t>(n);
  if (ra.size() < w || rb.size() < w) return false;
  // The set holds views into ra, not copies, so ra must stay alive and unchanged while it is in
  // use.
  std::unordered_set<std::u32string_view> windows;
  const std::u32string_view va(ra);
  for (size_t i = 0; i + w <= va.size(); ++i) windows.insert(va.substr(i, w));
  const std::u32string_view vb(rb);
  for (size_t i = 0; i + w <= vb.size(); ++i) {
    if (windows.contains(vb.substr(i, w))) return true;
  }
  return false;
}

// Whether b is a better partner for a than c when their scores are equal. Distance in row number
// counts before the table: for row 5, row 6 of another table beats row 3 of the same table. A
// complete tie returns false, so the candidate found first stays.
bool rowAlignPrefer(const logicalTableRow& a, const logicalTableRow& b, const logicalTableRow& c) {
  const int db = std::abs(a.Row - b.Row);
  const int dc = std::abs(a.Row - c.Row);
  if (db != dc) return db < dc;
  const bool sb = b.TableOrd == a.TableOrd;
  const bool sc = c.TableOrd == a.TableOrd;
  if (sb != sc) return sb;
  if (b.Row != c.Row) return b.Row < c.Row;
  return b.LeaderIndex < c.LeaderIndex;
}

std::optional<RowAnchorFact> rowMainAnchorFact(int minN, const logicalTableRow& a, const logicalTableRow& b) {
  RowAnchorFact out{buildIndexedCleanPair(minN, rowCleanJoined(a), rowCleanJoined(b), true, true, false), {}};
  std::optional<pairMainAnchorFact> fact = computePairMainAnchorFactFromParas(out.pair.ix, out.pair.a, out.pair.b);
  if (!fact) return std::nullopt;
  out.fact = std::move(*fact);
  return out;
}

// The test for the third pass, cheapest checks first: both texts must have n runes and share a
// window of n before the anchor is computed. The anchor must then be exact or reach n itself.
std::optional<RowAnchorFact> rowAnchorReleaseFact(int minN, const logicalTableRow& a, const logicalTableRow& b) {
  const int n = EffectiveN(minN);
  const std::string ca = rowCleanJoined(a);
  const std::string cb = rowCleanJoined(b);
  if (utf8::RuneCount(ca) < static_cast<size_t>(n) || utf8::RuneCount(cb) < static_cast<size_t>(n)) {
    return std::nullopt;
  }
  if (!hasSharedRuneWindow(ca, cb, n)) return std::nullopt;
  // minN goes on unchanged here, while the checks in this function use the effective n.
  std::optional<RowAnchorFact> f = rowMainAnchorFact(minN, a, b);
  if (!f || !(f->fact.exact || f->fact.maxEff >= n)) return std::nullopt;
  return f;
}

std::optional<SegmentMatch> tableRowMatchFromMainChain(int minN, double score, const logicalTableRow& a,
                                                       const logicalTableRow& b) {
  std::optional<RowAnchorFact> f = rowMainAnchorFact(minN, a, b);
  if (!f) return std::nullopt;
  return Ship(EvidenceOf(*f), score, a, b);
}

// Reuses the fact found during candidate selection, so the anchor of the chosen pair is not
// computed a second time.
std::optional<SegmentMatch> tableRowMatchFromFact(const RowAnchorFact& fact, double score, const logicalTableRow& a,
                                                  const logicalTableRow& b) {
  return Ship(EvidenceOf(fact), score, a, b);
}

// Runs the three passes from strongest to weakest and returns matches in the order they shipped,
// which is by pass and not by row. Each row of A or B appears in at most one match. Cancellation
// at a checkpoint returns the error and discards the matches found so far.
Result<std::vector<SegmentMatch>> CollectTableRowChannelMatchesContext(const CancelToken& ctx, int minN,
                                                                       const std::vector<normalize::Paragraph>& a,
                                                                       const std::vector<normalize::Paragraph>& b) {
// The return leaves the function the macro is expanded in, so it suits the main body and its
// loops; shipScored and the candidate scan write the check out themselves.
#define TENDRA_STAGE(name)                                                  \
  do {                                                                      \
    if (Status st_ = tableStage(ctx, name); !st_) return std::unexpected(st_.error()); \
  } while (0)
  TENDRA_STAGE("entry");
  TENDRA_STAGE("prep_before");
  auto rowsA = groupLogicalTableRowsContext(ctx, a);
  if (!rowsA) return std::unexpected(rowsA.error());
  TENDRA_STAGE("prep_after_a");
  auto rowsB = groupLogicalTableRowsContext(ctx, b);
  if (!rowsB) return std::unexpected(rowsB.error());
  TENDRA_STAGE("prep_after");
  std::vector<SegmentMatch> out;
  if (rowsA->empty() || rowsB->empty()) return out;
  const std::vector<logicalTableRow>& A = *rowsA;
  const std::vector<logicalTableRow>& B = *rowsB;
  std::vector<bool> usedA(A.size(), false);
  std::vector<bool> usedB(B.size(), false);
  // Worked out once, as the first and third passes ask it again for each row of A.
  std::vector<bool> worthyB(B.size());
  for (size_t j = 0; j < B.size(); ++j) worthyB[j] = rowIsMatchWorthy(minN, B[j]);

  // Marks the two rows used only if a match was built. When it was not, the pass moves on to the
  // next row of A without trying the second-best partner, and both rows stay open.
  auto shipScored = [&](size_t i, const Partner& p, const char* before, const char* after) -> Status {
    if (Status st = tableStage(ctx, before); !st) return st;
    std::optional<SegmentMatch> m = tableRowMatchFromMainChain(minN, p.score, A[i], B[static_cast<size_t>(p.pos)]);
    if (Status st = tableStage(ctx, after); !st) return st;
    if (m) {
      usedA[i] = true;
      usedB[static_cast<size_t>(p.pos)] = true;
      out.push_back(std::move(*m));
    }
    return Ok();
  };

  TENDRA_STAGE("pass1_begin");
  for (size_t i = 0; i < A.size(); ++i) {
    TENDRA_STAGE("pass1_row");
    if (usedA[i] || !rowIsMatchWorthy(minN, A[i])) continue;
    auto p = pickBestRowPartner(ctx, "pass1_cand", A[i], B,
                                [&](const logicalTableRow& rb) -> RowScore {
                                  // The row's position is recovered from its address, so rb must
                                  // refer to an element of B itself; passing a copy to the scorer
                                  // would break this.
                                  if (!worthyB[static_cast<size_t>(&rb - B.data())]) return {};
                                  return rowSimilarityScore(A[i], rb);
                                },
                                usedB);
    if (!p) return std::unexpected(p.error());
    if (p->pos < 0) continue;
    if (Status st = shipScored(i, *p, "pass1_ship_before", "pass1_ship_after"); !st) return std::unexpected(st.error());
  }

  const int n = EffectiveN(minN);
  TENDRA_STAGE("pass2_begin");
  for (size_t i = 0; i < A.size(); ++i) {
    TENDRA_STAGE("pass2_row");
    // Worthiness is not asked here: one long identical cell is enough, even in a row whose other
    // cells are blank.
    if (usedA[i] || A[i].MemberIndexes.empty()) continue;
    auto p = pickBestRowPartner(ctx, "pass2_cand", A[i], B,
                                [&](const logicalTableRow& rb) -> RowScore {
                                  if (countIdenticalCellsGeN(n, A[i], rb) <= 0) return {};
                                  // Such a pair can score low: one shared long cell among four
                                  // columns ships with 0.25.
                                  return {true, rowCellMatchRate(A[i], rb)};
                                },
                                usedB);
    if (!p) return std::unexpected(p.error());
    if (p->pos < 0) continue;
    if (Status st = shipScored(i, *p, "pass2_ship_before", "pass2_ship_after"); !st) return std::unexpected(st.error());
  }

  TENDRA_STAGE("pass3_begin");
  for (size_t i = 0; i < A.size(); ++i) {
    TENDRA_STAGE("pass3_row");
    // Worthiness is required again, on both sides, because this pass accepts rows that need not
    // have any cell in common.
    if (usedA[i] || !rowIsMatchWorthy(minN, A[i])) continue;
    int best = -1;
    double bestRate = 0;
    std::optional<RowAnchorFact> bestFact;
    for (size_t j = 0; j < B.size(); ++j) {
      TENDRA_STAGE("pass3_cand");
      if (usedB[j] || !worthyB[j]) continue;
      std::optional<RowAnchorFact> f = rowAnchorReleaseFact(minN, A[i], B[j]);
      if (!f) continue;
      const double rate = rowCellMatchRate(A[i], B[j]);
      if (best < 0 || rate > bestRate ||
          (rate == bestRate && rowAlignPrefer(A[i], B[j], B[static_cast<size_t>(best)]))) {
        best = static_cast<int>(j);
        bestRate = rate;
        // Kept with the best candidate because shipping needs the fact; f is not used again in
        // this round.
        bestFact = std::move(f);
      }
    }
    if (best < 0) continue;
    TENDRA_STAGE("pass3_ship_before");
    std::optional<SegmentMatch> m = tableRowMatchFromFact(*bestFact, kReleaseScore, A[i], B[static_cast<size_t>(best)]);
    TENDRA_STAGE("pass3_ship_after");
    if (m) {
      usedA[i] = true;
      usedB[static_cast<size_t>(best)] = true;
      out.push_back(std::move(*m));
    }
  }

  TENDRA_STAGE("attach_begin");
  // Runs once over the finished list, so matches from all three passes get their differences the
  // same way.
  if (Status st = attachTableDiffStructContext(ctx, out); !st) return std::unexpected(st.error());
  TENDRA_STAGE("attach_after");
  TENDRA_STAGE("return");
#undef TENDRA_STAGE
  return out;
}

// Joins both lists with the row matches taking precedence, paragraph matches first and in their
// old order.
std::vector<SegmentMatch> MergeWithTableRowMatches(const std::vector<SegmentMatch>& main,
                                                   const std::vector<SegmentMatch>& tableRows) {
  if (tableRows.empty()) return main;
  std::set<int> ma;
  std::set<int> mb;
  std::set<std::pair<int, int>> pairs;
  std::set<int> leadersA;
  for (const SegmentMatch& t : tableRows) {
    // Members are pooled over all row matches, so a paragraph match from a member of one row to a
    // member of another is dropped too, not only one inside a single matched row.
    ma.insert(t.TableRowMembersA.begin(), t.TableRowMembersA.end());
    mb.insert(t.TableRowMembersB.begin(), t.TableRowMembersB.end());
    pairs.emplace(t.SegAIndex, t.SegBIndex);
    leadersA.insert(t.SegAIndex);
  }
  std::vector<SegmentMatch> merged;
  for (const SegmentMatch& m : main) {
    // The pair test also covers a match between the two leaders when they are missing from the
    // member lists.
    if ((ma.contains(m.SegAIndex) && mb.contains(m.SegBIndex)) || pairs.contains({m.SegAIndex, m.SegBIndex})) continue;
    merged.push_back(m);
  }
  merged.insert(merged.end(), tableRows.begin(), tableRows.end());
  std::vector<SegmentMatch> out;
  for (SegmentMatch& m : merged) {
    // A leader in A that has a row match loses its paragraph matches even where the B side lies
    // outside any matched row. Leaders in B are not tested this way.
    if (!m.IsTableRowMatch && leadersA.contains(m.SegAIndex)) continue;
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<SegmentMatch> dropIndependentTableCellMatches(const std::vector<SegmentMatch>& matches,
                                                          const std::vector<normalize::Paragraph>& a,
                                                          const std::vector<normalize::Paragraph>& b) {
  // Returning early avoids working out cell facts for both documents when there is nothing to
  // filter.
  if (matches.empty()) return matches;
  return dropIndependentTableCellMatches(matches, TableCellFacts(a), TableCellFacts(b));
}

std::vector<SegmentMatch> dropIndependentTableCellMatches(const std::vector<SegmentMatch>& matches,
                                                          const TableCellFacts& cellsA, const TableCellFacts& cellsB) {
  std::vector<SegmentMatch> out;
  for (const SegmentMatch& m : matches) {
    // A cell on either side is enough to drop the match. An Index that is not in the list answers
    // -1 and counts as no cell, so its match stays.
    if (!m.IsTableRowMatch && (cellsA.Of(m.SegAIndex) == 1 || cellsB.Of(m.SegBIndex) == 1)) continue;
    out.push_back(m);
  }
  return out;
}

// Adds the differing spans to matches that have none. Existing spans are kept, so a second run
// does not replace them.
Status attachTableDiffStructContext(const CancelToken& ctx, std::vector<SegmentMatch>& matches) {
  for (SegmentMatch& m : matches) {
    if (Status st = tableStage(ctx, "attach_diff_before"); !st) return st;
    const bool skip = (m.AnchorEvidence && !m.AnchorEvidence->DiffStruct().empty()) || m.TextA.empty() ||
                      m.TextB.empty() || m.TextA == m.TextB;
    if (!skip) {
      const std::string ca = CompareClean(m.TextA);
      const std::string cb = CompareClean(m.TextB);
      // Texts that differ only in what cleaning removes have no difference worth showing.
      if (ca != cb) {
        std::vector<DiffSpan> spans = DiffSpansForShortTexts(ca, cb);
        if (!spans.empty()) {
          if (!m.AnchorEvidence) m.AnchorEvidence = std::make_shared<AnchorEvidence>();
          // The evidence is held by shared pointer, so copies of this match that share it see the
          // spans as well.
          m.AnchorEvidence->SetDiffStruct(std::move(spans));
        }
      }
    }
    if (Status st = tableStage(ctx, "attach_diff_after"); !st) return st;
  }
  return Ok();
}

// Sums the row matches per pair of tables and reports the pairs where they cover at least half of
// the larger table. Each table appears in at most one reported pair.
std::vector<TablePairEvidence> AggregateTablePairEvidence(const std::vector<normalize::Paragraph>& a,
                                                          const std::vector<normalize::Paragraph>& b,
                                                          const std::vector<SegmentMatch>& matches) {
  const CancelToken background;
  auto rowsA = groupLogicalTableRowsContext(background, a);
  auto rowsB = groupLogicalTableRowsContext(background, b);
  // A grouping error is not passed on: it gives the same empty result as documents without table
  // rows.
  if (!rowsA || !rowsB || rowsA->empty() || rowsB->empty() || matches.empty()) return {};
  struct Side {
    std::map<int, int> tableOfLeader;
    std::map<int, int> rows;
    std::map<int, int64_t> chars;
  };
  auto side = [](const std::vector<logicalTableRow>& rows) {
    Side s;
    for (const logicalTableRow& r : rows) {
      s.tableOfLeader[r.LeaderIndex] = r.TableOrd;
      ++s.rows[r.TableOrd];
      // Counted on cleaned text, as the matched rows are below, so that both sides of the coverage
      // fraction use the same measure.
      s.chars[r.TableOrd] += static_cast<int64_t>(utf8::RuneCount(CompareClean(r.JoinedText)));
    }
    return s;
  };
  const Side sa = side(*rowsA);
  const Side sb = side(*rowsB);
  struct bucket {
    int64_t chars = 0;
    int rows = 0;
    int sampleA = 0;
    int sampleB = 0;
  };
  std::map<std::pair<int, int>, bucket> buckets;
  for (const SegmentMatch& m : matches) {
    if (!m.IsTableRowMatch) continue;
    auto ta = sa.tableOfLeader.find(m.SegAIndex);
    auto tb = sb.tableOfLeader.find(m.SegBIndex);
    // A match is counted only if both its leaders are leaders of rows in the paragraphs given
    // here.
    if (ta == sa.tableOfLeader.end() || tb == sb.tableOfLeader.end()) continue;
    auto [it, fresh] = buckets.try_emplace({ta->second, tb->second});
    // The first match of a pair of tables supplies the sample location, so the order of matches
    // decides which one is shown.
    if (fresh) {
      it->second.sampleA = m.SegAIndex;
      it->second.sampleB = m.SegBIndex;
    }
    it->second.chars += static_cast<int64_t>(
        std::max(utf8::RuneCount(CompareClean(m.TextA)), utf8::RuneCount(CompareClean(m.TextB))));
    ++it->second.rows;
  }
  std::vector<TablePairEvidence> all;
  for (const auto& [key, bk] : buckets) {
    // Both lookups succeed because a table number enters tableOfLeader and chars in the same step.
    // Taking the larger table keeps a small one from looking fully covered inside a big one.
    const int64_t denom = std::max(sa.chars.at(key.first), sb.chars.at(key.second));
    if (denom <= 0 || bk.rows == 0) continue;
    // The cap is needed because each match adds the longer of its two rows. If rows of 10 and 20
    // runes match rows of 20 and 10, the sum is 40 against tables of 30.
    const double cov = std::min(1.0, static_cast<double>(bk.chars) / static_cast<double>(denom));
    if (cov < kTablePairFloor) continue;
    TablePairEvidence e;
    e.TableOrdA = key.first;
    e.TableOrdB = key.second;
    e.MatchedRows = bk.rows;
    e.RowsA = sa.rows.at(key.first);
    e.RowsB = sb.rows.at(key.second);
    e.Coverage = cov;
    // A coverage of 0.84 gives the orange tier, exactly 0.9 the red one, and 0.5 up to below 0.7
    // the blue one.
    e.Tier = cov >= kTablePairRed ? kTierRed : cov >= kTablePairOrange ? kTierOrange : kTierBlue;
    e.SampleSegA = bk.sampleA;
    e.SampleSegB = bk.sampleB;
    all.push_back(std::move(e));
  }
  // Best coverage first, because the selection below is greedy; the table numbers settle ties, so
  // the result does not depend on match order.
  std::stable_sort(all.begin(), all.end(), [](const TablePairEvidence& x, const TablePairEvidence& y) {
    if (x.Coverage != y.Coverage) return x.Coverage > y.Coverage;
    if (x.TableOrdA != y.TableOrdA) return x.TableOrdA < y.TableOrdA;
    return x.TableOrdB < y.TableOrdB;
  });
  std::set<int> keptA;
  std::set<int> keptB;
  std::vector<TablePairEvidence> kept;
  for (TablePairEvidence& e : all) {
    // Only kept pairs block others. With coverages A1-B1 0.95, A1-B2 0.8 and A2-B2 0.6, the second
    // is dropped and the third is kept, as B2 is still free.
    if (keptA.contains(e.TableOrdA) || keptB.contains(e.TableOrdB)) continue;
    keptA.insert(e.TableOrdA);
    keptB.insert(e.TableOrdB);
    kept.push_back(std::move(e));
  }
  // Selection is over, so the pairs are put back into table order for the caller.
  std::sort(kept.begin(), kept.end(), [](const TablePairEvidence& x, const TablePairEvidence& y) {
    if (x.TableOrdA != y.TableOrdA) return x.TableOrdA < y.TableOrdA;
    return x.TableOrdB < y.TableOrdB;
  });
  return kept;
}

}  // namespace tendra::similarity

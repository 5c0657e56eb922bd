/*
 * Turns paragraph indexes, clean ranges and exact runs into spans on paragraphs, and works out
 * which table row a match falls in. Table keys are read from the paragraphs once into a
 * row-to-columns index, and row views are indexed by leader, member and cleaned text; later
 * lookups go through these indexes instead of parsing again. Spans are first built with
 * paragraph-local offsets, and attachSpanGlobal then derives global offsets from them, so it has
 * to run after the local offsets are set. Row keys and text keys go through one helper each, for
 * building and for lookup, which is what makes them comparable.
 */
#include "backend/app/workspace/workspace_spans.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/parse/text_checks.h"

namespace tendra::app {

namespace {

// One integer as a scanf-style %d reads it: leading blanks, an optional sign,
// decimal digits; false when no digit follows or the value does not fit an int.
bool scanInt(std::string_view& s, int& out) {
  // Works on a local position, so s and out stay unchanged on each failing path.
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const size_t digits = i;
  int64_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i] - '0');
    // The bound is one above the int maximum so that the digits of -2147483648 still pass; the
    // sign is applied later. Stopping here also keeps v from overflowing on long digit strings.
    if (v > static_cast<int64_t>(std::numeric_limits<int>::max()) + 1) return false;
    ++i;
  }
  if (i == digits) return false;
  if (negative) v = -v;
  // Rejects +2147483648, which the loop lets through for the sake of the negative case.
  if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return false;
  out = static_cast<int>(v);
  s.remove_prefix(i);
  return true;
}

// Consumes lit from the front of s, or leaves s as it was when lit is not there.
bool scanLiteral(std::string_view& s, std::string_view lit) {
  if (!s.starts_with(lit)) return false;
  s.remove_prefix(lit.size());
  return true;
}

// How many of the numbers of the literal/number pattern were read.
int scanPath(std::string_view s, const std::vector<std::string_view>& literals, int* nums) {
  // nums needs room for one number per literal. Entries from the returned count onward are not
  // written by this call.
  int n = 0;
  for (auto lit : literals) {
    if (!scanLiteral(s, lit) || !scanInt(s, nums[n])) return n;
    ++n;
  }
  return n;
}

// Shared by buildRowColIndex and tableRowKeyFor: table 0, row 1 gives "t/0/r/1". A change here
// applies to stored and looked-up keys alike.
std::string rowKey(int table, int row) { return "t/" + std::to_string(table) + "/r/" + std::to_string(row); }

// Texts are compared in this form when rows are listed and when a match is resolved, so both sides
// must pass through it.
std::string cleanForm(std::string_view text) { return normalize::CleanPlainTextForCompareWithMap(text).text; }

const normalize::TableRowViewRow* lookup(const std::unordered_map<int, const normalize::TableRowViewRow*>& m,
                                         int key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : it->second;
}

bool hasMember(const normalize::TableRowViewRow& row, int index) {
  return std::find(row.MemberSegIndexes.begin(), row.MemberSegIndexes.end(), index) != row.MemberSegIndexes.end();
}

// Cuts by runes, not bytes: runes 1..3 of a text of three 3-byte characters are bytes 3..9. A
// range that is empty, starts below zero or ends past the text gives "" and is not clipped.
std::string runeSlice(std::string_view text, int start, int end) {
  // Must come before the casts to size_t, where a negative offset would turn into a huge one.
  if (start < 0 || start >= end) return "";
  const size_t n = utf8::RuneCount(text);
  if (static_cast<size_t>(end) > n) return "";
  const size_t b0 = utf8::ByteOffsetOfRune(text, static_cast<size_t>(start));
  const size_t b1 = utf8::ByteOffsetOfRune(text, static_cast<size_t>(end));
  return std::string(text.substr(b0, b1 - b0));
}

// One run on one side: located through the paragraph, else at the run's own offsets.
std::optional<MatchSpanDTO> placeRun(std::string_view displayText, int start, int end,
                                     const anchor::OffsetIndex* index, const normalize::Paragraph& p) {
  const std::string runText = runeSlice(displayText, start, end);
  if (runText.empty()) return std::nullopt;
  const anchor::LocalSpan located = anchor::BuildMatchSpan(runText, index, p);
  MatchSpanDTO s;
  // An empty located span means the text was not found through the index. The fallback keeps the
  // run's own offsets and leaves the clean offsets at their defaults.
  if (located.LocalStart < located.LocalEnd) {
    s = spanFromLocal(located);
  } else {
    s.ParseBlockID = p.BlockID;
    s.LocalStart = start;
    s.LocalEnd = end;
  }
  s.SegIndex = p.Index;
  return s;
}

}  // namespace

// The returned reference stays valid while the cache lives, since an unordered_map does not move
// its elements when it grows and no entry is erased.
const std::string& StripCache::Strip(const std::string& text) {
  auto it = stripped_.find(text);
  if (it == stripped_.end()) it = stripped_.emplace(text, parse::StripLegacyMarkup(text)).first;
  return it->second;
}

std::optional<TablePath> parseTablePathKey(std::string_view key) {
  key = text::TrimSpace(key);
  if (!key.starts_with("t/")) return std::nullopt;
  int nums[4] = {0, 0, 0, 0};
  // The long form is tried first because the short form ignores trailing text: it would accept
  // "t/2/r/3/c/4/p/5" and lose the 5. With "/p/x" this scan reads three numbers, and the short
  // form then takes over with Para 0.
  if (scanPath(key, {"t/", "/r/", "/c/", "/p/"}, nums) == 4) return TablePath{nums[0], nums[1], nums[2], nums[3]};
  if (scanPath(key, {"t/", "/r/", "/c/"}, nums) == 3) return TablePath{nums[0], nums[1], nums[2], 0};
  return std::nullopt;
}

std::string paraPathKeyOf(const normalize::Paragraph& p) {
  auto key = text::TrimSpace(p.PathKey);
  if (key.empty()) key = text::TrimSpace(p.BlockID);
  return std::string(key);
}

RowColIndex buildRowColIndex(const std::vector<normalize::Paragraph>& paragraphs) {
  RowColIndex out;
  for (const auto& p : paragraphs) {
    auto path = parseTablePathKey(paraPathKeyOf(p));
    if (!path) continue;
    auto& cols = out[rowKey(path->Table, path->Row)];
    // Inserting at the lower bound keeps the columns sorted and distinct: columns arriving as 2,
    // 0, 2 end as {0, 2}. Several paragraphs in one cell therefore count as one column.
    auto at = std::lower_bound(cols.begin(), cols.end(), path->Col);
    if (at == cols.end() || *at != path->Col) cols.insert(at, path->Col);
  }
  return out;
}

TableRowViewIndex buildTableRowViewIndex(const std::vector<normalize::TableRowView>& views) {
  TableRowViewIndex ix;
  for (const auto& view : views) {
    for (const auto& row : view.Rows) {
      // If two rows name the same leader or member, the later row replaces the earlier one.
      // ByCombined instead keeps every row that shares a text.
      ix.ByLeader[row.LeaderSegIndex] = &row;
      for (int m : row.MemberSegIndexes) ix.ByMember[m] = &row;
      std::string key = cleanForm(row.CombinedText);
      if (!key.empty()) ix.ByCombined[std::move(key)].push_back(&row);
    }
  }
  return ix;
}

MatchSpanDTO spanFromLocal(const anchor::LocalSpan& span) {
  MatchSpanDTO s;
  s.ParseBlockID = span.BlockID;
  s.LocalStart = span.LocalStart;
  s.LocalEnd = span.LocalEnd;
  s.CleanStart = span.CleanStart;
  s.CleanEnd = span.CleanEnd;
  return s;
}

// Compares the stored Index, so the vector need not be ordered by it or hold each index at its own
// position. The cost is a linear scan per call.
const normalize::Paragraph* paragraphByIndex(const std::vector<normalize::Paragraph>& paragraphs, int index) {
  for (const auto& p : paragraphs)
    if (p.Index == index) return &p;
  return nullptr;
}

std::optional<TableRowKeyDTO> tableRowKeyFor(const std::vector<normalize::Paragraph>& paragraphs,
                                             const RowColIndex& rowCols, const TableRowViewIndex& views,
                                             int paraIndex, bool tableRowMatch) {
  if (paraIndex < 0 || rowCols.empty()) return std::nullopt;
  const normalize::Paragraph* p = paragraphByIndex(paragraphs, paraIndex);
  if (p == nullptr) return std::nullopt;
  auto path = parseTablePathKey(paraPathKeyOf(*p));
  if (!path) return std::nullopt;
  auto cols = rowCols.find(rowKey(path->Table, path->Row));
  if (cols == rowCols.end() || cols->second.empty()) return std::nullopt;
  TableRowKeyDTO key;
  key.Table = path->Table;
  key.Row = path->Row;
  // Counts the distinct columns seen in this row, not the highest column: {0, 2} gives 2.
  key.Cells = static_cast<int>(cols->second.size());
  // The paragraph's own row is the default. It is replaced only for a row match whose row view
  // lists spans.
  key.RowSpans = {path->Row};
  if (tableRowMatch) {
    // The row led by this paragraph is asked before the row it is merely a member of, and the
    // first one with non-empty RowSpans wins.
    for (const auto* row : {lookup(views.ByLeader, paraIndex), lookup(views.ByMember, paraIndex)}) {
      if (row != nullptr && !row->RowSpans.empty()) {
        key.RowSpans = row->RowSpans;
        break;
      }
    }
    key.HitCols = cols->second;
  } else {
    // Outside a row match just the paragraph's own cell is hit.
    key.HitCols = {path->Col};
  }
  return key;
}

// Membership is checked across the whole list before distance counts, so a row holding the
// paragraph beats an earlier row that is merely near it.
const normalize::TableRowViewRow* pickTableRowViewByCombined(
    const std::vector<const normalize::TableRowViewRow*>& rows, int paraIndex) {
  if (rows.empty()) return nullptr;
  if (rows.size() == 1) return rows.front();
  for (const auto* row : rows)
    if (hasMember(*row, paraIndex) || row->LeaderSegIndex == paraIndex) return row;
  const normalize::TableRowViewRow* best = nullptr;
  int64_t bestDistance = 0;
  for (const auto* row : rows) {
    // Widened to 64 bits before subtracting, so that two distant ints cannot overflow.
    const int64_t d = std::llabs(static_cast<int64_t>(row->LeaderSegIndex) - paraIndex);
    // Strictly less keeps the earlier row on a tie: with leaders 20 and 30 and index 25, both are
    // 5 away and 20 stays.
    if (best == nullptr || d < bestDistance) {
      best = row;
      bestDistance = d;
    }
  }
  return best;
}

const normalize::TableRowViewRow* resolveTableRowView(const TableRowViewIndex& views, int paraIndex,
                                                      std::string_view matchedText) {
  const std::string key = cleanForm(matchedText);
  const auto* leader = lookup(views.ByLeader, paraIndex);
  const auto* member = lookup(views.ByMember, paraIndex);
  // An empty key puts no condition on the text, so whichever row exists fits.
  auto fits = [&](const normalize::TableRowViewRow* row) {
    return row != nullptr && (key.empty() || key == cleanForm(row->CombinedText));
  };
  if (fits(leader)) return leader;
  if (fits(member)) return member;
  if (!key.empty()) {
    auto listed = views.ByCombined.find(key);
    if (listed != views.ByCombined.end()) {
      if (const auto* row = pickTableRowViewByCombined(listed->second, paraIndex)) return row;
    }
  }
  // No row has the text, so the paragraph's position decides even though the texts differ. The
  // result is null when the paragraph belongs to no row.
  return leader != nullptr ? leader : member;
}

std::optional<MatchSpanDTO> wholeParagraphSpanDTO(const normalize::Paragraph& p, StripCache* cache) {
  // Both branches count runes of the stripped text; the cache only saves repeated stripping.
  const size_t n = cache != nullptr ? utf8::RuneCount(cache->Strip(p.Text))
                                    : utf8::RuneCount(parse::StripLegacyMarkup(p.Text));
  if (n == 0) return std::nullopt;
  MatchSpanDTO s;
  s.SegIndex = p.Index;
  s.ParseBlockID = p.BlockID;
  s.LocalStart = 0;
  s.LocalEnd = static_cast<int>(n);
  return s;
}

std::optional<SideSpans> projectTableRowViewSpans(const std::vector<normalize::Paragraph>& paragraphs,
                                                  const normalize::TableRowViewRow& row, StripCache* cache) {
  const normalize::Paragraph* leader = paragraphByIndex(paragraphs, row.LeaderSegIndex);
  if (leader == nullptr) return std::nullopt;
  SideSpans out;
  out.Primary = wholeParagraphSpanDTO(*leader, cache);
  if (!out.Primary) return std::nullopt;
  for (int m : row.MemberSegIndexes) {
    // The leader may be listed among its own members and already is the primary, so it would
    // otherwise appear twice.
    if (m == row.LeaderSegIndex) continue;
    const normalize::Paragraph* p = paragraphByIndex(paragraphs, m);
    // A member that is missing or has no text is left out, while a missing or empty leader fails
    // the whole projection.
    if (p == nullptr) continue;
    if (auto s = wholeParagraphSpanDTO(*p, cache)) out.Extras.push_back(std::move(*s));
  }
  return out;
}

SideSpans spanDTOsFromCleanRange(const anchor::OffsetIndex* index, CleanByte cleanStart, CleanByte cleanEnd,
                                 int paraIndex) {
  SideSpans out;
  if (index == nullptr || cleanStart >= cleanEnd) return out;
  const auto spans = index->MapCleanRangeMulti(cleanStart, cleanEnd);
  for (size_t i = 0; i < spans.size(); ++i) {
    const auto& ls = spans[i];
    MatchSpanDTO s = spanFromLocal(ls);
    if (i == 0) {
      // SegIndex keeps its default when the first span lies in paraIndex. Extras get theirs in
      // each case, as they have no paragraph to inherit.
      if (ls.ParaIndex != paraIndex) s.SegIndex = ls.ParaIndex;
      out.Primary = std::move(s);
    } else {
      s.SegIndex = ls.ParaIndex;
      out.Extras.push_back(std::move(s));
    }
  }
  return out;
}

std::optional<ExactRunSpans> exactRunSpanDTOs(const std::vector<similarity::ExactRun>& runs, std::string_view textA,
                                              std::string_view textB, const anchor::OffsetIndex* indexA,
                                              const anchor::OffsetIndex* indexB, const normalize::Paragraph& pA,
                                              const normalize::Paragraph& pB) {
  if (runs.empty()) return std::nullopt;
  ExactRunSpans out;
  out.A.Primary = placeRun(textA, runs[0].StartA, runs[0].EndA, indexA, pA);
  out.B.Primary = placeRun(textB, runs[0].StartB, runs[0].EndB, indexB, pB);
  if (!out.A.Primary || !out.B.Primary) return std::nullopt;
  // Each side is placed on its own, so a run may add an extra to A and none to B. The two lists
  // can differ in length and must not be paired by position.
  for (size_t i = 1; i < runs.size(); ++i) {
    if (auto s = placeRun(textA, runs[i].StartA, runs[i].EndA, indexA, pA)) out.A.Extras.push_back(std::move(*s));
    if (auto s = placeRun(textB, runs[i].StartB, runs[i].EndB, indexB, pB)) out.B.Extras.push_back(std::move(*s));
  }
  return out;
}

void attachSpanGlobal(MatchSpanDTO& span, const std::vector<normalize::Paragraph>& paragraphs, int paraIndex) {
  // An empty span is left wholly untouched, including its SegIndex.
  if (span.LocalStart >= span.LocalEnd) return;
  int index = paraIndex;
  // A block id takes precedence over SegIndex. If no paragraph has that id, paraIndex is used and
  // SegIndex is not consulted.
  if (!span.ParseBlockID.empty()) {
    for (const auto& p : paragraphs) {
      if (p.BlockID == span.ParseBlockID) {
        index = p.Index;
        break;
      }
    }
  } else if (span.SegIndex != 0) {
    index = span.SegIndex;
  }
  const normalize::Paragraph* p = paragraphByIndex(paragraphs, index);
  if (p == nullptr) return;
  span.SegIndex = index;
  // Local and global offsets both count runes, so adding the paragraph start is enough: local 1..3
  // in a paragraph starting at 6 becomes 7..9. The local offsets are kept, so a second call gives
  // the same result.
  span.GlobalStart = span.LocalStart + p->GlobalStart;
  span.GlobalEnd = span.LocalEnd + p->GlobalStart;
}

void attachSpanGlobal(std::optional<MatchSpanDTO>& span, const std::vector<normalize::Paragraph>& paragraphs,
                      int paraIndex) {
  // Dereferencing selects the overload for a plain span, so this does not call itself. An empty
  // optional stays empty.
  if (span) attachSpanGlobal(*span, paragraphs, paraIndex);
}

}  // namespace tendra::app

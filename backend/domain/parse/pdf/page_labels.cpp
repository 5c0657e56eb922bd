/*
 * Works out the label printed on each page, keyed by page number from 1, mainly from text near the
 * page bottom. Both builders collect at most one candidate per page through footerNumberLabel and
 * hand the map to validateFooterRuns, which drops numbers that do not count up with the pages.
 * buildFolioscanPageLabels first tries the labels the document itself carries and returns those
 * without that check. The overloads taking a reader only wrap it in callbacks and forward to the
 * overload taking a source.
 */
#include "backend/domain/parse/pdf/page_labels.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/pdf/line_text.h"
#include "backend/platform/regex/regex.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse::pdf {

namespace {

using regex::Regex;

// The footer forms, in the order they are tried.
const Regex& PlainNumberRe() {
  static const Regex re = Regex::MustCompile(R"(^\d{1,4}$)");
  return re;
}
const Regex& ChinesePageRe() {
  static const Regex re = Regex::MustCompile(R"(^第\s*\d{1,4}\s*页$)");
  return re;
}
// "第 N 页 共 M 页", also with "，", "," or "/" between the halves, or no blanks.
const Regex& ChinesePageOfTotalRe() {
  static const Regex re = Regex::MustCompile(R"(^第\s*\d{1,4}\s*页\s*(?:[，,/]\s*)?共\s*\d{1,4}\s*页$)");
  return re;
}
bool IsChinesePage(std::string_view t) { return ChinesePageRe().Matches(t) || ChinesePageOfTotalRe().Matches(t); }
const Regex& FractionRe() {
  static const Regex re = Regex::MustCompile(R"(^\d{1,4}\s*/\s*\d{1,4}$)");
  return re;
}
// Upper and lower case have separate patterns, so a mixed text such as "Iv" is not taken as a
// label.
const Regex& RomanUpperRe() {
  static const Regex re = Regex::MustCompile(R"(^[IVXLCDM]{1,8}$)");
  return re;
}
const Regex& RomanLowerRe() {
  static const Regex re = Regex::MustCompile(R"(^[ivxlcdm]{1,8}$)");
  return re;
}
// Accepts a hyphen or an en dash. Such a label is kept whole and has no single numeric value.
const Regex& RangeRe() {
  static const Regex re = Regex::MustCompile(R"(^\d{1,4}\s*[-–]\s*\d{1,4}$)");
  return re;
}
const Regex& DigitsRe() {
  static const Regex re = Regex::MustCompile(R"(\d{1,4})");
  return re;
}

// How far above the lowest block the bottom band reaches, in points.
constexpr double kBottomBand = 12;
// Non-label texts of the band looked at before a page is given up.
constexpr int kMaxMisses = 3;
// Rows within this many points above a group's first row join the group.
constexpr int64_t kRowGroupSpan = 2;
constexpr size_t kGroupsLooked = 3;

// Takes the leftmost digits, so "第 3 页 共 10 页" gives "3" and the total is ignored.
std::string FirstDigits(std::string_view text) {
  regex::Match m;
  if (!DigitsRe().Find(text, &m)) return "";
  return std::string(m.Group(text, 0));
}

std::string BeforeSlash(std::string_view text) { return std::string(text::TrimSpace(text.substr(0, text.find('/')))); }

// All characters must be consumed, and an empty text is an error to from_chars, so both partial
// and missing numbers come back as nullopt.
std::optional<int64_t> ParseInt(std::string_view digits) {
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return v;
}

}  // namespace

// The patterns are anchored at both ends, so a number inside a longer text gives no label. Plain,
// Roman and range labels keep their printed form, including case and leading zeros, while page and
// fraction forms shrink to the current page: "3 / 10" becomes "3".
std::string footerNumberLabel(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  if (t.empty()) return "";
  if (PlainNumberRe().Matches(t)) return std::string(t);
  if (IsChinesePage(t)) return FirstDigits(t);
  if (FractionRe().Matches(t)) return BeforeSlash(t);
  if (RomanUpperRe().Matches(t) || RomanLowerRe().Matches(t)) return std::string(t);
  if (RangeRe().Matches(t)) return std::string(t);
  return "";
}

// Tries the same forms as footerNumberLabel except the range, which ends in nullopt.
// validateFooterRuns depends on that to tell ranges from countable labels.
std::optional<int64_t> footerNumericValue(std::string_view label) {
  std::string_view t = text::TrimSpace(label);
  if (PlainNumberRe().Matches(t)) return ParseInt(t);
  if (IsChinesePage(t)) return ParseInt(FirstDigits(t));
  if (FractionRe().Matches(t)) return ParseInt(BeforeSlash(t));
  if (RomanUpperRe().Matches(t) || RomanLowerRe().Matches(t)) return romanToInt(t);
  return std::nullopt;
}

std::optional<int64_t> romanToInt(std::string_view text) {
  std::u32string runes = utf8::ToRunes(unicode::ToUpper(text::TrimSpace(text)));
  if (runes.empty() || runes.size() > 15) return std::nullopt;
  int64_t total = 0;
  int64_t largest = 0;
  for (auto it = runes.rbegin(); it != runes.rend(); ++it) {
    int64_t v = 0;
    switch (*it) {
      case U'I':
        v = 1;
        break;
      case U'V':
        v = 5;
        break;
      case U'X':
        v = 10;
        break;
      case U'L':
        v = 50;
        break;
      case U'C':
        v = 100;
        break;
      case U'D':
        v = 500;
        break;
      case U'M':
        v = 1000;
        break;
      default:
        return std::nullopt;
    }
    if (v < largest) {
      total -= v;
    } else {
      total += v;
      largest = v;
    }
  }
  // Subtraction can push the total below 1: "IIIIIIV" comes to 5 - 6 = -1 and is refused.
  if (total < 1 || total > 10000) return std::nullopt;
  return total;
}

std::optional<PageLabelMap> validateFooterRuns(const PageLabelMap& candidates, int64_t /*pageCount*/) {
  if (candidates.empty()) return std::nullopt;
  PageLabelMap kept;
  // Ranges are kept without belonging to a run, since they have no value that could be compared
  // with the neighbouring pages.
  for (const auto& [page, label] : candidates) {
    if (RangeRe().Matches(text::TrimSpace(label))) kept[page] = label;
  }
  // The map walks its pages in ascending order. kNone marks "no previous page"
  // and "no run".
  constexpr int64_t kNone = INT64_MIN;
  int64_t prevPage = kNone, prevValue = kNone, runStart = kNone;
  for (const auto& [page, label] : candidates) {
    std::optional<int64_t> value = footerNumericValue(label);
    if (!value) {
      // A label without a value breaks the run, so pages before and after it are never counted
      // together.
      prevPage = prevValue = runStart = kNone;
      continue;
    }
    // Page and value must both rise by exactly one. The offset between them is free, so front
    // matter may shift the numbering, but a page without a candidate ends the run.
    if (prevPage != kNone && prevPage == page - 1 && prevValue == *value - 1) {
      if (runStart == kNone) runStart = prevPage;
      // Pages 5, 6 and 7 labelled "1", "2" and "3": page 6 sets runStart to 5, and page 7 makes
      // the length 3, which copies all three labels. Each further page of the run copies it again
      // with the same entries.
      if (page - runStart + 1 >= 3) {
        for (auto it = candidates.lower_bound(runStart); it != candidates.end() && it->first <= page; ++it) {
          kept[it->first] = it->second;
        }
      }
    } else {
      // The current page is still stored as the previous one below, so it can open a new run.
      runStart = kNone;
    }
    prevPage = page;
    prevValue = *value;
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::optional<PageLabelMap> buildFolioscanPageLabels(const FolioscanLabelSource& source) {
  if (source.pageLabels) {
    if (auto labels = source.pageLabels()) {
      PageLabelMap own;
      for (size_t i = 0; i < labels->size(); ++i) {
        // Blank labels are skipped, leaving their pages without an entry. If none remain, the
        // footers are searched instead.
        if (!text::TrimSpace((*labels)[i]).empty()) own[static_cast<int64_t>(i) + 1] = (*labels)[i];
      }
      if (!own.empty()) return own;
    }
  }
  int pages = source.pageCount ? source.pageCount() : 0;
  if (pages <= 0 || !source.pageBlocks) return std::nullopt;
  PageLabelMap candidates;
  for (int page = 1; page <= pages; ++page) {
    auto blocks = source.pageBlocks(page);
    if (!blocks || blocks->empty()) continue;
    double lowest = blocks->front().y;
    // The lowest position is found before any text is judged, because the blocks are then visited
    // in the order given, not by height.
    for (const auto& b : *blocks) lowest = std::min(lowest, b.y);
    int misses = 0;
    for (const auto& b : *blocks) {
      if (b.y > lowest + kBottomBand) continue;
      std::string t = normalizePDFText(text::TrimSpace(b.text));
      // Empty texts do not count as misses, so they cannot use up the tries of a page.
      if (t.empty()) continue;
      std::string label = footerNumberLabel(t);
      if (!label.empty()) {
        candidates[page] = label;
        break;
      }
      if (++misses >= kMaxMisses) break;
    }
  }
  return validateFooterRuns(candidates, pages);
}

std::optional<PageLabelMap> buildFolioscanPageLabels(const ::tendra::pdf::Document* reader) {
  if (!reader) return std::nullopt;
  // The callbacks hold the bare pointer and are used only during the call below, so the reader
  // need not outlive this function.
  FolioscanLabelSource source{
      [reader] { return reader->PageLabels(); },
      [reader] { return reader->PageCount(); },
      [reader](int page) { return reader->PageBlocks(page); },
  };
  return buildFolioscanPageLabels(source);
}

std::optional<PageLabelMap> buildRastovellePageLabels(const RastovelleLabelSource& source) {
  int pages = source.pageCount ? source.pageCount() : 0;
  if (pages <= 0 || !source.pageRows) return std::nullopt;
  PageLabelMap candidates;
  for (int page = 1; page <= pages; ++page) {
    auto rows = source.pageRows(page);
    if (!rows || rows->empty()) continue;
    // The pointers refer into rows, which stays alive for this pass of the loop. The stable sort
    // keeps rows of equal height in the reader's order.
    std::vector<const ::tendra::pdf::Row*> ordered;
    for (const auto& r : *rows) ordered.push_back(&r);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->y < b->y; });
    // Groups from the lowest row up; only the three lowest are looked at.
    std::vector<std::vector<rowFragment>> groups;
    int64_t groupFirstY = 0;
    for (const auto* row : ordered) {
      // The span is measured from the group's first row, not its latest: with rows at 20, 22 and
      // 23, the second joins the first and the third opens a new group.
      if (groups.empty() || row->y - groupFirstY > kRowGroupSpan) {
        if (groups.size() == kGroupsLooked) break;
        groups.emplace_back();
        groupFirstY = row->y;
      }
      for (const auto& item : row->items) groups.back().push_back(rowFragment{item.text, item.x, item.width});
    }
    for (const auto& fragments : groups) {
      // Fragments are joined first because a number or its dot leader may be spread over several
      // of them. Stripping then turns "......12" into "12", which the anchored footer patterns can
      // match.
      std::string t = normalizePDFText(stripPDFLineNoise(joinRowFragments(fragments)));
      if (t.empty()) continue;
      std::string label = footerNumberLabel(t);
      if (!label.empty()) {
        candidates[page] = label;
        // Groups run upwards, so the lowest one that yields a label wins.
        break;
      }
    }
  }
  return validateFooterRuns(candidates, pages);
}

std::optional<PageLabelMap> buildRastovellePageLabels(const ::tendra::pdf::TextDocument* reader) {
  if (!reader) return std::nullopt;
  RastovelleLabelSource source{
      [reader] { return reader->PageCount(); },
      [reader](int page) { return reader->PageRows(page); },
  };
  return buildRastovellePageLabels(source);
}

}  // namespace tendra::parse::pdf

// The tender filter: recognises bidder text that repeats the tender document (or
// chosen reference paragraphs), which two bids share without any collusion.
//
// A bidder text (paragraph, table cell, joined PDF line) is tender text only when
// the tender covers most of it: at least 80% of the runes of its compare form lie
// in runs of 8 runes or more, each run found within one tender paragraph (runs
// may come from different tender paragraphs, so a paragraph that a DOC or PDF
// reader merged from two tender paragraphs still counts). Sharing a phrase with
// the tender never makes a text tender text. Besides:
//   - a text shorter than the run length is tender text only when its compare
//     form equals a tender paragraph's (a heading such as "第三章 评标办法");
//   - a number, amount or date (a table cell "392,000.00", "二〇二四年三月十八日")
//     is tender text only when the tender holds that same text as a paragraph;
//   - what a bidder filled in where the tender's form leaves a value open (a
//     label the tender writes followed by a blank, "____", "（ ）" or nothing:
//     "项目经理：____" against "项目经理：周立群") keeps the text compared, and so do
//     figures written outside the tender's runs that the covering tender
//     paragraph does not hold itself (its clause number, a quantity or limit
//     it states are the tender's);
//   - a label the tender does not write ("▶招标要求：", "招标文件第5.1.2条要求：",
//     "〔招标要求〕") before a quoted clause is the bidder's way of quoting: the
//     clause after it is judged on its own.
//
// A matched pair of segments is tender text when one side is, or when what the
// two sides share is the tender's: at least 80% of the runes both hold lie in
// tender runs, and no value they share outside those runs (the same price,
// person, telephone, date or duration) was filled in by a bidder.
//
// The test is linear in the text: the 8-rune windows of all tender paragraphs are
// hashed once into a table when the filter is built; a text's windows are looked
// up with a rolling hash, and a hit is confirmed against the tender runes.
//
// A filter is made by one of the builders and afterwards only read, so one
// filter may be queried from any number of threads at once. An absent filter is
// a null pointer; MergeTenderFilters and MarkTenderParagraphsWithFilter accept
// it. Lengths count runes of the compare form (CleanPlainTextForCompareWithMap).
// Nothing here fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/domain/normalize/structure_types.h"

namespace tendra::normalize {

class TenderFilter;
using TenderFilterPtr = std::shared_ptr<TenderFilter>;

// Run length of the coverage test, and the share of a text that must be covered.
inline constexpr size_t kTenderRunRunes = 8;
inline constexpr double kTenderCoverage = 0.8;

// The verdict on one bidder text.
struct TenderVerdict {
  bool tender = false;
  // The tender paragraph holding most of the text (a seed paragraph), empty
  // when the text is no tender text.
  std::string source;
  double coverage = 0;  // share of the text's runes in tender runs
};

// The identifying facts two texts both hold (see ShouldExcludeSegment).
using SharedFactsFn = std::function<std::vector<std::string>(std::string_view a, std::string_view b)>;

class TenderFilter {
 public:
  // Seed paragraphs (the tender paragraphs): trimmed texts in input order,
  // distinct by compare form.
  std::vector<std::string> Paragraphs;

  // 16 lowercase hex digits over the seeds' compare forms, or "empty".
  std::string ContentKey() const;
  // A copy of Paragraphs (empty when there is none).
  std::vector<std::string> SeedParagraphs() const;

  TenderVerdict Judge(std::string_view text) const;
  bool ShouldExcludeText(std::string_view text) const { return Judge(text).tender; }
  // Whether a matched segment pair (texts as the caller holds them) repeats the
  // tender: one side of it is tender text, or what the two share is the
  // tender's and carries no shared fill-in. The answer does not depend on the
  // order of the two texts beyond the diff's choice among equal alignments.
  // facts, when given, names the identifying facts (persons, telephones,
  // companies, addresses) both texts hold, as the caller recognises them: one
  // that is no tender text is a shared fill-in too, wherever it stands.
  bool ShouldExcludeSegment(std::string_view a, std::string_view b, const SharedFactsFn& facts = {}) const;

  // Number of distinct 8-rune windows of the tender paragraphs (diagnostics, tests).
  size_t TenderWindowCount() const;

 private:
  friend TenderFilterPtr BuildTenderFilter(const NormalizedDocument* doc);
  friend TenderFilterPtr buildFilterFromSources(const std::vector<std::string>& texts);

  struct Index;    // compare forms of the seeds, the table of their windows, their blanks
  struct Reading;  // one bidder text against the index

  static Reading Read(const Index& index, std::string_view text);
  // Whether a value at pos of r sits where the tender's form leaves one open.
  static bool AtBlank(const Index& index, const std::u32string& r, size_t pos);
  // Whether the tender paragraph covering the text holds its figure [from, to).
  static bool TendersFigure(const Index& index, const Reading& rd, size_t from, size_t to);
  static bool HasFillIn(const Index& index, const Reading& rd);

  void sealContentKey();
  // Builds the window index; the builders call it last.
  void Prepare();
  std::shared_ptr<const Index> IndexOrBuild() const;

  std::string contentKey_;
  std::shared_ptr<const Index> index_;
};

TenderFilterPtr BuildTenderFilter(const NormalizedDocument* doc);

// A stretch two texts both hold: runes [a, a + len) of the one, [b, b + len) of
// the other. SharedRuns gives the equal pieces of two rune texts of at least 2
// runes, in order, by a rune diff with a fixed work bound (one input, one result).
struct SharedRun {
  size_t a = 0;
  size_t b = 0;
  size_t len = 0;
};
std::vector<SharedRun> SharedRuns(const std::u32string& a, const std::u32string& b);


TenderFilterPtr BuildTenderFilterFromParagraphTexts(const std::vector<std::string>& texts);
// Either one when the other is absent (the same object, not a copy); else the
// filter of a's seed paragraphs followed by b's.
TenderFilterPtr MergeTenderFilters(const TenderFilterPtr& a, const TenderFilterPtr& b);
// The filter of bare seed texts, never absent.
TenderFilterPtr buildFilterFromSources(const std::vector<std::string>& texts);

// Content key of a list of texts: 16 lowercase hex digits, or "empty".
std::string hashTenderSourceTexts(const std::vector<std::string>& texts);

struct TenderMarkResult {
  std::vector<TextPage> pages;
  int count = 0;
};
// Copies of the pages with tender text marked (reason "tender", TenderSource set
// to the tender paragraph it was found in); only the pages select accepts are
// judged (all when it is empty). An absent filter gives the pages unchanged and
// count 0.
TenderMarkResult MarkTenderParagraphsWithFilter(const std::vector<TextPage>& pages, const TenderFilter* filter,
                                                const std::function<bool(const TextPage&)>& select = {});

}  // namespace tendra::normalize

// The tender filter: recognises bidder text that repeats the tender document (or
// chosen reference paragraphs), which two bids share without any collusion.
//
// A filter is made by one of the builders and afterwards only read, so one
// filter may be queried from any number of threads at once. An absent filter is
// a null pointer; MergeTenderFilters and MarkTenderParagraphsWithFilter accept
// it. All comparisons use the compare form (CleanPlainTextForCompareWithMap);
// lengths count runes of that form. Nothing here fails.
//
// A source or chunk of fewer than 20 runes marks a text only when that text has
// at most twice its runes: a table item or column header quoted in a bidder's
// own paragraph does not make the whole paragraph tender text, while a bidder
// paragraph that repeats a longer tender clause is still marked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "backend/domain/normalize/structure_types.h"

namespace tendra::normalize {

class TenderFilter;
using TenderFilterPtr = std::shared_ptr<TenderFilter>;

class TenderFilter {
 public:
  // Seed paragraphs: trimmed texts in input order, distinct by compare form.
  std::vector<std::string> Paragraphs;
  // Trimmed sentences, windows and long seeds, distinct by compare form, each
  // with a compare form of at least 12 runes.
  std::vector<std::string> Chunks;

  // 16 lowercase hex digits over the seeds' compare forms, or "empty".
  std::string ContentKey() const;
  // A copy of Paragraphs (empty when there is none).
  std::vector<std::string> SeedParagraphs() const;
  // The seeds, then each chunk whose compare form is new.
  std::vector<std::string> Sources() const;
  // Whether the text repeats a source or is covered by the tender text; a
  // Jaccard threshold of 0 or below means 0.52.
  bool Matches(std::string_view text, double jaccardThreshold) const;
  bool ShouldExcludeText(std::string_view text) const;
  // Whether a matched segment pair (texts as the caller holds them) is tender text.
  bool ShouldExcludeSegment(std::string_view a, std::string_view b) const;

  // Number of distinct 3-grams of the tender text (for diagnostics and tests).
  size_t TenderShingleCount() const { return docShingles_.size(); }

 private:
  friend TenderFilterPtr BuildTenderFilter(const NormalizedDocument* doc);
  friend TenderFilterPtr buildFilterFromSources(const std::vector<std::string>& texts);

  struct Index;  // compare forms, 3-gram sets and a 3-gram index of the sources

  bool Empty() const { return Paragraphs.empty() && Chunks.empty() && docShingles_.empty(); }
  void addDocShingles(std::string_view cleanText);
  void sealContentKey();
  // Builds the source index; the builders call it last.
  void Prepare();
  std::shared_ptr<const Index> IndexOrBuild() const;

  struct Query;  // one compare form with its 3-grams and the sources sharing them
  Query MakeQuery(std::string clean) const;
  bool matchesClean(const Query& q, double threshold) const;
  bool matchesAnyChunk(const Query& q) const;
  bool shouldExcludeClean(std::string clean) const;
  bool shouldExcludeByShingleCoverage(const std::string& clean) const;
  bool shouldExcludeSegmentPair(const std::string& ca, const std::string& cb) const;

  std::unordered_set<uint64_t> docShingles_;  // the tender set, 3-grams packed exactly
  std::string contentKey_;
  std::shared_ptr<const Index> index_;
};

TenderFilterPtr BuildTenderFilter(const NormalizedDocument* doc);
TenderFilterPtr BuildTenderFilterFromParagraphTexts(const std::vector<std::string>& texts);
// Either one when the other is absent (the same object, not a copy); else the
// filter of a's sources followed by b's.
TenderFilterPtr MergeTenderFilters(const TenderFilterPtr& a, const TenderFilterPtr& b);
// The filter of bare seed texts, never absent.
TenderFilterPtr buildFilterFromSources(const std::vector<std::string>& texts);

// Content key of a list of texts: 16 lowercase hex digits, or "empty".
std::string hashTenderSourceTexts(const std::vector<std::string>& texts);

struct TenderMarkResult {
  std::vector<TextPage> pages;
  int count = 0;
};
// Copies of the pages with tender text marked (reason "tender"); an absent filter
// gives the pages unchanged and count 0.
TenderMarkResult MarkTenderParagraphsWithFilter(const std::vector<TextPage>& pages, const TenderFilter* filter);

}  // namespace tendra::normalize

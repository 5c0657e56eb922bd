// The pair workspace's view of one match (MatchAnchor) and the merging of
// neighbouring anchors that read as one passage: same blocks, separated only by
// blanks, punctuation or a list number, so that the reading panes mark one run
// instead of two runs with a gap. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/domain/anchor/anchor.h"
#include "backend/domain/similarity/records.h"

namespace tendra::compare {

using anchor::MatchSpan;

// The table position of one side of a match.
struct TableRowKey {
  int Table = 0;
  int Row = 0;
  int Cells = 0;                // distinct columns the side's paragraphs have in the row
  std::vector<int> HitCols;     // columns the match covers, ascending
  std::vector<int> RowSpans;    // row numbers the logical row covers
  bool operator==(const TableRowKey&) const = default;
};

// A sentence hit as a display match carries it.
struct AnchorSentenceHit : similarity::SentenceHit {
  std::string EvidenceScale;
};

// What the compare package's view of a match and the workspace's display match
// (MatchAnchorDTO) both carry with one type: the one list of their shared
// members, so that converting between the two is a copy of this part. The raw
// texts, the sentence hits and the evidence are members of each record itself:
// the raw texts are not carried across and the other two differ in type.
struct MatchAnchorCommon {
  std::string ID;  // the segment id; a sentence row adds "#sent" and its block index
  int SegAIndex = 0;
  int SegBIndex = 0;
  std::string SegANormID;
  std::string SegBNormID;
  double Score = 0;
  double PaintCoverage = 0;
  std::string HighlightLevel;
  std::string TextA;  // display texts: the stored texts with markup stripped
  std::string TextB;
  std::string TextAPreview;
  std::string TextBPreview;
  bool ExcludedByTender = false;
  std::vector<std::string> EntityKinds;
  int PageA = 0;
  int PageB = 0;
  std::string PageLabelA;
  std::string PageLabelB;
  std::string ParseBlockIDA;
  std::string ParseBlockIDB;
  std::string MatchTier;
  int OverlapRunes = 0;
  std::string OverlapPreview;
  std::string SectionID;
  std::string SectionTitle;
  std::string ClusterID;
  int ClusterSize = 0;
  std::optional<MatchSpan> SpanA;
  std::optional<MatchSpan> SpanB;
  std::vector<MatchSpan> ExtraSpansA;
  std::vector<MatchSpan> ExtraSpansB;
  std::string NearExactMode;  // "exact", "approx" or ""; set only while the workspace builds its matches
  std::string EvidenceTier;
  std::string EvidenceScale;
  std::string DiffStructJSON;
  std::string SentenceBlocksJSON;
  bool IsTableRowMatch = false;
  std::optional<TableRowKey> TableRowA;
  std::optional<TableRowKey> TableRowB;
  bool operator==(const MatchAnchorCommon&) const = default;
};

// The workspace view of one match; the workspace fills it. Local offsets of the
// spans count runes of the paragraph's display text (TextA, TextB).
struct MatchAnchor : MatchAnchorCommon {
  std::string TextARaw;
  std::string TextBRaw;
  std::vector<AnchorSentenceHit> SentenceHits;
  std::optional<similarity::MatchEvidence> Evidence;
};

// Neighbours (in the given order) that read as one passage merged into one
// anchor, order kept. A negative maxGapRunes means 12. Without minLen the
// minimum span length is 8; a minLen of 0 or less keeps every anchor. The
// length filter keeps table-row matches and anchors whose two spans both reach
// the minimum.
std::vector<MatchAnchor> MergeAdjacentSpanMatches(const std::vector<MatchAnchor>& anchors, int maxGapRunes,
                                                  std::optional<int> minLen = std::nullopt);

// "high" for a score of at least 0.8, "medium" for at least 0.6, else "low".
std::string HighlightLevel(double score);

// text when it has at most limit runes, else its first limit runes and "…".
std::string PreviewText(std::string_view text, size_t limit);

// The anchors not excluded as tender text.
int CountVisibleMatchAnchors(const std::vector<MatchAnchor>& anchors);

// The stronger of two evidence tiers ("red" > "orange" > "blue"), trimmed;
// equal ranked tiers keep a, two unranked ones give b.
std::string StrongerEvidenceTier(std::string_view a, std::string_view b);

// ---- internals, exposed for tests --------------------------------------------------------
bool shouldMergeSpanPair(int maxGapRunes, const MatchAnchor& earlier, const MatchAnchor& later);
// (gap text, usable)
std::pair<std::string, bool> interstitialGap(const std::optional<MatchSpan>& earlier,
                                             const std::optional<MatchSpan>& later, std::string_view text,
                                             int maxGapRunes);
bool gapBridgeOK(std::string_view gapA, std::string_view gapB);
bool isBlankOrPunctGap(std::string_view text);
bool isStructuralListMarkerGap(std::string_view text);
bool sameTableRowOrNonTable(const std::optional<MatchSpan>& a, const std::optional<MatchSpan>& b);
// The row text after the first "/r/" of a block id, up to the next "/".
std::optional<std::string> tableRowFromPath(std::string_view blockID);
MatchAnchor mergeSpanPair(const MatchAnchor& earlier, const MatchAnchor& later);

}  // namespace tendra::compare

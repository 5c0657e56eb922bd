// Display marks: the ranges the reading panes paint over a paragraph's display
// text, built from the display matches, de-duplicated, and moved from the cells
// of a table row onto the row's leader at their place in the combined row text
// (the panes show a row as one line: the cells' texts joined, groups of one
// column by " ", columns by "  ·  ").
//
// Works on values in memory; edits only the manifests given. Safe on any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend/app/wire/workspace_dto.h"
#include "backend/app/workspace/workspace_manifest.h"

namespace tendra::app {

inline constexpr std::string_view kRowCellSeparator = "  ·  ";

// Marks whose "start:end:kind:matchId" was seen before are dropped (the tier
// is not part of the key); order kept.
std::vector<DisplayMarkDTO> mergeDisplayMarks(std::vector<DisplayMarkDTO> marks);

// The marks of the matches not excluded by the tender, set de-duplicated on
// the manifests whose index they land on (other manifests keep theirs). A
// table-row match's primary span lands on its own segIndex; an extra span with
// a block id lands on the manifest holding that block.
void writeCellDisplayMarksFromMatches(std::vector<ParagraphManifestDTO>& manifests,
                                      const std::vector<MatchAnchorDTO>& matches, bool sideA);
// writeCellDisplayMarksFromMatches, then the row projection with no cover.
void attachDisplayMarksFromMatches(std::vector<ParagraphManifestDTO>& manifests,
                                   const std::vector<MatchAnchorDTO>& matches, bool sideA);

// Paragraph index -> marks, for paging: the primary span stays on the side's
// segment index, extra spans use their segIndex (0 without a block id: the
// segment index). Not de-duplicated.
using MarksByIndex = std::map<int, std::vector<DisplayMarkDTO>>;
MarksByIndex buildMarksByIndex(const std::vector<MatchAnchorDTO>& matches, bool sideA);

// One paragraph of a side with a table path key (trimmed).
struct rowPathCover {
  int Index = 0;
  std::string PathKey;
  bool operator==(const rowPathCover&) const = default;
};
using PathCover = std::vector<rowPathCover>;
// Every paragraph whose trimmed path key is not empty, in order.
PathCover pathCoverFromNorms(const std::vector<normalize::Paragraph>& paragraphs);

// ---- row projection ---------------------------------------------------------------

struct rowMember {
  int idx = 0;
  int col = 0;
  int para = 0;
  std::string text;
  bool bodyOK = false;
};

// pathKey trimmed, else parseBlockId trimmed.
std::string paraPathKey(const ParagraphManifestDTO& m);
// displayText (else text) trimmed; a preview ending in "…" or "..." is empty.
std::string paraFullBodyForMarkProject(const ParagraphManifestDTO& m);
// The body, and whether it is usable: not empty, or empty with a blank preview.
std::pair<std::string, bool> paraBodyForRowMark(const ParagraphManifestDTO& m);
// Without a cover every row is complete; with one, every covered paragraph of
// the row must be a member and the count must match.
bool rowMembersCoverFullRow(const std::vector<rowMember>& members, const PathCover* cover, int table, int row);
// Moves the marks of the other members of every complete row that can be laid
// end to end onto its leader; then de-duplicates every manifest's marks.
void projectDisplayMarksToRowLeadersCovered(std::vector<ParagraphManifestDTO>& manifests, const PathCover* cover);
// groups: the row's sorted members split by column. The mark of member index
// memberIdx in combined-row runes, cut to the member's body; none when it is
// empty there or the member has no body.
std::optional<DisplayMarkDTO> remapMarkToCombinedRow(const std::vector<std::vector<rowMember>>& groups,
                                                     int memberIdx, const DisplayMarkDTO& mark);

}  // namespace tendra::app

// The paragraph manifests of the pair workspace's reading panes: one
// ParagraphManifestDTO per normalized paragraph of a side (texts, position data,
// structure hints, match state, display marks), the highlight map that says
// which paragraphs are matched and how strongly, and the three ways the panes
// ask for manifests: a whole side, a light first page of a large pair, a range.
//
// Works on values in memory only: reads no storage, takes no lock and changes
// nothing but the manifests it is given. Safe on any thread.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backend/app/wire/paragraph_manifest_dto.h"
#include "backend/app/wire/preview_text.h"
#include "backend/app/wire/workspace_dto.h"
#include "backend/base/json_fields.h"
#include "backend/domain/normalize/model.h"

namespace tendra::app {

// Texts of a first page carried in full; the rest arrive by paging.
inline constexpr int kPartialFirstPageTexts = 80;
inline constexpr int kMaxIndentLevel = 8;

using json::ToJson;

// ---- highlight maps ---------------------------------------------------------------

struct matchHighlight {
  std::string level;    // of the strongest covering match
  std::string matchID;  // the match that set level
  std::vector<std::string> matchIDs;  // every covering match, in match order
  bool operator==(const matchHighlight&) const = default;
};
using HighlightMap = std::map<int, matchHighlight>;

// "high" 3, "medium" 2, "low" 1, anything else 0.
int highlightLevelRank(std::string_view level);
// An empty id changes nothing; a later match replaces level and matchID only
// when it ranks strictly higher.
void addMatchHighlight(HighlightMap& m, int index, const std::string& level, const std::string& matchID);

struct HighlightMaps {
  HighlightMap A;
  HighlightMap B;
};
// Both sides' maps of the matches not excluded by the tender, by their own
// segment indexes only.
HighlightMaps buildHighlightMaps(const std::vector<MatchAnchorDTO>& matches);

// ---- manifests --------------------------------------------------------------------

// The stripped text cut to 120 runes and "…" when it is longer.
std::string paragraphPreview(const std::string& stripped);

// One manifest per paragraph, in list order; texts, raw text and sentences
// only withTexts. The highlight lookup uses the paragraph's Index.
std::vector<ParagraphManifestDTO> buildParagraphManifest(const std::vector<normalize::Paragraph>& paragraphs,
                                                         const HighlightMap& highlights, bool withTexts);
// partial: no texts but those of the first 80 paragraphs outside the
// table-of-contents lines and those of the table row leaders; no sentences or
// raw texts at all. Otherwise every paragraph with texts.
std::vector<ParagraphManifestDTO> buildParagraphManifestForWorkspace(
    const std::vector<normalize::Paragraph>& paragraphs, const HighlightMap& highlights, bool partial);
// Paragraphs [start, end) clipped to the list, with texts; each manifest's
// index is its position. Empty when nothing is left.
std::vector<ParagraphManifestDTO> buildParagraphManifestRange(const std::vector<normalize::Paragraph>& paragraphs,
                                                              const HighlightMap& highlights, int start, int end);

// List positions of table-of-contents lines and of the lines a TOC block names.
std::set<int> tocSkipIndexesForInline(const std::vector<normalize::Paragraph>& paragraphs);
// Gives the leader of every table row (smallest column, then paragraph in the
// cell, among non-blank cells) its text, at manifest positions that are also
// paragraph positions.
void fillTableRowLeadersFullText(const std::vector<normalize::Paragraph>& paragraphs,
                                 std::vector<ParagraphManifestDTO>& manifests);
// Rows without cells are left out; none without a snapshot.
std::optional<TableGridDTO> tableGridToDTO(const normalize::TableGridSnapshot* grid);

}  // namespace tendra::app

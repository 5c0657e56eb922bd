// The content panel of the pair workspace: where the project's focus keywords
// occur in both documents (with the matches that cover an occurrence in A), and
// the pair's similar content as a tree of chapters of document A, clusters of
// matches, single matches and their aligned sentence pairs.
//
// Tender-excluded matches take no part in either half. Every list the panel
// writes is its own copy. Pure functions; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backend/app/wire/workspace_dto.h"
#include "backend/base/json_fields.h"
#include "backend/domain/normalize/model.h"

namespace tendra::app {

inline constexpr int kTreeParagraphLabelRunes = 100;
inline constexpr int kTreeSentenceLabelRunes = 80;

struct KeywordOccurrenceDTO {
  int SegIndex = 0;
  std::string ParseBlockID;
  int Page = 0;
  std::string Snippet;
  int SentenceIndex = 0;
  int LocalStart = 0;  // runes of the paragraph's text, markup stripped
  int LocalEnd = 0;
  bool Excluded = false;
  bool operator==(const KeywordOccurrenceDTO&) const = default;
};

struct KeywordEvidenceDTO {
  std::string ID;
  std::string Keyword;
  std::string Category;
  std::string Label;
  bool MandatoryReview = false;
  std::vector<KeywordOccurrenceDTO> OccurrencesA;
  std::vector<KeywordOccurrenceDTO> OccurrencesB;
  std::vector<std::string> MatchIDs;  // sorted in byte order
  bool operator==(const KeywordEvidenceDTO&) const = default;
};

// One node of the content tree; the same record serves every level.
struct ContentTreeNodeDTO {
  std::string ID;
  std::string Kind;  // "chapter", "cluster", "paragraph" or "sentence"
  std::string Label;
  std::string SectionAID;
  std::string SectionBID;
  double TitleScore = 0;
  std::string MatchID;
  std::string ClusterID;
  int SegAIndex = 0;
  int SegBIndex = 0;
  int SentAIndex = 0;
  int SentBIndex = 0;
  std::string HighlightLevel;
  int MatchCount = 0;
  std::vector<ContentTreeNodeDTO> Children;
  bool operator==(const ContentTreeNodeDTO&) const = default;
};

struct ContentAlignmentDTO {
  std::vector<KeywordEvidenceDTO> KeywordHits;          // [] when no keyword occurs
  std::optional<std::vector<ContentTreeNodeDTO>> Tree;  // null without a kept match
  bool operator==(const ContentAlignmentDTO&) const = default;
};

// One aligned pair of sections as the outline builder reports it.
struct SectionAlignmentRef {
  std::string SectionAID;
  std::string SectionBID;
  std::string TitleA;
  std::string TitleB;
  double TitleScore = 0;
};

using json::ToJson;

TENDRA_JSON_RECORD(KeywordOccurrenceDTO, "keywordOccurrence",
                   json::Field("segIndex", &R::SegIndex),
                   json::Field("parseBlockId", &R::ParseBlockID).OmitEmpty(),
                   json::Field("page", &R::Page).OmitEmpty(),
                   json::Field("snippet", &R::Snippet),
                   json::Field("sentenceIndex", &R::SentenceIndex).OmitEmpty(),
                   json::Field("localStart", &R::LocalStart).OmitEmpty(),
                   json::Field("localEnd", &R::LocalEnd).OmitEmpty(),
                   json::Field("excluded", &R::Excluded).OmitEmpty())

TENDRA_JSON_RECORD(KeywordEvidenceDTO, "keywordEvidence",
                   json::Field("id", &R::ID),
                   json::Field("keyword", &R::Keyword),
                   json::Field("category", &R::Category),
                   json::Field("label", &R::Label).OmitEmpty(),
                   json::Field("mandatoryReview", &R::MandatoryReview),
                   json::Field("occurrencesA", &R::OccurrencesA),
                   json::Field("occurrencesB", &R::OccurrencesB),
                   json::Field("matchIds", &R::MatchIDs).OmitEmpty())

TENDRA_JSON_RECORD(ContentTreeNodeDTO, "contentTreeNode",
                   json::Field("id", &R::ID),
                   json::Field("kind", &R::Kind),
                   json::Field("label", &R::Label),
                   json::Field("sectionAId", &R::SectionAID).OmitEmpty(),
                   json::Field("sectionBId", &R::SectionBID).OmitEmpty(),
                   json::Field("titleScore", &R::TitleScore).OmitEmpty(),
                   json::Field("matchId", &R::MatchID).OmitEmpty(),
                   json::Field("clusterId", &R::ClusterID).OmitEmpty(),
                   json::Field("segAIndex", &R::SegAIndex).OmitEmpty(),
                   json::Field("segBIndex", &R::SegBIndex).OmitEmpty(),
                   json::Field("sentAIndex", &R::SentAIndex).OmitEmpty(),
                   json::Field("sentBIndex", &R::SentBIndex).OmitEmpty(),
                   json::Field("highlightLevel", &R::HighlightLevel).OmitEmpty(),
                   json::Field("matchCount", &R::MatchCount).OmitEmpty(),
                   json::Field("children", &R::Children).OmitEmpty())

TENDRA_JSON_RECORD(ContentAlignmentDTO, "contentAlignment",
                   json::Field("keywordHits", &R::KeywordHits),
                   json::Field("tree", &R::Tree))

// focusKeywords: already normalised. Null documents hold no keyword.
ContentAlignmentDTO buildContentAlignment(const std::vector<std::string>& focusKeywords,
                                          const normalize::NormalizedDocument* normA,
                                          const normalize::NormalizedDocument* normB,
                                          const std::vector<MatchAnchorDTO>& matches,
                                          const std::vector<SectionAlignmentRef>& alignments);

std::vector<KeywordEvidenceDTO> buildKeywordEvidence(const std::vector<std::string>& focusKeywords,
                                                     const normalize::NormalizedDocument* normA,
                                                     const normalize::NormalizedDocument* normB,
                                                     const std::vector<MatchAnchorDTO>& matches);

// Chapters ordered by their smallest A index, then id. A match whose own
// section id names no section of A is left out; a match without a section id
// outside every section but the leading "s0" goes to "chapter-unassigned".
std::optional<std::vector<ContentTreeNodeDTO>> buildContentTree(const std::vector<normalize::Section>& sectionsA,
                                                                const std::vector<MatchAnchorDTO>& matches,
                                                                const std::vector<SectionAlignmentRef>& alignments);

// ---- helpers, exposed for their tests ----------------------------------------------------

std::vector<ContentTreeNodeDTO> buildClusterChildren(const std::vector<const MatchAnchorDTO*>& matches);
ContentTreeNodeDTO paragraphTreeNode(const MatchAnchorDTO& m);
std::vector<ContentTreeNodeDTO> sentenceTreeChildren(const MatchAnchorDTO& m);
std::string formatChapterLabel(const std::string& titleA, const std::string& titleB);

}  // namespace tendra::app

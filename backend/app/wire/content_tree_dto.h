// The workspace's content tree: keyword occurrences and evidence, the tree's
// nodes and the alignment of both sides' trees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/app/wire/workspace_dto.h"
#include "backend/base/json_fields.h"
#include "backend/domain/normalize/model.h"

namespace tendra::app {

using json::ToJson;

// One place where a keyword occurs. The segment index and the snippet are written in every case,
// the other members only when they are not zero or empty. A reader must therefore take a missing
// number as 0: a hit with LocalStart 0 and LocalEnd 4 goes out with localEnd alone.
struct KeywordOccurrenceDTO {
  int SegIndex = 0;
  std::string ParseBlockID;
  int Page = 0;
  std::string Snippet;
  int SentenceIndex = 0;
  int LocalStart = 0;  // runes of the paragraph's text, markup stripped
  int LocalEnd = 0;
  bool Excluded = false;
  // Compares all members, so a member added later joins the comparison without a change here.
  bool operator==(const KeywordOccurrenceDTO&) const = default;
};

struct KeywordEvidenceDTO {
  std::string ID;
  std::string Keyword;
  std::string Category;
  std::string Label;
  bool MandatoryReview = false;
  // Each side has its own list, and both keys are written even when a list is empty. A keyword
  // found only in the first document thus has entries in occurrencesA and [] in occurrencesB.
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
  // Left out of the JSON at 0, so a score of 0 and a score that was not set look the same to a
  // reader.
  double TitleScore = 0;
  std::string MatchID;
  std::string ClusterID;
  // The four indexes have no separate mark for "not set": 0 is their default and is left out of
  // the JSON. An index of 0 alone does not show whether the node points at a position.
  int SegAIndex = 0;
  int SegBIndex = 0;
  int SentAIndex = 0;
  int SentBIndex = 0;
  std::string HighlightLevel;
  int MatchCount = 0;
  // Child nodes are held by value, so a node owns its whole subtree, and copying or comparing it
  // walks every level below. A leaf is written without the children key.
  std::vector<ContentTreeNodeDTO> Children;
  bool operator==(const ContentTreeNodeDTO&) const = default;
};

// Both keys are present in the JSON whatever the content. Tree has three states: unset gives null,
// set but empty gives [], and otherwise the nodes are listed.
struct ContentAlignmentDTO {
  std::vector<KeywordEvidenceDTO> KeywordHits;          // [] when no keyword occurs
  std::optional<std::vector<ContentTreeNodeDTO>> Tree;  // null without a kept match
  bool operator==(const ContentAlignmentDTO&) const = default;
};

// These lists decide what reaches the JSON and under which key. A member added to a struct above
// but not here would still count in == yet be missing from the output.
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

}  // namespace tendra::app

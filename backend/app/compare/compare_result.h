// The pieces of the risk overview, the project cards and the visible counts
// that need no service: pure functions over stored records, exposed for the
// service and its tests.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "backend/app/wire/compare_result_dto.h"
#include "backend/app/wire/workspace_dto.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/compare/records.h"
#include "backend/domain/format/detail.h"
#include "backend/domain/metadata/record.h"

namespace tendra::app {

// The current version of the segment algorithm, stored with every pair.
std::string GetSegmentsAlgoVersionText();

// ---- visible counts ------------------------------------------------------------------

// The fingerprint hints the workspace shows: the pair's "fingerprint" segments
// merged by text pair, less those a visible match covers.
int visibleFingerprintHintCount(const std::vector<compare::SegmentRecord>& fingerprints,
                                const std::vector<MatchAnchorDTO>& matches);
// Keys never compared as metadata fields.
const std::set<std::string>& excludedMetadataKeys();
// Metadata fields whose trimmed, joined values are equal on both sides (the
// creator tool compared as the first of creator_tool, producer, creator).
int countMetadataSameFields(const std::vector<metadata::Record>& a, const std::vector<metadata::Record>& b);

// ---- the overview -----------------------------------------------------------------------

// The "L2" result cache: the whole risk overview of one completed job, kept in
// the job's row as {"v":<version>,"result":<overview>} so that reads and the
// project cards do not build it again (a pair rerun empties it).
//
// The version of the overview cache envelope.
// 9: levels decided on copied evidence (older overviews are built again).
// 10: program-default metadata values no longer count as shared fields.
inline constexpr int kResultCacheVersion = 10;
// Whether text decodes as an object whose "result" has a JSON-number
// "pairCount" and a "matrix" that is present and not null.
bool l2CacheRawFieldsOKForCard(std::string_view text);
// The overview stored in text when it is a valid envelope for jobId.
std::optional<CompareResultDTO> decodeL2ResultCache(std::string_view text, const std::string& jobId);
std::string encodeL2ResultCache(const CompareResultDTO& r);

// Every two documents of one non-empty hash (ids ascending), sorted by names.
std::vector<SameFilePairDTO> buildSameFilePairs(const std::map<std::string, std::string>& names,
                                                const std::map<std::string, std::string>& hashes);
// The stored image comparison's exact and similar counts; (0, 0) when empty or undecodable.
std::pair<int, int> imageCountsForPair(const compare::PairRecord& pair);
// The stored comparison's exact plus similar, else the image metadata flags.
int imageHitCountForPair(const compare::PairRecord& pair);
// The format evidence count of two compared profiles: the dimensions at 0.8 or
// more, else all of them, else 1 when the overall score is above 0.
int formatEvidenceCountFromDetail(const format::PairDetail& d);
// Summaries ranked by level, then content matches, then focus hits (higher first).
void rankPairSummaries(std::vector<PairSummaryDTO>& pairs);
CompareJobSummaryDTO jobToSummaryDTO(const compare::Job& job, int pairCount);

// ---- project cards -----------------------------------------------------------------------

// 7: the level and figure of overview version 9.
inline constexpr int kCardCacheVersion = 7;
inline constexpr std::string_view kErrCardIncomplete = "l2 result incomplete for card projection";
// "high" 3, "medium" 2, anything else 1.
int GateLevelRank(const std::string& level);
bool isValidGateLevel(std::string_view level);
// The card of an overview; complete says whether it may be stored.
ProjectCardSummaryDTO cardSummaryFromL2Result(const std::string& projectId, const compare::Job& job,
                                              const CompareResultDTO& overview, bool* complete);
ProjectCardSummaryDTO pendingCardSummary(const std::string& projectId, const compare::Job& job, int pairCount);
ProjectCardSummaryDTO failedCardSummary(const std::string& projectId, const compare::Job& job);
ProjectCardSummaryDTO lowCardSummary(const std::string& projectId, const compare::Job& job);
std::string encodeCardSummary(const ProjectCardSummaryDTO& c);
// The stored card when text is a valid envelope with a project id.
std::optional<ProjectCardSummaryDTO> decodeCardSummary(std::string_view text);

}  // namespace tendra::app

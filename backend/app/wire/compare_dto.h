// The wire records of the compare service's job side: the start form
// (CompareConfigDTO) inside a start request (CompareRequestDTO), a job's status
// (JobStatusDTO) and one metadata record of a document (MetadataRecordDTO).
//
// JSON: keys in member order; members noted "omitted when ..." are left out
// then. Decoding checks every member's type (a wrong type is an error naming
// the member); absent or null members keep their zero value. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/base/error.h"
#include "backend/base/json.h"

namespace tendra::app {

struct CompareConfigDTO {
  int SimHashMaxDistance = 0;
  double MinHashThreshold = 0;
  double NgramThreshold = 0;
  int MaxDiffPairs = 0;
  bool IgnoreHeaders = false;
  bool IgnoreTables = false;                 // omitted when false
  std::vector<std::string> WhitelistTexts;   // null when empty
  bool ScreeningMode = false;                // omitted when false
  std::string AnalysisMode;                  // omitted when empty
  double SegmentMatchThreshold = 0;          // omitted when 0
  int MinOverlapRunes = 0;                   // omitted when 0
  int MinMergedSpanRunes = 0;                // omitted when 0
  bool EnableCompareOffsetMap = false;       // omitted when false
  std::optional<bool> EnableExactRunsPass;   // omitted when absent
  std::optional<bool> EnableTableRowMatch;   // omitted when absent
};

struct CompareRequestDTO {
  std::string ProjectID;
  CompareConfigDTO Config;
  std::string TenderDocID;          // omitted when empty
  std::vector<std::string> DocIDs;  // omitted when empty
};

struct JobStatusDTO {
  std::string JobID;
  std::string Status;
  std::string Stage;
  double Percent = 0;
  std::string Message;
  std::string ErrorMsg;   // omitted when empty
  int64_t StartedAt = 0;  // Unix milliseconds; omitted when 0
  int QueuePosition = 0;  // omitted when 0
};

struct MetadataRecordDTO {
  std::string Key;
  std::string Value;
  std::string Source;  // omitted when empty
};

Json ToJson(const CompareConfigDTO& c);
Json ToJson(const CompareRequestDTO& r);
Json ToJson(const JobStatusDTO& s);
Json ToJson(const MetadataRecordDTO& m);
// A list of metadata records; [] (never null) when empty.
Json ToJson(const std::vector<MetadataRecordDTO>& list);

Result<CompareConfigDTO> CompareConfigDTOFromJson(const Json& j);
Result<CompareRequestDTO> CompareRequestDTOFromJson(const Json& j);

}  // namespace tendra::app

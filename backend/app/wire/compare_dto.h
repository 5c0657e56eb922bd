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
#include "backend/base/json_fields.h"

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
  std::string Source;           // omitted when empty
  bool ProgramDefault = false;  // the writing program filled the value in; omitted when false
};

using json::ToJson;

TENDRA_JSON_RECORD(CompareConfigDTO, "compare config",
                   json::Field("simHashMaxDistance", &R::SimHashMaxDistance),
                   json::Field("minHashThreshold", &R::MinHashThreshold).Plain(),
                   json::Field("ngramThreshold", &R::NgramThreshold).Plain(),
                   json::Field("maxDiffPairs", &R::MaxDiffPairs),
                   json::Field("ignoreHeaders", &R::IgnoreHeaders),
                   json::Field("ignoreTables", &R::IgnoreTables).OmitEmpty(),
                   json::Field("whitelistTexts", &R::WhitelistTexts).OrNull(),
                   json::Field("screeningMode", &R::ScreeningMode).OmitEmpty(),
                   json::Field("analysisMode", &R::AnalysisMode).OmitEmpty(),
                   json::Field("segmentMatchThreshold", &R::SegmentMatchThreshold).OmitEmpty().Plain(),
                   json::Field("minOverlapRunes", &R::MinOverlapRunes).OmitEmpty(),
                   json::Field("minMergedSpanRunes", &R::MinMergedSpanRunes).OmitEmpty(),
                   json::Field("enableCompareOffsetMap", &R::EnableCompareOffsetMap).OmitEmpty(),
                   json::Field("enableExactRunsPass", &R::EnableExactRunsPass).OmitEmpty(),
                   json::Field("enableTableRowMatch", &R::EnableTableRowMatch).OmitEmpty())

TENDRA_JSON_RECORD(CompareRequestDTO, "compare request",
                   json::Field("projectId", &R::ProjectID),
                   json::Field("config", &R::Config),
                   json::Field("tenderDocId", &R::TenderDocID).OmitEmpty(),
                   json::Field("docIds", &R::DocIDs).OmitEmpty())

TENDRA_JSON_RECORD(JobStatusDTO, "job status",
                   json::Field("jobId", &R::JobID),
                   json::Field("status", &R::Status),
                   json::Field("stage", &R::Stage),
                   json::Field("percent", &R::Percent),
                   json::Field("message", &R::Message),
                   json::Field("errorMsg", &R::ErrorMsg).OmitEmpty(),
                   json::Field("startedAt", &R::StartedAt).OmitEmpty(),
                   json::Field("queuePosition", &R::QueuePosition).OmitEmpty())

TENDRA_JSON_RECORD(MetadataRecordDTO, "metadata record",
                   json::Field("key", &R::Key),
                   json::Field("value", &R::Value),
                   json::Field("source", &R::Source).OmitEmpty(),
                   json::Field("programDefault", &R::ProgramDefault).OmitEmpty())

}  // namespace tendra::app

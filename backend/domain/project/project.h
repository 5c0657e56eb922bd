// Projects: the bids of one tender with their analysis settings, the settings'
// stored JSON form, the store of projects and the project manager.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/base/json.h"
#include "backend/base/json_fields.h"
#include "backend/base/timefmt.h"

namespace tendra::project {

inline constexpr std::string_view kErrProjectNotFound = "[ERR_NOT_FOUND] 项目不存在";
inline constexpr std::string_view kErrEmptyName = "[ERR_INVALID_ARG] 项目名称不能为空";
inline constexpr std::string_view kErrEmptyID = "[ERR_INVALID_ARG] 项目 ID 不能为空";

// One excluded passage or template. Source, DocID and ParaIndex are always
// written; SentenceIndex whenever present (zero included); the rest only when
// not empty.
struct ExclusionRef {
  std::string Source;  // "manual", "project" or "reference"
  std::string DocID;
  int ParaIndex = 0;  // -1 for a whole-document template
  std::string ParseBlockID;
  std::string SectionID;
  std::optional<int> SentenceIndex;
  std::string TextHash;
  std::string Text;
  std::string TextPreview;
  std::string RefParagraphID;
  std::string TemplateMode;  // "whole", "sections" or empty

  friend bool operator==(const ExclusionRef&, const ExclusionRef&) = default;
};

struct ProjectSettings {
  std::vector<std::string> WhitelistTexts;  // always written (null when empty)
  std::vector<std::string> ExcludedParagraphs;
  std::vector<std::string> GlobalRefParagraphIDs;
  std::vector<ExclusionRef> ExclusionRefs;
  std::vector<std::string> ExclusionKeywords;
  std::vector<std::string> ExclusionTexts;
  std::vector<std::string> FocusKeywords;  // always written (null when empty)
  std::string TenderDocID;
  int SimHashMaxDistance = 0;
  double MinHashThreshold = 0;
  double NgramThreshold = 0;
  int MinOverlapRunes = 0;
  int MinMergedSpanRunes = 0;
  double SegmentMatchThreshold = 0;
  bool ScreeningMode = false;
  std::string AnalysisMode;

  friend bool operator==(const ProjectSettings&, const ProjectSettings&) = default;
};

struct Project {
  std::string ID;    // random UUID
  std::string Name;  // trimmed, never empty
  ProjectSettings Settings;
  timefmt::TimePoint CreatedAt{};
  timefmt::TimePoint UpdatedAt{};
};

// ---- stored JSON ------------------------------------------------------------------

using json::ToJson;

TENDRA_JSON_RECORD(ExclusionRef, "exclusion ref",
                   json::Field("source", &R::Source),
                   json::Field("docId", &R::DocID),
                   json::Field("paraIndex", &R::ParaIndex),
                   json::Field("parseBlockId", &R::ParseBlockID).OmitEmpty(),
                   json::Field("sectionId", &R::SectionID).OmitEmpty(),
                   json::Field("sentenceIndex", &R::SentenceIndex).OmitEmpty(),
                   json::Field("textHash", &R::TextHash).OmitEmpty(),
                   json::Field("text", &R::Text).OmitEmpty(),
                   json::Field("textPreview", &R::TextPreview).OmitEmpty(),
                   json::Field("refParagraphId", &R::RefParagraphID).OmitEmpty(),
                   json::Field("templateMode", &R::TemplateMode).OmitEmpty())

TENDRA_JSON_RECORD(ProjectSettings, "project settings",
                   json::Field("whitelistTexts", &R::WhitelistTexts).OrNull(),
                   json::Field("excludedParagraphs", &R::ExcludedParagraphs).OmitEmpty(),
                   json::Field("globalRefParagraphIds", &R::GlobalRefParagraphIDs).OmitEmpty(),
                   json::Field("exclusionRefs", &R::ExclusionRefs).OmitEmpty(),
                   json::Field("exclusionKeywords", &R::ExclusionKeywords).OmitEmpty(),
                   json::Field("exclusionTexts", &R::ExclusionTexts).OmitEmpty(),
                   json::Field("focusKeywords", &R::FocusKeywords).OrNull(),
                   json::Field("tenderDocId", &R::TenderDocID).OmitEmpty(),
                   json::Field("simHashMaxDistance", &R::SimHashMaxDistance).OmitEmpty(),
                   json::Field("minHashThreshold", &R::MinHashThreshold).OmitEmpty(),
                   json::Field("ngramThreshold", &R::NgramThreshold).OmitEmpty(),
                   json::Field("minOverlapRunes", &R::MinOverlapRunes).OmitEmpty(),
                   json::Field("minMergedSpanRunes", &R::MinMergedSpanRunes).OmitEmpty(),
                   json::Field("segmentMatchThreshold", &R::SegmentMatchThreshold).OmitEmpty(),
                   json::Field("screeningMode", &R::ScreeningMode).OmitEmpty(),
                   json::Field("analysisMode", &R::AnalysisMode).OmitEmpty())

inline Result<ExclusionRef> ExclusionRefFromJson(const Json& j) { return json::Decode<ExclusionRef>(j); }
inline Result<ProjectSettings> SettingsFromJson(const Json& j) { return json::Decode<ProjectSettings>(j); }
// The compact text stored in projects.settings_json.
std::string EncodeSettings(const ProjectSettings& settings);
// Decodes stored text; malformed JSON or a member of the wrong type is an error.
Result<ProjectSettings> DecodeSettings(std::string_view text);

// ---- store ------------------------------------------------------------------------

// Where projects are kept. Every operation checks the token first.
// - Create inserts with both times from the record (an existing id fails with
//   the database's primary-key error).
// - Update writes Name, Settings and UpdatedAt; GetByID, Update and Delete fail
//   with kErrProjectNotFound for an unknown id. Delete removes, in one
//   transaction, the project's documents with their fingerprints, metadata and
//   normalized-cache rows, and its jobs with their pairs, segments and reports
//   (parse-cache rows, found by content, stay).
// - List: most recently updated first. Reading a row whose settings do not
//   decode fails with "unmarshal settings: ...".
class Repository {
 public:
  virtual ~Repository() = default;
  virtual Status Create(CancelToken ctx, const Project& p) = 0;
  virtual Status Update(CancelToken ctx, const Project& p) = 0;
  virtual Status Delete(CancelToken ctx, const std::string& id) = 0;
  virtual Result<Project> GetByID(CancelToken ctx, const std::string& id) = 0;
  virtual Result<std::vector<Project>> List(CancelToken ctx) = 0;
  virtual Result<int64_t> CountDocuments(CancelToken ctx, const std::string& projectId) = 0;
};

// ---- manager ----------------------------------------------------------------------

// Creates, reads, renames, re-configures and deletes projects over a Repository
// it does not own (which must outlive it). Holds no lock: of two overlapping
// changes of one project the later write wins. Returned projects are the records
// as stored after the change.
class Manager {
 public:
  explicit Manager(Repository* repo) : repo_(repo) {}

  Result<Project> Create(CancelToken ctx, std::string_view name);
  Result<std::vector<Project>> List(CancelToken ctx);
  Result<Project> Get(CancelToken ctx, const std::string& id);
  Result<Project> Update(CancelToken ctx, const std::string& id, std::string_view name);
  Status Delete(CancelToken ctx, const std::string& id);
  // Replaces the settings wholesale (no merge, no validation).
  Result<Project> UpdateSettings(CancelToken ctx, const std::string& id, const ProjectSettings& settings);
  Result<int64_t> DocumentCount(CancelToken ctx, const std::string& id);

 private:
  Repository* repo_;
};

}  // namespace tendra::project

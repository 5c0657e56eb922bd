// Documents of a project: one imported bid file each, and the store that keeps
// them. The store is implemented over the database; domain code reaches it only
// through Repository.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/base/timefmt.h"

namespace tendra::document {

// Parse state of a document, stored as its word.
using DocStatus = std::string;
inline constexpr std::string_view kStatusPending = "pending";
inline constexpr std::string_view kStatusParsing = "parsing";
inline constexpr std::string_view kStatusParsed = "parsed";
inline constexpr std::string_view kStatusFailed = "failed";

inline constexpr std::string_view kErrDocumentNotFound = "[ERR_NOT_FOUND] 文档不存在";

struct Document {
  std::string ID;
  std::string ProjectID;
  std::string FilePath;  // where the user keeps the file
  std::string FileName;  // base name shown to the user
  std::string FileHash;  // lower-case hexadecimal SHA-256 of the content
  std::string Format;    // "pdf", "docx", "doc" or "image"
  int64_t FileSize = 0;  // bytes
  int PageCount = 0;
  DocStatus Status;
  std::string ErrorMsg;  // empty unless Status is "failed"
  timefmt::TimePoint CreatedAt{};
  timefmt::TimePoint UpdatedAt{};
};

// Where documents are kept. Every operation checks the token first.
// - Save inserts the record, or, for an existing ID, replaces everything but
//   ProjectID and CreatedAt. Any number of documents of a project may share a
//   content hash (two bidders' copies of one file).
// - GetByID, Delete and UpdateStatus fail with kErrDocumentNotFound for an
//   unknown id; UpdateStatus stamps the current time.
// - ListByProject: newest created first.
// - ListUnfinished: every document still "pending" or "parsing", in every
//   project, oldest created first.
// - FindByHash: nullopt (no error) when the project has no such content.
// - FindByPath: the project's newest document of exactly that path; nullopt
//   (no error) when there is none.
// Deleting a document removes its row alone.
class Repository {
 public:
  virtual ~Repository() = default;
  virtual Status Save(CancelToken ctx, const Document& doc) = 0;
  virtual Result<Document> GetByID(CancelToken ctx, const std::string& id) = 0;
  virtual Result<std::vector<Document>> ListByProject(CancelToken ctx, const std::string& projectId) = 0;
  virtual Result<std::vector<Document>> ListUnfinished(CancelToken ctx) = 0;
  virtual Status Delete(CancelToken ctx, const std::string& id) = 0;
  virtual Result<std::optional<Document>> FindByHash(CancelToken ctx, const std::string& projectId,
                                                     const std::string& fileHash) = 0;
  virtual Result<std::optional<Document>> FindByPath(CancelToken ctx, const std::string& projectId,
                                                     const std::string& filePath) = 0;
  virtual Status UpdateStatus(CancelToken ctx, const std::string& id, const DocStatus& status,
                              const std::string& errorMsg) = 0;
};

}  // namespace tendra::document

// The reference library: template documents kept apart from any project, whose
// indexed paragraphs users may exclude from comparison, and the store of both.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/base/timefmt.h"

namespace tendra::reference {

inline constexpr std::string_view kCategoryTemplate = "template";
inline constexpr std::string_view kStatusIndexing = "indexing";
inline constexpr std::string_view kStatusIndexed = "indexed";
inline constexpr std::string_view kStatusFailed = "failed";

inline constexpr std::string_view kErrReferenceNotFound = "[ERR_NOT_FOUND] 参考文档不存在";

struct Document {
  std::string ID;
  std::string Category;  // "template"
  std::string FilePath;  // the copy in the data folder
  std::string FileName;
  std::string FileHash;  // unique over the library
  std::string Format;
  int64_t FileSize = 0;
  int PageCount = 0;
  std::string Status;  // "indexing", "indexed" or "failed"
  int ParagraphCount = 0;
  std::string ErrorMsg;
  timefmt::TimePoint CreatedAt{};
  timefmt::TimePoint UpdatedAt{};
};

struct Paragraph {
  std::string ID;
  std::string DocID;
  int Ordinal = 0;    // position among the document's stored paragraphs, from 0
  int ParaIndex = 0;  // index of the source paragraph in the normalized document
  std::string SectionID;
  std::string BlockID;
  bool IsHeading = false;
  std::string Text;
  std::string TextPreview;
  int Page = 0;
};

// Paragraphs of indexed documents together with each listed document's file name.
struct AllParagraphs {
  std::vector<Paragraph> Paragraphs;
  std::map<std::string, std::string> FileNames;  // document id -> file name
};

// Where the library is kept. Every operation checks the token first.
// - ListDocuments: newest created first ("list reference documents: ...").
// - FindByHash: nullopt (no error) when missing. GetDocument: kErrReferenceNotFound.
// - InsertDocument: "insert reference document: ..." (also for a known hash).
// - UpdateDocument writes Status, ParagraphCount, ErrorMsg, PageCount and
//   UpdatedAt; an unknown id is no error.
// - DeleteDocument removes the document and its paragraphs in one transaction;
//   an unknown id is no error.
// - ReplaceParagraphs replaces the document's paragraphs in one transaction
//   (each stored under docId, whatever its own DocID); on failure the old ones stay.
// - ListParagraphsByDoc: ParaIndex, then Ordinal ascending.
// - ListAllParagraphs: paragraphs of "indexed" documents by file name, ParaIndex, Ordinal.
// - GetParagraphTextsByIDs: trimmed, non-empty texts of the paragraphs with those
//   ids whose document still exists, in no fixed order, each once; an empty list
//   asks nothing of the store.
class Repository {
 public:
  virtual ~Repository() = default;
  virtual Result<std::vector<Document>> ListDocuments(CancelToken ctx) = 0;
  virtual Result<std::optional<Document>> FindByHash(CancelToken ctx, const std::string& fileHash) = 0;
  virtual Result<Document> GetDocument(CancelToken ctx, const std::string& id) = 0;
  virtual Status InsertDocument(CancelToken ctx, const Document& doc) = 0;
  virtual Status UpdateDocument(CancelToken ctx, const Document& doc) = 0;
  virtual Status DeleteDocument(CancelToken ctx, const std::string& id) = 0;
  virtual Status ReplaceParagraphs(CancelToken ctx, const std::string& docId,
                                   const std::vector<Paragraph>& paragraphs) = 0;
  virtual Result<std::vector<Paragraph>> ListParagraphsByDoc(CancelToken ctx, const std::string& docId) = 0;
  virtual Result<AllParagraphs> ListAllParagraphs(CancelToken ctx) = 0;
  virtual Result<std::vector<std::string>> GetParagraphTextsByIDs(CancelToken ctx,
                                                                  const std::vector<std::string>& ids) = 0;
};

}  // namespace tendra::reference

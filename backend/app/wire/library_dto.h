// The records of the project and reference libraries as the page reads them: a
// project with its document count and settings, an imported document, one of
// its figures and how its own file is previewed, a reference document and one
// reference paragraph. Times are Unix seconds for
// documents and Unix milliseconds for projects and reference documents, as the
// page reads them. Plain values.
#pragma once

#include <cstdint>
#include <string>

#include "backend/base/json_fields.h"
#include "backend/domain/project/project.h"

namespace tendra::app {

using json::ToJson;

struct ProjectDTO {
  std::string ID;
  std::string Name;
  int64_t DocCount = 0;
  project::ProjectSettings Settings;
  int64_t CreatedAt = 0;  // Unix milliseconds
  int64_t UpdatedAt = 0;
};
TENDRA_JSON_RECORD(ProjectDTO, "project",
                   json::Field("id", &R::ID),
                   json::Field("name", &R::Name),
                   json::Field("docCount", &R::DocCount),
                   json::Field("settings", &R::Settings),
                   json::Field("createdAt", &R::CreatedAt),
                   json::Field("updatedAt", &R::UpdatedAt))

struct DocumentDTO {
  std::string ID;
  std::string ProjectID;
  std::string FileName;
  std::string Format;
  int64_t FileSize = 0;
  int PageCount = 0;
  std::string Status;
  std::string ErrorMsg;
  int64_t CreatedAt = 0;  // Unix seconds
};
TENDRA_JSON_RECORD(DocumentDTO, "document",
                   json::Field("id", &R::ID),
                   json::Field("projectId", &R::ProjectID),
                   json::Field("fileName", &R::FileName),
                   json::Field("format", &R::Format),
                   json::Field("fileSize", &R::FileSize),
                   json::Field("pageCount", &R::PageCount),
                   json::Field("status", &R::Status),
                   json::Field("errorMsg", &R::ErrorMsg).OmitEmpty(),
                   json::Field("createdAt", &R::CreatedAt))

// One embedded figure: its bytes as a data URL, or, for a kind no browser
// draws, a hint instead.
struct DocumentFigureDTO {
  std::string DocID;
  int64_t FigureOrdinal = 0;
  std::string MimeType;
  std::string DataURL;
  std::string FileName;
  std::string UnsupportedHint;
};
TENDRA_JSON_RECORD(DocumentFigureDTO, "documentFigure",
                   json::Field("docId", &R::DocID),
                   json::Field("figureOrdinal", &R::FigureOrdinal),
                   json::Field("mimeType", &R::MimeType),
                   json::Field("dataUrl", &R::DataURL).OmitEmpty(),
                   json::Field("fileName", &R::FileName).OmitEmpty(),
                   json::Field("unsupportedHint", &R::UnsupportedHint).OmitEmpty())

// What the page needs to decide how to show a document's own file.
struct DocumentPreviewInfoDTO {
  std::string DocID;
  std::string FileName;
  std::string Format;
  std::string MimeType;
  int64_t FileSize = 0;
  bool LazyLoad = false;
};
TENDRA_JSON_RECORD(DocumentPreviewInfoDTO, "documentPreviewInfo",
                   json::Field("docId", &R::DocID),
                   json::Field("fileName", &R::FileName),
                   json::Field("format", &R::Format),
                   json::Field("mimeType", &R::MimeType),
                   json::Field("fileSize", &R::FileSize),
                   json::Field("lazyLoad", &R::LazyLoad))

// A document's whole file for the preview. The payload may run to tens of
// megabytes: the writer leaves DataBase64 to be moved into its slot rather
// than copied (see DocumentService::GetDocumentPreview).
struct DocumentPreviewDTO {
  std::string DocID;
  std::string FileName;
  std::string Format;
  std::string MimeType;
  std::string DataBase64;
};
TENDRA_JSON_RECORD(DocumentPreviewDTO, "documentPreview",
                   json::Field("docId", &R::DocID),
                   json::Field("fileName", &R::FileName),
                   json::Field("format", &R::Format),
                   json::Field("mimeType", &R::MimeType),
                   json::Field("dataBase64", &R::DataBase64))

struct ReferenceDocumentDTO {
  std::string ID;
  std::string Category;
  std::string FileName;
  std::string Format;
  int64_t FileSize = 0;
  int PageCount = 0;
  std::string Status;
  int ParagraphCount = 0;
  std::string ErrorMsg;
  int64_t CreatedAt = 0;  // Unix milliseconds
  int64_t UpdatedAt = 0;
};
TENDRA_JSON_RECORD(ReferenceDocumentDTO, "referenceDocument",
                   json::Field("id", &R::ID),
                   json::Field("category", &R::Category),
                   json::Field("fileName", &R::FileName),
                   json::Field("format", &R::Format),
                   json::Field("fileSize", &R::FileSize),
                   json::Field("pageCount", &R::PageCount),
                   json::Field("status", &R::Status),
                   json::Field("paragraphCount", &R::ParagraphCount),
                   json::Field("errorMsg", &R::ErrorMsg).OmitEmpty(),
                   json::Field("createdAt", &R::CreatedAt),
                   json::Field("updatedAt", &R::UpdatedAt))

struct ReferenceParagraphDTO {
  std::string ID;
  std::string DocID;
  std::string DocName;
  int Ordinal = 0;
  int ParaIndex = 0;
  std::string SectionID;
  std::string ParseBlockID;
  bool IsHeading = false;
  std::string Text;
  std::string TextPreview;
  int Page = 0;
};
TENDRA_JSON_RECORD(ReferenceParagraphDTO, "referenceParagraph",
                   json::Field("id", &R::ID),
                   json::Field("docId", &R::DocID),
                   json::Field("docName", &R::DocName).OmitEmpty(),
                   json::Field("ordinal", &R::Ordinal),
                   json::Field("paraIndex", &R::ParaIndex),
                   json::Field("sectionId", &R::SectionID).OmitEmpty(),
                   json::Field("parseBlockId", &R::ParseBlockID).OmitEmpty(),
                   json::Field("isHeading", &R::IsHeading).OmitEmpty(),
                   json::Field("text", &R::Text),
                   json::Field("textPreview", &R::TextPreview),
                   json::Field("page", &R::Page))

}  // namespace tendra::app

// Document properties of a DOCX package as raw-metadata entries: "author",
// "last_modified_by", "title", "subject", "keywords", "revision", "create_time",
// "modify_time" (docProps/core.xml), "company", "creator_tool", "template_source"
// (docProps/app.xml, else the attached template of word/settings.xml) and
// "creation_id" (the custom property "ICV"). A key is written only when its value
// is not blank. Nothing here fails: a missing or malformed part leaves out its keys
// and never those of another part. Each part opens the archive anew.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "backend/base/error.h"
#include "backend/platform/zip/zip.h"

namespace tendra::parse::docx {

using RawMetadata = std::map<std::string, std::string>;

// Never fails; empty when nothing could be read.
RawMetadata ExtractFileMetadata(const std::string& path);

void readCoreProps(const std::string& path, RawMetadata& meta);
void readAppProps(const std::string& path, RawMetadata& meta);
void readTemplateSource(const std::string& path, RawMetadata& meta);
void readCreationID(const std::string& path, RawMetadata& meta);

// The Target of the first relationship in relsPart whose Id equals relId and whose
// Type contains "attachedTemplate"; "" when none or the part is unreadable.
std::string lookupRelationshipTarget(const std::string& path, std::string_view relsPart, std::string_view relId);

// The file name of a template reference: "D:\\模板\\标书.dotx" gives "标书.dotx",
// "file:///C:/t/a.dotx" gives "a.dotx".
std::string normalizeTemplateRef(std::string_view ref);

// A property time in RFC 3339 without fraction, with its own offset or "Z"
// (a time without zone is UTC); a text that is no such time comes back trimmed.
std::string normalizeOfficeTime(std::string_view value);

// The whole content of one entry of the archive at path: the archive's open error,
// "file does not exist" for a missing entry, or the entry's read error. Property
// parts are small, so reads are capped well below the general entry cap.
Result<std::string> openZipEntry(const std::string& path, std::string_view name);

}  // namespace tendra::parse::docx

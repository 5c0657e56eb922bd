// Shared steps of the DOCX and PDF extractions; private to this package.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/domain/image/extract.h"

namespace tendra::image::detail {

// The format word of a media part's lower-cased extension (".png" -> "png"),
// or "" for an extension outside the table.
std::string MediaFormat(std::string_view ext);

// Sets SHA256, Size and, under the hashing rule (format png, gif, bmp or jpeg
// and at most kMaxHashBytes), PHash; keeps the bytes when asked.
void Fingerprint(EmbeddedImage& img, std::string&& bytes, bool withBytes);

// Drops every picture whose digest an earlier one has.
void DropRepeatedDigests(std::vector<EmbeddedImage>& images);

Result<std::vector<EmbeddedImage>> ExtractDOCX(const std::string& path, bool withBytes);
Result<std::vector<EmbeddedImage>> ExtractPDF(const std::string& path, bool withBytes);

}  // namespace tendra::image::detail

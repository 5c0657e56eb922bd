// Metadata records of a document and the metadata risk of a document pair.
//
// Extract turns a parsed document's raw metadata (author, last editor, times,
// producing tool, ...) and the file's embedded pictures into records;
// ComparePair compares two documents' records into flag codes and a score from
// 0 to 1. The Service holds no state: one instance serves every thread.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/base/timefmt.h"
#include "backend/domain/metadata/record.h"
#include "backend/domain/parse/model.h"

namespace tendra::metadata {

inline constexpr std::string_view kSourceEmbeddedImage = "embedded-image";
inline constexpr std::string_view kKeyImageSHA256 = "embedded_image_sha256";
inline constexpr std::string_view kKeyImagePHash = "embedded_image_phash";
inline constexpr std::string_view kKeyImageCount = "embedded_image_count";

// The raw-metadata keys taken into records, in record order.
const std::vector<std::string>& RawMetadataKeys();

// The metadata risk of one pair.
struct Risk {
  std::string DocAID;
  std::string DocBID;
  std::vector<std::string> Flags;  // in the order of the flag table
  double Score = 0;                // sum of the raised flags' weights, at most 1
};

using PairKey = std::pair<std::string, std::string>;  // (smaller id, larger id)

class Service {
 public:
  // The document's records: its raw-metadata keys with non-blank values
  // (trimmed; the parser's name as source), then for each embedded picture of
  // the file (DOCX and PDF, by extension) its digest record and, when it has a
  // perceptual hash, its hash record, then the picture count when there was a
  // picture. A blank path reads no pictures. Fails only when the pictures
  // cannot be read ("extract embedded images from <base name>: <cause>") or the
  // token is cancelled.
  Result<std::vector<Record>> Extract(CancelToken ctx, const std::string& docId, const parse::ParsedDocument& doc,
                                      const std::string& filePath) const;

  // Never fails; missing or unparsable values only leave flags unraised, and so
  // does an author or last editor that the writing program filled in
  // (IsProgramDefaultValue).
  Risk ComparePair(const std::vector<Record>& a, const std::vector<Record>& b) const;

  // Every unordered pair of distinct document ids, keyed (smaller, larger) in
  // byte order, with the smaller id's records as side A.
  std::map<PairKey, Risk> CompareAll(const std::map<std::string, std::vector<Record>>& byDoc) const;
};

// The stored form of a pair's flags: a JSON array, or null for no flags.
std::string FlagsJSON(const std::vector<std::string>& flags);
// Empty text, null and anything that is not a JSON array of strings read as no
// flags.
std::vector<std::string> ParseFlagsJSON(std::string_view text);

// The trimmed, non-empty values of the digest records, in record order.
std::vector<std::string> imageHashes(const std::vector<Record>& records);
// The first non-blank of "creator_tool", "producer" and "creator", trimmed.
std::string creatorTool(const std::map<std::string, std::string>& values);
// Both texts parse as times at most window apart.
bool closeTimes(std::string_view a, std::string_view b, std::chrono::seconds window);
// RFC 3339 (with or without a fraction), or date and time separated by "T" or a
// blank without a zone (taken as UTC). Errors: "empty time", or the text's own.
Result<timefmt::TimePoint> parseMetadataTime(std::string_view text);

}  // namespace tendra::metadata

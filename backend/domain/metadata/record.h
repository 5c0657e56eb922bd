// Metadata records of a document (one key and value each, with the parser or
// step that produced it) and the store that keeps them.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"

namespace tendra::metadata {

struct Record {
  std::string ID;     // random UUID
  std::string DocID;  // the document's id
  std::string Key;
  std::string Value;
  std::string Source;  // parser name, or "embedded-image"

  const std::string& GetKey() const { return Key; }
  const std::string& GetValue() const { return Value; }
};

// Keys that describe the file's pictures or how it was read rather than what
// its authors set ("embedded_image_sha256", "embedded_image_phash",
// "embedded_image_count", "format_source"); with every other key beginning with
// "embedded_image_" they are never compared, so no view counts them as shared.
const std::set<std::string>& ExcludedMetadataKeys();
bool IsComparedMetadataKey(std::string_view key);

// Whether value is what a writing program fills in when the user set nothing:
// a blank, an author or last editor such as "Administrator" or "微软用户" (in
// any letter case), or a template such as "Normal.dotm". Two bids sharing such
// a value say nothing about who wrote them. Other keys have no default values.
bool IsProgramDefaultValue(std::string_view key, std::string_view value);

// The number of metadata fields with the same value in both documents: per
// compared key, the distinct non-blank trimmed values joined by "；"; the
// creator tool is the first of "creator_tool", "producer", "creator" on each
// side, and "producer" and "creator" never count alone. The nine usual keys and
// every other key of either side are compared; equal means byte for byte. A
// field whose values are all program defaults is no shared field.
int CountSameFields(const std::vector<Record>& a, const std::vector<Record>& b);

// Where metadata records are kept. Every operation checks the token first.
// - SaveBatch replaces every record of the document of the first record (all
//   records of one call belong to one document) in one transaction: after a
//   failure the earlier records are still there. An empty list changes nothing.
// - ListByDocID: the document's records in store order.
// - DeleteByDocID: removes every record of the document (none is no error).
class Repository {
 public:
  virtual ~Repository() = default;
  virtual Status SaveBatch(CancelToken ctx, const std::vector<Record>& records) = 0;
  virtual Result<std::vector<Record>> ListByDocID(CancelToken ctx, const std::string& docId) = 0;
  virtual Status DeleteByDocID(CancelToken ctx, const std::string& docId) = 0;
};

}  // namespace tendra::metadata

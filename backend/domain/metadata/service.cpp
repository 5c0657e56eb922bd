/*
 * Turns a document's raw metadata and embedded picture fingerprints into key/value records, then
 * weighs how strongly two documents' records match. Comparison reads the records in two ways:
 * single-valued keys through a map in which the last record wins, and picture records straight
 * from the list, because their keys repeat. Each match raises a flag whose weight adds to the
 * score, and comparing a whole set repeats this for every pair. Nothing is kept between calls.
 */
#include "backend/domain/metadata/service.h"

#include <algorithm>

#include "backend/base/json.h"
#include "backend/base/text.h"
#include "backend/base/uuid.h"
#include "backend/domain/image/compare.h"
#include "backend/domain/image/extract.h"

namespace tendra::metadata {

namespace {

constexpr std::chrono::seconds kCloseWindow{300};

struct Flag {
  const char* code;
  double weight;
};

std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

Record MakeRecord(const std::string& docId, std::string key, std::string value, std::string source) {
  return Record{NewUuid(), docId, std::move(key), std::move(value), std::move(source)};
}

// Later records overwrite earlier ones with the same key, so a document with six picture digests
// keeps one here; imageHashes reads the list for that reason.
std::map<std::string, std::string> ValuesOf(const std::vector<Record>& records) {
  std::map<std::string, std::string> out;
  for (const Record& r : records) out[r.Key] = r.Value;
  return out;
}

// A missing key reads as empty text. The static string gives that case a reference that stays
// valid after the return; otherwise the reference lives only as long as the map.
const std::string& Get(const std::map<std::string, std::string>& m, const std::string& key) {
  static const std::string kEmpty;
  auto it = m.find(key);
  return it == m.end() ? kEmpty : it->second;
}

}  // namespace

const std::vector<std::string>& RawMetadataKeys() {
  static const std::vector<std::string> keys{"author",          "last_modified_by", "company",      "create_time",
                                             "creation_id",     "modify_time",      "creator_tool", "template_source",
                                             "title",           "producer",         "creator"};
  return keys;
}

Result<std::vector<Record>> Service::Extract(CancelToken ctx, const std::string& docId,
                                             const parse::ParsedDocument& doc, const std::string& filePath) const {
  if (auto st = CheckCancelled(ctx); !st) return Fail(st.error());
  std::vector<Record> out;
  for (const std::string& key : RawMetadataKeys()) {
    auto it = doc.RawMetadata.find(key);
    if (it == doc.RawMetadata.end()) continue;
    const std::string_view v = text::TrimSpace(it->second);
    if (!v.empty()) out.push_back(MakeRecord(docId, key, std::string(v), doc.ParserName));
  }
  const std::string path(text::TrimSpace(filePath));
  if (path.empty()) return out;
  // A failure here discards the metadata records already gathered: the caller gets either the full
  // list or an error.
  auto images = image::ExtractFingerprintsFromPath(path);
  if (!images) return WrapFail("extract embedded images from " + BaseName(path), images.error());
  const std::string source(kSourceEmbeddedImage);
  for (const image::EmbeddedImage& img : *images) {
    out.push_back(MakeRecord(docId, std::string(kKeyImageSHA256), img.SHA256, source));
    if (!img.PHash.empty())
      out.push_back(MakeRecord(docId, std::string(kKeyImagePHash), img.SHA256 + "|" + img.PHash, source));
  }
  if (!images->empty())
    out.push_back(MakeRecord(docId, std::string(kKeyImageCount), std::to_string(images->size()), source));
  return out;
}

Risk Service::ComparePair(const std::vector<Record>& a, const std::vector<Record>& b) const {
  Risk risk;
  // The ids come from the first record, so each list must belong to one document; an empty list
  // leaves its id empty.
  risk.DocAID = a.empty() ? std::string() : a.front().DocID;
  risk.DocBID = b.empty() ? std::string() : b.front().DocID;
  const auto va = ValuesOf(a), vb = ValuesOf(b);
  auto raise = [&](const Flag& f) {
    risk.Flags.emplace_back(f.code);
    risk.Score += f.weight;
  };
  // One emptiness test is enough: a value missing in b reads as empty and cannot equal a non-empty
  // x. No trimming or case folding happens here.
  auto sameNonEmpty = [&](const char* key) {
    const std::string& x = Get(va, key);
    return !x.empty() && x == Get(vb, key);
  };
  // A "same" time flag and its "close" twin exclude each other.
  auto timeFlags = [&](const char* key, const Flag& same, const Flag& close) {
    const std::string &x = Get(va, key), &y = Get(vb, key);
    if (x.empty() || y.empty()) return;
    // Equal texts count without being parsed, so "2024-03-01" on both sides is the same time. One
    // instant written in two zones differs as text and is only close.
    if (x == y) {
      raise(same);
    } else if (closeTimes(x, y, kCloseWindow)) {
      raise(close);
    }
  };
  // A name the writing program filled in says nothing about who wrote either bid.
  auto sameName = [&](const char* key) { return sameNonEmpty(key) && !IsProgramDefaultValue(key, Get(va, key)); };
  if (sameName("author")) raise({"same_author", 0.3});
  if (sameNonEmpty("creation_id")) raise({"same_creation_id", 0.3});
  if (sameName("last_modified_by")) raise({"same_last_modified_by", 0.2});
  timeFlags("create_time", {"same_create_time", 0.25}, {"close_create_time", 0.12});
  timeFlags("modify_time", {"same_modify_time", 0.15}, {"close_modify_time", 0.08});
  // An author the program filled in still counts as an author here: a shared
  // tool is only a clue when neither bid names anyone.
  const std::string toolA = creatorTool(va);
  if (!toolA.empty() && toolA == creatorTool(vb) && Get(va, "author").empty() && Get(vb, "author").empty())
    raise({"same_tool", 0.15});
  // Identical pictures would also look similar, so the weaker flag is tried only when no digest is
  // shared.
  if (!image::SharedHashes(imageHashes(a), imageHashes(b)).empty()) {
    raise({"shared_image_hash", 0.4});
  } else if (image::HasSimilarPHash(a, b, image::kSimilarThreshold)) {
    raise({"similar_image", 0.25});
  }
  // Author, creation id, editor, both times and a shared picture together reach 0.3 + 0.3 + 0.2 +
  // 0.25 + 0.15 + 0.4 = 1.6, which is cut to 1.
  risk.Score = std::min(risk.Score, 1.0);
  return risk;
}

std::map<PairKey, Risk> Service::CompareAll(const std::map<std::string, std::vector<Record>>& byDoc) const {
  std::map<PairKey, Risk> out;
  // The map's order is byte order, so the earlier id of each pair is the smaller.
  for (auto i = byDoc.begin(); i != byDoc.end(); ++i) {
    for (auto j = std::next(i); j != byDoc.end(); ++j) {
      out.emplace(PairKey{i->first, j->first}, ComparePair(i->second, j->second));
    }
  }
  return out;
}

std::string FlagsJSON(const std::vector<std::string>& flags) { return DumpJson(json::StringsOrNull(flags)); }

std::vector<std::string> ParseFlagsJSON(std::string_view textIn) {
  std::vector<std::string> out;
  auto j = ParseJson(textIn, 4);
  if (!j || !j->is_array()) return out;
  for (const Json& v : *j) {
    // One element of another type voids the whole list, including the strings already read.
    if (!v.is_string()) return {};
    out.push_back(v.get<std::string>());
  }
  return out;
}

std::vector<std::string> imageHashes(const std::vector<Record>& records) {
  std::vector<std::string> out;
  for (const Record& r : records) {
    if (r.Key != kKeyImageSHA256) continue;
    const std::string_view v = text::TrimSpace(r.Value);
    if (!v.empty()) out.emplace_back(v);
  }
  return out;
}

std::string creatorTool(const std::map<std::string, std::string>& values) {
  for (const char* key : {"creator_tool", "producer", "creator"}) {
    const std::string_view v = text::TrimSpace(Get(values, key));
    if (!v.empty()) return std::string(v);
  }
  return {};
}

bool closeTimes(std::string_view a, std::string_view b, std::chrono::seconds window) {
  auto ta = parseMetadataTime(a);
  auto tb = parseMetadataTime(b);
  if (!ta || !tb) return false;
  // The earlier time is taken from the later, so argument order does not matter, and the window's
  // edge is included.
  const auto diff = *ta > *tb ? *ta - *tb : *tb - *ta;
  return diff <= window;
}

Result<timefmt::TimePoint> parseMetadataTime(std::string_view textIn) {
  const std::string_view t = text::TrimSpace(textIn);
  if (t.empty()) return Fail("empty time");
  // With a zone ("Z" or an offset), with or without a fraction.
  if (auto p = timefmt::ParseRfc3339(t)) return p->time;
  // Without a zone, the date and time separated by "T" or a blank: UTC.
  if (t.size() >= 19 && (t[10] == 'T' || t[10] == ' ')) {
    // "2024-03-01 10:00:00" becomes "2024-03-01T10:00:00Z". The length of 19 covers a full date
    // and time and makes index 10 valid. A text that already ends in a zone but uses a blank gets
    // a second one and still fails.
    std::string utc(t);
    utc[10] = 'T';
    utc += 'Z';
    if (auto p = timefmt::ParseRfc3339(utc)) return p->time;
  }
  return Fail("parsing time \"" + std::string(t) + "\": not a known time form");
}

}  // namespace tendra::metadata

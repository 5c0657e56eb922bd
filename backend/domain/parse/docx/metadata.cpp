/*
 * Collects document properties into one map that the readers fill in turn. Each reader gets its
 * part through decodePart, which opens the archive, parses the XML and checks the root name, and a
 * reader whose part fails returns without touching the map. Most values pass through putTrimmed,
 * which keeps blanks out. The order matters in one place: readTemplateSource looks at what
 * readAppProps has stored and searches the relationships only if no template is there.
 */
#include "backend/domain/parse/docx/metadata.h"

#include <fmt/format.h>

#include <optional>

#include "backend/base/text.h"
#include "backend/base/timefmt.h"
#include "backend/platform/docxtree/package.h"
#include "backend/platform/xml/xml.h"

namespace tendra::parse::docx {

namespace {

constexpr uint64_t kPropertyPartCap = 16ull << 20;

// The decoded root of a part when it is named rootName; nullopt on any failure.
struct DecodedPart {
  // Travels with root, so the document that the node was taken from lives as long as the node is
  // used.
  xml::Document doc;
  xml::Node root;
};

std::optional<DecodedPart> decodePart(const std::string& path, std::string_view name, std::string_view rootName) {
  auto data = openZipEntry(path, name);
  if (!data) return std::nullopt;
  auto doc = xml::Document::Parse(*data);
  if (!doc) return std::nullopt;
  xml::Node root = doc->Root();
  if (root.Name() != rootName) return std::nullopt;
  // The node is taken before the document is moved, so this relies on nodes staying valid across a
  // move of their Document.
  return DecodedPart{std::move(*doc), root};
}

// A blank value is ignored, not stored, and an earlier entry under the key stays.
void putTrimmed(RawMetadata& meta, const char* key, std::string_view value) {
  std::string_view v = text::TrimSpace(value);
  if (!v.empty()) meta[key] = std::string(v);
}

}  // namespace

Result<std::string> openZipEntry(const std::string& path, std::string_view name) {
  zip::Limits limits;
  limits.maxEntryBytes = kPropertyPartCap;
  auto ar = zip::Archive::Open(path, limits);
  if (!ar) return Fail(ar.error());
  const zip::Entry* e = ar->Find(name);
  if (e == nullptr) return Fail("file does not exist");
  return ar->ReadAll(*e);
}

std::string normalizeTemplateRef(std::string_view ref) {
  std::string s(text::TrimSpace(ref));
  if (s.empty()) return s;
  // Done first, so that the prefix test and the search for the last separator need to know only
  // one kind of slash.
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  if (s.rfind("file:///", 0) == 0) s.erase(0, 8);
  if (s.empty()) return ".";
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  // The loop above leaves at least one character, so "///" ends as "/". Without this return the
  // cut after the last slash would give an empty name.
  if (s == "/") return s;
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

// Reads the text from left to right through the shrinking view s, while t keeps the trimmed input.
// At the first mismatch t is returned, so an odd time is kept as written and not lost.
std::string normalizeOfficeTime(std::string_view value) {
  std::string_view t = text::TrimSpace(value);
  if (t.empty()) return {};
  std::string_view s = t;
  // Near the end of the text this yields a shorter piece instead of failing, which is why the
  // callers check the size of fixed-width fields.
  auto take = [&s](size_t n) {
    std::string_view part = s.substr(0, std::min(n, s.size()));
    s.remove_prefix(part.size());
    return part;
  };
  auto expect = [&s](char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
  };
  std::string_view y = take(4);
  if (!text::AllAsciiDigits(y) || y.size() != 4 || !expect('-')) return std::string(t);
  std::string_view mo = take(2);
  if (!text::AllAsciiDigits(mo) || mo.size() != 2 || !expect('-')) return std::string(t);
  std::string_view d = take(2);
  if (!text::AllAsciiDigits(d) || d.size() != 2 || !expect('T')) return std::string(t);
  // Hours take one or two digits.
  size_t hourLen = (s.size() >= 2 && s[0] >= '0' && s[0] <= '9' && s[1] >= '0' && s[1] <= '9') ? 2 : 1;
  std::string_view h = take(hourLen);
  if (!text::AllAsciiDigits(h) || !expect(':')) return std::string(t);
  std::string_view mi = take(2);
  if (!text::AllAsciiDigits(mi) || mi.size() != 2 || !expect(':')) return std::string(t);
  std::string_view se = take(2);
  if (!text::AllAsciiDigits(se) || se.size() != 2) return std::string(t);
  // A fraction is dropped, not rounded: 10.5 seconds stays 10. A dot without digits makes the text
  // invalid.
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    if (n == 0) return std::string(t);
    s.remove_prefix(n);
  }
  int offsetMinutes = 0;
  if (s == "Z" || s.empty()) {
    offsetMinutes = 0;
  } else if (s.size() == 6 && (s[0] == '+' || s[0] == '-') && text::AllAsciiDigits(s.substr(1, 2)) && s[3] == ':' &&
             text::AllAsciiDigits(s.substr(4, 2))) {
    int oh = text::AsciiDigitsValue(s.substr(1, 2));
    int om = text::AsciiDigitsValue(s.substr(4, 2));
    if (oh > 23 || om > 59) return std::string(t);
    // Signed minutes: "+08:00" gives 480, "-05:30" gives -330.
    offsetMinutes = (oh * 60 + om) * (s[0] == '-' ? -1 : 1);
  } else {
    return std::string(t);
  }
  int year = text::AsciiDigitsValue(y), month = text::AsciiDigitsValue(mo), day = text::AsciiDigitsValue(d), hour = text::AsciiDigitsValue(h), minute = text::AsciiDigitsValue(mi), second = text::AsciiDigitsValue(se);
  // Up to here only the shape was checked. This catches values such as 30 February or hour 24.
  if (!timefmt::ValidDate(year, month, day) || hour > 23 || minute > 59 || second > 59) return std::string(t);
  // The clock fields are written as read, not shifted to UTC, because the offset is appended
  // below. An hour of one digit gets its leading zero here.
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", year, month, day, hour, minute, second);
  // A written offset of zero, "+00:00" or "-00:00", also ends as "Z".
  if (offsetMinutes == 0) {
    out += "Z";
  } else {
    // The sign is taken off first, since division and remainder of a negative number would both be
    // negative: 330 gives 5 and 30, written "-05:30".
    int a = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    out += fmt::format("{}{:02d}:{:02d}", offsetMinutes < 0 ? '-' : '+', a / 60, a % 60);
  }
  return out;
}

void readCoreProps(const std::string& path, RawMetadata& meta) {
  auto part = decodePart(path, "docProps/core.xml", "coreProperties");
  if (!part) return;
  const xml::Node& r = part->root;
  putTrimmed(meta, "author", r.ChildText("creator"));
  putTrimmed(meta, "last_modified_by", r.ChildText("lastModifiedBy"));
  putTrimmed(meta, "title", r.ChildText("title"));
  putTrimmed(meta, "subject", r.ChildText("subject"));
  putTrimmed(meta, "keywords", r.ChildText("keywords"));
  putTrimmed(meta, "revision", r.ChildText("revision"));
  // A time that cannot be normalised is still stored, as its trimmed text.
  putTrimmed(meta, "create_time", normalizeOfficeTime(r.ChildText("created")));
  putTrimmed(meta, "modify_time", normalizeOfficeTime(r.ChildText("modified")));
}

void readAppProps(const std::string& path, RawMetadata& meta) {
  auto part = decodePart(path, "docProps/app.xml", "Properties");
  if (!part) return;
  const xml::Node& r = part->root;
  putTrimmed(meta, "company", r.ChildText("Company"));
  putTrimmed(meta, "creator_tool", r.ChildText("Application"));
  putTrimmed(meta, "template_source", normalizeTemplateRef(r.ChildText("Template")));
}

std::string lookupRelationshipTarget(const std::string& path, std::string_view relsPart, std::string_view relId) {
  auto part = decodePart(path, relsPart, "Relationships");
  if (!part) return {};
  for (const xml::Node& rel : part->root.Children("Relationship")) {
    // The id alone is not enough: an entry with the right id but another type is passed over and
    // the search goes on.
    if (rel.Attr("Id") == relId && rel.Attr("Type").find("attachedTemplate") != std::string_view::npos) {
      return std::string(rel.Attr("Target"));
    }
  }
  return {};
}

void readTemplateSource(const std::string& path, RawMetadata& meta) {
  auto have = meta.find("template_source");
  // A template named by the app properties wins over the attached one.
  if (have != meta.end() && !text::TrimSpace(have->second).empty()) return;
  auto part = decodePart(path, "word/settings.xml", "settings");
  if (!part) return;
  xml::Node attached = part->root.Child("attachedTemplate");
  if (!attached.Valid()) return;
  std::string id(attached.Attr("id"));
  // Only the blank test trims; the lookup compares the id exactly as written.
  if (text::TrimSpace(id).empty()) return;
  std::string target = lookupRelationshipTarget(path, "word/_rels/settings.xml.rels", id);
  if (target.empty()) {
    // The main part's own relationships, wherever the package puts the main part.
    std::string mainRels = docxtree::RelationshipsPartOf(docxtree::kDefaultMainPart);
    // If the archive does not open here, the relationships of the default main part are used.
    if (auto archive = zip::Archive::Open(path)) mainRels = docxtree::FindMainPart(*archive).relsName;
    target = lookupRelationshipTarget(path, mainRels, id);
  }
  // With no target found the reference is empty, and no key is written.
  putTrimmed(meta, "template_source", normalizeTemplateRef(target));
}

void readCreationID(const std::string& path, RawMetadata& meta) {
  auto part = decodePart(path, "docProps/custom.xml", "Properties");
  if (!part) return;
  for (const xml::Node& prop : part->root.Children("property")) {
    if (prop.Attr("name") != "ICV") continue;
    std::string v(text::TrimSpace(prop.ChildText("lpwstr")));
    if (v.empty()) v = std::string(text::TrimSpace(prop.ChildText("bstr")));
    if (!v.empty()) meta["creation_id"] = v;
    // The first property named "ICV" decides, even when both of its values are blank; later ones
    // are not looked at.
    return;
  }
}

RawMetadata ExtractFileMetadata(const std::string& path) {
  RawMetadata meta;
  readCoreProps(path, meta);
  // Has to run before readTemplateSource, which checks the entry this call may write.
  readAppProps(path, meta);
  readTemplateSource(path, meta);
  readCreationID(path, meta);
  return meta;
}

}  // namespace tendra::parse::docx

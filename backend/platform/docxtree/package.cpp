/*
 * Locates the main document part of a DOCX archive and serves part bytes from a cache.
 * Constructing a Package runs FindMainPart at once, which follows the package relationships to an
 * entry name or settles on the default. From then on Bytes inflates a part on its first request
 * and replays the kept outcome afterwards. The two name functions work on strings alone and never
 * consult the archive.
 */
#include "backend/platform/docxtree/package.h"

#include <vector>

#include "backend/platform/xml/xml.h"

namespace tendra::docxtree {
namespace {

// Matched as a suffix, so the transitional and strict forms of the type, whose prefixes differ,
// both count.
constexpr std::string_view kOfficeDocumentType = "/officeDocument";

// The target of the first internal officeDocument relationship; "" when none.
std::string OfficeDocumentTarget(const zip::Archive& archive) {
  const zip::Entry* rels = archive.Find("_rels/.rels");
  // The size is checked before inflating, so an oversized part costs nothing.
  if (rels == nullptr || rels->size > kMaxPackageRelsBytes) return "";
  auto data = archive.ReadAll(*rels);
  if (!data) return "";
  auto doc = xml::Document::Parse(*data);
  if (!doc) return "";
  for (const xml::Node& rel : doc->Root().Children("Relationship")) {
    if (!rel.Attr("Type").ends_with(kOfficeDocumentType)) continue;
    if (rel.Attr("TargetMode") == "External") continue;
    std::string_view target = rel.Attr("Target");
    if (target.empty()) continue;
    return ResolveTarget("", target);
  }
  return "";
}

}  // namespace

MainPart FindMainPart(const zip::Archive& archive) {
  std::string name = OfficeDocumentTarget(archive);
  if (name.empty() || archive.Find(name) == nullptr) name = std::string(kDefaultMainPart);
  MainPart part;
  // Must come before the move below, which empties name.
  part.relsName = RelationshipsPartOf(name);
  part.name = std::move(name);
  return part;
}

Package::Package(std::shared_ptr<const zip::Archive> archive)
    : archive_(std::move(archive)),
      main_(FindMainPart(*archive_)),
      parts_(std::make_unique<std::map<std::string, Result<std::string>, std::less<>>>()) {}

Result<Package> Package::Open(const std::string& path, const zip::Limits& limits) {
  auto archive = zip::Archive::Open(path, limits);
  if (!archive) return std::unexpected(archive.error());
  return Package(std::make_shared<const zip::Archive>(std::move(*archive)));
}

Package Package::Over(const zip::Archive& archive) {
  // The empty deleter makes this a borrowed pointer: destroying the package leaves the archive
  // alone.
  return Package(std::shared_ptr<const zip::Archive>(&archive, [](const zip::Archive*) {}));
}

Result<std::string_view> Package::Bytes(std::string_view name) const {
  auto it = parts_->find(name);
  // Failures are stored as well, so a bad part is not inflated again.
  if (it == parts_->end()) it = parts_->emplace(std::string(name), archive_->ReadAll(name)).first;
  if (!it->second) return std::unexpected(it->second.error());
  return std::string_view(*it->second);
}

std::string RelationshipsPartOf(std::string_view partName) {
  size_t slash = partName.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? std::string_view() : partName.substr(0, slash + 1);
  std::string_view file = slash == std::string_view::npos ? partName : partName.substr(slash + 1);
  std::string out(dir);
  out += "_rels/";
  out += file;
  out += ".rels";
  return out;
}

std::string ResolveTarget(std::string_view sourcePart, std::string_view target) {
  std::vector<std::string_view> segments;
  auto push = [&segments](std::string_view path) {
    while (!path.empty()) {
      size_t slash = path.find('/');
      std::string_view seg = path.substr(0, slash);
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
      if (seg.empty() || seg == ".") continue;
      if (seg == "..") {
        // At the root ".." is ignored: "word/sub/document.xml" with "../../../../x.xml" pops two
        // folders, skips two, and gives "x.xml".
        if (!segments.empty()) segments.pop_back();
        continue;
      }
      segments.push_back(seg);
    }
  };
  if (!target.starts_with('/')) {
    size_t slash = sourcePart.rfind('/');
    if (slash != std::string_view::npos) push(sourcePart.substr(0, slash));
  }
  push(target);
  std::string out;
  for (std::string_view seg : segments) {
    if (!out.empty()) out += '/';
    out += seg;
  }
  return out;
}

}  // namespace tendra::docxtree

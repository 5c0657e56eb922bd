// Where the parts of a DOCX package live.
//
// The main document part is the one the package relationships ("_rels/.rels")
// name with a relationship of type officeDocument; most writers call it
// "word/document.xml", but some do not, so readers must never assume the name.
// When the relationships are missing, unreadable, name no officeDocument part or
// name one the archive does not hold, the main part is "word/document.xml" (which
// may then be missing too; the reader of the part reports that).
//
// Relationship targets are resolved the way packages define them: relative to
// the folder of the part whose relationships name them, or from the package root
// when they start with "/". "." and ".." segments are resolved; ".." never climbs
// above the root.
//
// A Package is one opened DOCX archive with its main part found. Every part read
// through it is inflated once and kept while the package lives, so the readers of
// one parse share the bytes instead of inflating the same part again. It is owned
// by one parse at a time (not thread-safe) and keeps nothing across parses.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "backend/platform/zip/zip.h"

namespace tendra::docxtree {

inline constexpr std::string_view kDefaultMainPart = "word/document.xml";

// Package relationships larger than this are not read (the default applies).
inline constexpr uint64_t kMaxPackageRelsBytes = 1u << 20;

struct MainPart {
  std::string name;      // entry name of the main document part, "word/document.xml"
  std::string relsName;  // entry name of its relationships, "word/_rels/document.xml.rels"
};

// The main document part of the archive, found once per parse; never fails.
MainPart FindMainPart(const zip::Archive& archive);

// The relationships part of a part: "word/document2.xml" ->
// "word/_rels/document2.xml.rels"; "" (the package itself) -> "_rels/.rels".
std::string RelationshipsPartOf(std::string_view partName);

// The entry name a relationship target of sourcePart refers to ("" for the
// package root as source): ("word/document.xml", "media/image1.png") ->
// "word/media/image1.png"; ("", "/word/document.xml") -> "word/document.xml".
std::string ResolveTarget(std::string_view sourcePart, std::string_view target);

class Package {
 public:
  // Opens the archive at path under limits (errors as zip::Archive::Open) and
  // finds its main part.
  static Result<Package> Open(const std::string& path, const zip::Limits& limits = {});
  // A package over an archive the caller keeps open for the package's lifetime.
  static Package Over(const zip::Archive& archive);

  const zip::Archive& Archive() const { return *archive_; }
  const MainPart& Main() const { return main_; }

  // The whole bytes of the entry named name, read on the first call and kept;
  // errors as zip::Archive::ReadAll ("missing <name>" for an absent entry), and the
  // same error again on later calls. The view stays valid while the package lives.
  Result<std::string_view> Bytes(std::string_view name) const;
  Result<std::string_view> MainBytes() const { return Bytes(main_.name); }

 private:
  explicit Package(std::shared_ptr<const zip::Archive> archive);

  std::shared_ptr<const zip::Archive> archive_;
  MainPart main_;
  // Map nodes never move, so views into the kept bytes survive later reads and
  // moves of the package.
  std::unique_ptr<std::map<std::string, Result<std::string>, std::less<>>> parts_;
};

}  // namespace tendra::docxtree

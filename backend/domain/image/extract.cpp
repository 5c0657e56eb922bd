/*
 * Pulls pictures out of a DOCX package by walking the archive entries in its media folder and
 * hashing their bytes. Page and ordinal data come from a separate walk over the drawings, joined
 * in three steps: relationship id to media base name, base name to digest, digest to picture. The
 * digest map must therefore be complete before the anchors are filled in; repeated digests are
 * dropped last. The loaders by digest and by ordinal reopen the file and read media parts without
 * building that list. PDF files are only dispatched from here.
 */
#include "backend/domain/image/extract.h"

#include <fmt/format.h>

#include <unordered_set>

#include "backend/base/hash.h"
#include "backend/base/text.h"
#include "backend/domain/image/extract_internal.h"
#include "backend/domain/image/phash.h"
#include "backend/domain/parse/docx/figures.h"
#include "backend/domain/parse/docx/page_labels.h"
#include "backend/platform/docxtree/package.h"
#include "backend/platform/regex/regex.h"
#include "backend/platform/xml/xml.h"
#include "backend/platform/zip/zip.h"

namespace tendra::image {

namespace {

// The media folder of a package: "media/" beside its main part ("word/media/").
std::string MediaPrefix(const docxtree::Package& pkg) { return parse::docx::partFolderOfMain(pkg) + "media/"; }

// Only '/' separates, as in archive entry names. A folder entry such as "word/media/" gives an
// empty name, which the callers skip. The result is a view into the argument and must not outlive
// it.
std::string_view BaseName(std::string_view name) {
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The result keeps its dot, as MediaFormat expects: "Image1.PNG" gives ".png". The argument must
// already be a base name, or a dot in a folder name could be taken for the extension.
std::string SlashExt(std::string_view base) {
  const size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string() : text::AsciiLower(base.substr(dot));
}

const regex::Regex& RelationRe() {
  // Compiled once, on first use. The [^>]* part cannot cross the end of a tag, so an id is never
  // paired with the target of a following element.
  static const regex::Regex re = regex::Regex::MustCompile(R"re(Id="([^"]+)"[^>]*Target="([^"]+)")re");
  return re;
}

// Relation id -> media base name, from the main part's relationships; empty
// when the part is missing.
std::map<std::string, std::string> MediaRelations(const docxtree::Package& pkg) {
  std::map<std::string, std::string> out;
  auto data = pkg.Bytes(pkg.Main().relsName);
  if (!data) return out;
  for (const auto& m : RelationRe().FindAll(*data)) {
    std::string_view target = m.Group(*data, 2);
    // "../media/image1.png" and "/word/media/image1.png" both end up as "image1.png"; targets
    // without a media folder, such as styles, are left out.
    if (target.starts_with("../")) target.remove_prefix(3);
    if (target.starts_with("/")) target.remove_prefix(1);
    // Lower-casing is for this test alone. The stored name keeps its case because it is later
    // compared exactly with archive entry names.
    if (text::AsciiLower(target).find("media/") == std::string::npos) continue;
    out[std::string(m.Group(*data, 1))] = std::string(BaseName(target));
  }
  return out;
}

// The main document part's text; "" when missing or unreadable.
std::string_view ReadMainDocument(const docxtree::Package& pkg) {
  auto data = pkg.MainBytes();
  // Callers treat an empty view as no document: FillAnchors leaves the pictures without pages,
  // while LoadDOCXFigureByOrdinal fails.
  return data ? *data : std::string_view();
}

// A media entry's bytes when it can be read, is within the picture cap and has
// at least 16 bytes.
std::optional<std::string> ReadMedia(const zip::Archive& archive, const zip::Entry& e) {
  // Checked before reading, so an oversized part is not loaded first and rejected afterwards. A
  // part of exactly kMaxPictureBytes is still accepted.
  if (e.size > kMaxPictureBytes) return std::nullopt;
  auto data = archive.ReadAll(e);
  if (!data || data->size() < 16) return std::nullopt;
  return std::move(*data);
}

// Pages, labels and figure ordinals from the drawings of the main part.
void FillAnchors(const docxtree::Package& pkg, const std::map<std::string, std::string>& digestByBase,
                 std::vector<EmbeddedImage>& images) {
  // Without relationships or document text the pictures simply keep page 0 and ordinal 0; missing
  // anchors are not an error.
  const std::map<std::string, std::string> rels = MediaRelations(pkg);
  const std::string_view xml = ReadMainDocument(pkg);
  if (xml.empty()) return;
  struct Anchor {
    int64_t fig = 0, page = 0;
  };
  // Keyed by digest rather than file name, so parts with equal bytes share one anchor and it does
  // not matter which copy survives DropRepeatedDigests.
  std::map<std::string, Anchor> anchors;
  auto reader = xml::TokenReader::FromString(xml);
  int64_t number = 0;
  for (const auto& d : parse::docx::ListDrawingLocates(&reader)) {
    // Counted before the lookups, so a drawing that leads to no known picture still uses up its
    // number: if the second of three cannot be resolved, the third keeps ordinal 3.
    ++number;
    auto rel = rels.find(d.EmbedID);
    if (rel == rels.end()) continue;
    auto digest = digestByBase.find(rel->second);
    if (digest == digestByBase.end()) continue;
    // try_emplace ignores later drawings of the same picture, which keeps the first position. A
    // page of 0 or less becomes 1, so an anchored picture never has the "unknown" page 0.
    anchors.try_emplace(digest->second, Anchor{number, d.Page > 0 ? d.Page : 1});
  }
  const auto labels = parse::docx::BuildPrintedPageLabels(pkg);
  for (EmbeddedImage& img : images) {
    auto a = anchors.find(img.SHA256);
    if (a == anchors.end()) continue;
    img.ParaIndex = a->second.fig;
    img.Page = a->second.page;
    // Labels are optional twice over: the document may have none, or none for this page. PageLabel
    // then stays empty and Page still holds the physical page.
    if (labels) {
      auto l = labels->find(img.Page);
      if (l != labels->end()) img.PageLabel = l->second;
    }
  }
}

}  // namespace

namespace detail {

// Takes a lower-case extension with its dot. An empty result means the part is not listed as a
// picture; ".emz", for example, is absent here. The transparent comparator allows lookup by view
// without building a string.
std::string MediaFormat(std::string_view ext) {
  static const std::map<std::string, std::string, std::less<>> kTable{
      {".png", "png"},  {".jpg", "jpeg"}, {".jpeg", "jpeg"}, {".gif", "gif"}, {".bmp", "bmp"},
      {".tif", "tiff"}, {".tiff", "tiff"}, {".emf", "emf"},  {".wmf", "wmf"},
  };
  auto it = kTable.find(ext);
  return it == kTable.end() ? std::string() : it->second;
}

// Takes over the bytes, so the digest, size and perceptual hash are all computed before the final
// move.
void Fingerprint(EmbeddedImage& img, std::string&& bytes, bool withBytes) {
  img.SHA256 = hash::Sha256Hex(bytes);
  img.Size = static_cast<int64_t>(bytes.size());
  // The other formats, such as "tiff", "emf" and "wmf", get a digest but no perceptual hash.
  const bool hashable = img.Format == "png" || img.Format == "gif" || img.Format == "bmp" || img.Format == "jpeg";
  if (hashable && bytes.size() <= kMaxHashBytes) {
    // A picture that cannot be hashed keeps an empty PHash and stays in the list.
    if (auto h = ComputePHash(bytes)) img.PHash = std::move(*h);
  }
  // Without withBytes, Data stays null and Bytes() is empty, but Size still tells how many bytes
  // were hashed.
  if (withBytes) img.Data = std::make_shared<const std::string>(std::move(bytes));
}

// Needs SHA256 filled in on each picture. Digests A, B, A become A, B, with the order of the
// survivors unchanged.
void DropRepeatedDigests(std::vector<EmbeddedImage>& images) {
  if (images.size() < 2) return;
  std::unordered_set<std::string> seen;
  std::vector<EmbeddedImage> kept;
  kept.reserve(images.size());
  for (EmbeddedImage& img : images) {
    // The set stores its own copy of the digest, so moving the picture out afterwards does not
    // disturb it.
    if (seen.insert(img.SHA256).second) kept.push_back(std::move(img));
  }
  images = std::move(kept);
}

Result<std::vector<EmbeddedImage>> ExtractDOCX(const std::string& path, bool withBytes) {
  auto pkg = docxtree::Package::Open(path);
  if (!pkg) return Fail(pkg.error());
  const std::string mediaPrefix = MediaPrefix(*pkg);
  std::vector<EmbeddedImage> out;
  // Every media part, whatever its extension, for the drawings' anchors.
  std::map<std::string, std::string> digestByBase;
  for (const zip::Entry& e : pkg->Archive().Entries()) {
    if (!e.name.starts_with(mediaPrefix)) continue;
    const std::string_view base = BaseName(e.name);
    // The media folder can have an entry of its own, whose base name is empty.
    if (base.empty()) continue;
    auto bytes = ReadMedia(pkg->Archive(), e);
    if (!bytes) continue;
    EmbeddedImage img;
    img.FileName = std::string(base);
    img.Format = MediaFormat(SlashExt(base));
    if (img.Format.empty()) {
      // The part is not returned, but its digest is still recorded. If a drawing uses "image1.bin"
      // and "image2.png" has the same bytes, the PNG receives that drawing's page and ordinal.
      digestByBase[img.FileName] = hash::Sha256Hex(*bytes);
      continue;
    }
    Fingerprint(img, std::move(*bytes), withBytes);
    // The bytes have been moved away by now, so the digest is taken from the picture.
    digestByBase[img.FileName] = img.SHA256;
    out.push_back(std::move(img));
  }
  // The anchors walk the whole main part and build its page labels: a file
  // without pictures has nothing to anchor.
  if (!out.empty()) FillAnchors(*pkg, digestByBase, out);
  DropRepeatedDigests(out);
  return out;
}

}  // namespace detail

// Unlike SlashExt, this takes a whole path and accepts both separators. Cutting to the last
// element first keeps folder dots out: "v1.2/report" gives "", not ".2/report".
std::string PathExt(std::string_view path) {
  const size_t sep = path.find_last_of("/\\");
  const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : text::AsciiLower(name.substr(dot));
}

bool CanExtractEmbeddedImages(std::string_view path) {
  const std::string ext = PathExt(path);
  return ext == ".docx" || ext == ".pdf";
}

Result<std::vector<EmbeddedImage>> extractFromPath(const std::string& path, bool withBytes) {
  const std::string ext = PathExt(path);
  if (ext == ".pdf") return detail::ExtractPDF(path, withBytes);
  if (ext == ".docx") return detail::ExtractDOCX(path, withBytes);
  // An unsupported extension counts as a file without pictures, so callers need not filter by type
  // first.
  return std::vector<EmbeddedImage>{};
}

Result<std::vector<EmbeddedImage>> ExtractFromPath(const std::string& path) { return extractFromPath(path, true); }

Result<std::vector<EmbeddedImage>> ExtractFingerprintsFromPath(const std::string& path) {
  // The same parts are read and hashed as with bytes, but each picture's bytes are released once
  // fingerprinted, so memory does not grow with the whole file.
  return extractFromPath(path, false);
}

std::map<std::string, EmbeddedImage> LoadImagesBySHASet(const std::string& path,
                                                         const std::set<std::string>& digests) {
  std::map<std::string, EmbeddedImage> out;
  // PDF files end here as well, with an empty map.
  if (digests.empty() || PathExt(path) != ".docx") return out;
  auto pkg = docxtree::Package::Open(path);
  if (!pkg) return out;
  const std::string mediaPrefix = MediaPrefix(*pkg);
  for (const zip::Entry& e : pkg->Archive().Entries()) {
    // The map only ever receives digests from the set, one entry each, so equal sizes mean that
    // all were found and the remaining entries need not be read.
    if (out.size() == digests.size()) break;
    if (!e.name.starts_with(mediaPrefix)) continue;
    const std::string_view base = BaseName(e.name);
    const std::string format = detail::MediaFormat(SlashExt(base));
    // Name and extension are tested before reading, which avoids unpacking parts that could not be
    // returned.
    if (base.empty() || format.empty()) continue;
    auto bytes = ReadMedia(pkg->Archive(), e);
    if (!bytes) continue;
    std::string digest = hash::Sha256Hex(*bytes);
    // Of several parts with the same bytes the first in archive order is kept, along with its file
    // name.
    if (!digests.contains(digest) || out.contains(digest)) continue;
    EmbeddedImage img;
    img.SHA256 = digest;
    img.FileName = std::string(base);
    img.Format = format;
    img.Size = static_cast<int64_t>(bytes->size());
    img.Data = std::make_shared<const std::string>(std::move(*bytes));
    // The digest was copied into the picture above, so it can now be moved into the key.
    out.emplace(std::move(digest), std::move(img));
  }
  return out;
}

std::optional<EmbeddedImage> LoadImageBySHA(const std::string& path, std::string_view digest) {
  const std::string d = text::AsciiLower(text::TrimSpace(digest));
  // This is a lower bound on length, not support for prefixes: the lookup compares the whole
  // digest, so the first 16 digits of a real one pass here and still find nothing.
  if (d.size() < 16) return std::nullopt;
  auto found = LoadImagesBySHASet(path, {d});
  if (found.empty()) return std::nullopt;
  return std::move(found.begin()->second);
}

std::optional<EmbeddedImage> FindBySHA(const std::vector<EmbeddedImage>& images, std::string_view digest) {
  // Compares the digest as given, without the trimming and lower-casing of LoadImageBySHA. The
  // returned copy shares its bytes with the picture in the list.
  for (const EmbeddedImage& img : images)
    if (img.SHA256 == digest) return img;
  return std::nullopt;
}

Result<EmbeddedImage> LoadDOCXFigureByOrdinal(const std::string& path, int64_t ordinal) {
  if (ordinal < 1) return Fail("invalid figure ordinal");
  auto pkg = docxtree::Package::Open(path);
  if (!pkg) return Fail(pkg.error());
  const zip::Archive& archive = pkg->Archive();
  const std::string_view xml = ReadMainDocument(*pkg);
  if (xml.empty()) return Fail("missing document.xml");
  const auto rels = MediaRelations(*pkg);
  const std::vector<std::string> figures = parse::docx::listFigureRelIDs(xml);
  if (ordinal > static_cast<int64_t>(figures.size())) return Fail(fmt::format("figure ordinal {} not found", ordinal));
  // Ordinals start at 1 and the list at 0, so ordinal 1 reads element 0; the range was checked on
  // both ends above.
  const std::string& id = figures[static_cast<size_t>(ordinal - 1)];
  // A figure without a picture has an empty id but still holds its place in the list; it is
  // reported as having no embed target.
  auto rel = id.empty() ? rels.end() : rels.find(id);
  if (rel == rels.end()) return Fail(fmt::format("figure ordinal {} has no embed target", ordinal));
  const std::string& base = rel->second;
  std::optional<std::string> bytes;
  // The exact path beside the main part is tried first.
  if (const zip::Entry* e = archive.Find(MediaPrefix(*pkg) + base)) bytes = ReadMedia(archive, *e);
  if (!bytes) {
    for (const zip::Entry& e : archive.Entries()) {
      // Falls back to a part of the same base name in another media folder. The scan stops at the
      // first match even if it cannot be read, and the figure is then reported as missing.
      if (BaseName(e.name) != base || e.name.find("media/") == std::string::npos) continue;
      bytes = ReadMedia(archive, e);
      break;
    }
  }
  if (!bytes) return Fail(fmt::format("media {} missing", base));
  EmbeddedImage img;
  img.FileName = base;
  const std::string ext = SlashExt(base);
  img.Format = detail::MediaFormat(ext);
  // An extension outside the table is passed on without its dot, so "image1.emz" gives "emz" where
  // ExtractDOCX would leave the part out.
  if (img.Format.empty()) img.Format = ext.empty() ? std::string() : ext.substr(1);
  img.Size = static_cast<int64_t>(bytes->size());
  img.Data = std::make_shared<const std::string>(std::move(*bytes));
  // The digest, perceptual hash, page and label are not filled in here; the ordinal is the
  // caller's own.
  img.ParaIndex = ordinal;
  return img;
}

}  // namespace tendra::image

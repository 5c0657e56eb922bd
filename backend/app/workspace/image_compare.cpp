/*
 * Builds the picture comparison of a pair, completes it and writes it back to the pair's column.
 * imageCompareForPair decides the path: a stored record is decoded and topped up, otherwise both
 * files are extracted and compared. Thumbnails come from ever costlier sources, and sideNeedsThumb
 * decides which sides still want one. Locations are filled at once for a stored record viewed
 * without thumbnails, and on a shared background queue when thumbnails are asked for.
 * LocateVersion marks a record as located and stops further location passes.
 */
#include "backend/app/workspace/image_compare.h"

#include <map>
#include <set>
#include <utility>

#include "backend/app/workspace/image_deriv_init.h"
#include "backend/app/workspace/image_remap.h"
#include "backend/app/workspace/pair_documents.h"
#include "backend/base/log.h"
#include "backend/base/text.h"
#include "backend/domain/image/compare.h"
#include "backend/domain/image/deriv.h"
#include "backend/domain/image/warmup.h"

namespace tendra::app {

namespace {

const CancelToken kBackground{};

// The fields of one side of a match.
struct Side {
  // The members refer into the match, so assigning through a Side changes the match, and a Side
  // must not outlive it.
  std::string& sha;
  std::string& fileName;
  std::string& format;
  std::string& thumb;
  std::string& thumbRef;
  int64_t& segIndex;
  int64_t& figure;
  int64_t& page;
  std::string& pageLabel;
};

Side SideOf(ImageMatchDTO& m, char side) {
  if (side == 'a')
    return {m.SHA256A, m.FileNameA, m.FormatA, m.ThumbA, m.ThumbRefA, m.SegAIndex, m.FigureOrdinalA, m.PageA,
            m.PageLabelA};
  return {m.SHA256B, m.FileNameB, m.FormatB, m.ThumbB, m.ThumbRefB, m.SegBIndex, m.FigureOrdinalB, m.PageB,
          m.PageLabelB};
}

// The cast lets both overloads share one mapping. Use the result for reading only: const on a Side
// does not protect the strings and numbers its references point to.
const Side SideOf(const ImageMatchDTO& m, char side) { return SideOf(const_cast<ImageMatchDTO&>(m), side); }

constexpr char kSides[] = {'a', 'b'};

// Pictures by digest as stored; the first of a digest wins.
std::map<std::string, const image::EmbeddedImage*> IndexByDigest(const std::vector<image::EmbeddedImage>& images) {
  // The map points into the given vector, so that vector must outlive it and must not be resized
  // while the map is in use.
  std::map<std::string, const image::EmbeddedImage*> out;
  for (const auto& img : images) out.emplace(img.SHA256, &img);
  return out;
}

image::BoundedWorkQueue& LocateQueue() {
  // Created on first use and shared by the whole process, so all location tasks compete for the
  // same workers and capacity.
  static image::BoundedWorkQueue queue(kImageLocateWorkers, kImageLocateQueueCapacity);
  return queue;
}

}  // namespace

image::BoundedWorkQueue& ImageLocateQueue() { return LocateQueue(); }

std::string formatFromFileName(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  const std::string_view ext = name.substr(dot + 1);
  // The last dot may sit in a directory name: "v1.2/scan" yields "2/scan" here, which is no
  // extension.
  if (ext.find('/') != std::string_view::npos || ext.find('\\') != std::string_view::npos) return "";
  std::string f = text::AsciiLower(ext);
  if (f == "jpg") f = "jpeg";
  return f;
}

void stampImageFormat(ImageMatchDTO& m, char side, const image::EmbeddedImage& img) {
  std::string fmt(text::TrimSpace(img.Format));
  if (fmt.empty()) {
    fmt = image::PathExt(img.FileName);
    if (!fmt.empty()) fmt.erase(0, 1);  // the dot
  }
  Side s = SideOf(m, side);
  // A format already on the record is kept; the picture only fills a gap.
  if (s.format.empty() && !fmt.empty()) s.format = fmt;
  // The match has one hint for both sides, so the first side to set it wins.
  if (image::IsNonRasterEmbed(img.Format, img.FileName) && m.PreviewHint.empty())
    m.PreviewHint = image::UnsupportedEmbedHint(fmt);
}

void stampImageLocate(ImageMatchDTO& m, char side, const image::EmbeddedImage& img) {
  Side s = SideOf(m, side);
  // The figure number and the page label only fill gaps, while a known page replaces the earlier
  // one. Zero or negative values from the picture never overwrite anything.
  if (s.figure < 1 && img.ParaIndex > 0) s.figure = img.ParaIndex;
  if (img.Page > 0) s.page = img.Page;
  if (!img.PageLabel.empty() && s.pageLabel.empty()) s.pageLabel = img.PageLabel;
  // A segment index that equals the figure number is reset to -1: with figure 3, an index of 3
  // becomes -1 and 7 stays. Requiring a positive figure keeps an index of 0 from being reset when
  // no figure is known.
  if (s.figure > 0 && s.figure == s.segIndex) s.segIndex = -1;
}

void stampImageHintsFromFileName(ImageCompareDTO& c) {
  for (auto& m : c.Matches) {
    if (m.FormatA.empty()) m.FormatA = formatFromFileName(m.FileNameA);
    if (m.FormatB.empty()) m.FormatB = formatFromFileName(m.FileNameB);
    // Formats are filled even when a hint exists, but the hint itself is kept. Of two non-raster
    // sides, A supplies the hint.
    if (!m.PreviewHint.empty()) continue;
    if (image::IsNonRasterEmbed(m.FormatA, m.FileNameA)) m.PreviewHint = image::UnsupportedEmbedHint(m.FormatA);
    else if (image::IsNonRasterEmbed(m.FormatB, m.FileNameB))
      m.PreviewHint = image::UnsupportedEmbedHint(m.FormatB);
  }
}

void assignThumbFromData(ImageMatchDTO& m, char side, std::string_view digest, std::string_view bytes) {
  std::string url = image::ThumbDataURLForSHA(digest, bytes);
  if (url.empty()) return;
  Side s = SideOf(m, side);
  // Checked after the thumbnail call, because that call may be what puts the derivative in the
  // cache. Once a reference can be used, the inline data is dropped.
  if (image::HasDerivJPEG(digest, "t")) {
    s.thumbRef = std::string(digest);
    s.thumb.clear();
  } else {
    s.thumb = std::move(url);
  }
}

// The hint belongs to the whole match, so a hint raised by one side also ends the need for a
// thumbnail on the other.
bool sideNeedsThumb(const ImageMatchDTO& m, char side) {
  const Side s = SideOf(m, side);
  return s.thumb.empty() && s.thumbRef.empty() && m.PreviewHint.empty() &&
         !image::IsNonRasterEmbed(s.format, s.fileName);
}

bool imageCompareNeedsThumbs(const ImageCompareDTO& c) {
  for (const auto& m : c.Matches)
    for (char side : kSides)
      if (sideNeedsThumb(m, side)) return true;
  return false;
}

bool isDocxPath(std::string_view path) {
  // The length test comes first because size() - 5 would wrap around for shorter paths.
  return path.size() >= 5 && text::AsciiLower(path.substr(path.size() - 5)) == ".docx";
}

ImageCompareDTO buildImageCompareDTO(const std::string& pathA, const std::string& pathB, bool withThumbs) {
  ensureImageDerivRoot();
  auto a = image::ExtractFromPathCached(pathA);
  if (!a) return {};
  auto b = image::ExtractFromPathCached(pathB);
  if (!b) return {};
  const image::PairComparison cmp = image::ComparePairOptions(*a, *b, image::kSimilarThreshold, false);
  ImageCompareDTO out;
  out.ExactCount = cmp.ExactCount;
  out.SimilarCount = cmp.SimilarCount;
  out.CountA = cmp.CountA;
  out.CountB = cmp.CountB;
  out.Matches.reserve(cmp.Matches.size());
  for (const image::PairMatch& pm : cmp.Matches) {
    ImageMatchDTO m;
    m.MatchType = pm.Type;
    m.SHA256A = pm.ImageA.SHA256;
    m.SHA256B = pm.ImageB.SHA256;
    m.PHashA = pm.ImageA.PHash;
    m.PHashB = pm.ImageB.PHash;
    m.FileNameA = pm.ImageA.FileName;
    m.FileNameB = pm.ImageB.FileName;
    m.Distance = pm.Distance;
    // The picture's ParaIndex serves as its figure number, here as in stampImageLocate.
    m.FigureOrdinalA = pm.ImageA.ParaIndex;
    m.FigureOrdinalB = pm.ImageB.ParaIndex;
    m.PageA = pm.ImageA.Page;
    m.PageB = pm.ImageB.Page;
    m.PageLabelA = pm.ImageA.PageLabel;
    m.PageLabelB = pm.ImageB.PageLabel;
    stampImageFormat(m, 'a', pm.ImageA);
    stampImageFormat(m, 'b', pm.ImageB);
    if (withThumbs) {
      // A non-raster picture gets no thumbnail; stampImageFormat has already left a preview hint
      // for it.
      if (!image::IsNonRasterEmbed(pm.ImageA.Format, pm.ImageA.FileName))
        assignThumbFromData(m, 'a', pm.ImageA.SHA256, pm.ImageA.Bytes());
      if (!image::IsNonRasterEmbed(pm.ImageB.Format, pm.ImageB.FileName))
        assignThumbFromData(m, 'b', pm.ImageB.SHA256, pm.ImageB.Bytes());
    }
    out.Matches.push_back(std::move(m));
  }
  return out;
}

void fillCachedImageThumbs(const std::string& pathA, const std::string& pathB, ImageCompareDTO& c) {
  ensureImageDerivRoot();
  for (auto& m : c.Matches)
    for (char side : kSides) {
      const std::string digest = SideOf(m, side).sha;
      // Empty bytes mean that only the derivative cache can supply the thumbnail, so this pass
      // does not open the documents.
      if (!digest.empty() && sideNeedsThumb(m, side)) assignThumbFromData(m, side, digest, {});
    }
  // Must run before the check below: a hint ends the need for a thumbnail, and without it a
  // non-raster picture with a bare record could force the files to be read for nothing.
  stampImageHintsFromFileName(c);
  if (!imageCompareNeedsThumbs(c)) return;
  fillMissingThumbsBySHA(pathA, pathB, c);
  if (imageCompareNeedsThumbs(c)) fillMissingThumbsFromFullExtract(pathA, pathB, c);
}

void fillMissingThumbsBySHA(const std::string& pathA, const std::string& pathB, ImageCompareDTO& c) {
  std::set<std::string> wanted[2];
  for (const auto& m : c.Matches)
    for (int i = 0; i < 2; ++i) {
      // The Side is a temporary, but sha refers into the match, so this reference stays valid
      // after it is gone.
      const std::string& digest = SideOf(m, kSides[i]).sha;
      // Digests are requested and later looked up in lower case, so the letter case in the stored
      // record does not matter.
      if (!digest.empty() && sideNeedsThumb(m, kSides[i])) wanted[i].insert(text::AsciiLower(digest));
    }
  // A file is opened only when its side wants at least one digest.
  const std::map<std::string, image::EmbeddedImage> loaded[2] = {
      wanted[0].empty() ? std::map<std::string, image::EmbeddedImage>{} : image::LoadImagesBySHASet(pathA, wanted[0]),
      wanted[1].empty() ? std::map<std::string, image::EmbeddedImage>{} : image::LoadImagesBySHASet(pathB, wanted[1])};
  for (auto& m : c.Matches)
    for (int i = 0; i < 2; ++i) {
      const char side = kSides[i];
      if (!sideNeedsThumb(m, side)) continue;
      const std::string digest = SideOf(m, side).sha;
      auto it = loaded[i].find(text::AsciiLower(digest));
      if (it == loaded[i].end()) continue;
      // Location and format are taken along since the picture is loaded anyway. LocateVersion
      // stays as it is, because only the wanted pictures were read, not all of them.
      stampImageLocate(m, side, it->second);
      stampImageFormat(m, side, it->second);
      assignThumbFromData(m, side, digest, it->second.Bytes());
    }
}

void fillMissingThumbsFromFullExtract(const std::string& pathA, const std::string& pathB, ImageCompareDTO& c) {
  const std::string* paths[2] = {&pathA, &pathB};
  std::optional<std::vector<image::EmbeddedImage>> images[2];
  std::map<std::string, const image::EmbeddedImage*> index[2];
  bool any = false;
  for (int i = 0; i < 2; ++i) {
    bool needed = false;
    for (const auto& m : c.Matches)
      if (!SideOf(m, kSides[i]).sha.empty() && sideNeedsThumb(m, kSides[i])) needed = true;
    if (!needed) continue;
    auto got = image::ExtractFromPathCached(*paths[i]);
    if (!got) continue;
    images[i] = std::move(*got);
    // The index points into images[i], so the pictures must be in their final place before it is
    // built.
    index[i] = IndexByDigest(*images[i]);
    any = true;
  }
  if (!any) return;
  for (auto& m : c.Matches)
    for (int i = 0; i < 2; ++i) {
      const char side = kSides[i];
      const std::string digest = SideOf(m, side).sha;
      auto it = index[i].find(digest);
      if (it == index[i].end()) continue;
      // Applies to each match whose digest is found, whether or not it lacks a thumbnail; the
      // thumbnail below is made only where one is missing.
      stampImageLocate(m, side, *it->second);
      stampImageFormat(m, side, *it->second);
      if (sideNeedsThumb(m, side)) assignThumbFromData(m, side, digest, it->second->Bytes());
    }
  c.LocateVersion = kImageLocateVersion;
}

bool imageLocateMissing(std::string_view pathA, std::string_view pathB, const ImageCompareDTO& c) {
  // A located record is not tried again even if some pages are still unknown. Otherwise a picture
  // whose page cannot be determined would cause another read of the file at each view.
  if (c.LocateVersion >= kImageLocateVersion) return false;
  const bool docx[2] = {isDocxPath(pathA), isDocxPath(pathB)};
  if (!docx[0] && !docx[1]) return false;
  for (const auto& m : c.Matches)
    for (int i = 0; i < 2; ++i) {
      // Only DOCX sides can be located, so a missing page on another kind of file does not count.
      if (!docx[i]) continue;
      const Side s = SideOf(m, kSides[i]);
      if (s.page <= 0 || s.figure <= 0) return true;
    }
  return false;
}

void fillImageLocate(const std::string& pathA, const std::string& pathB, ImageCompareDTO& c) {
  const std::string* paths[2] = {&pathA, &pathB};
  std::vector<image::EmbeddedImage> images[2];
  std::map<std::string, const image::EmbeddedImage*> index[2];
  bool any = false;
  for (int i = 0; i < 2; ++i) {
    if (!isDocxPath(*paths[i])) continue;
    // Read without picture bytes, since only positions are needed.
    auto got = image::extractFromPath(*paths[i], false);
    if (!got) continue;
    images[i] = std::move(*got);
    index[i] = IndexByDigest(images[i]);
    // A file that yields no pictures does not count as located, so the version stays unchanged if
    // neither side has any.
    any = any || !images[i].empty();
  }
  for (auto& m : c.Matches)
    for (int i = 0; i < 2; ++i) {
      auto it = index[i].find(SideOf(m, kSides[i]).sha);
      if (it != index[i].end()) stampImageLocate(m, kSides[i], *it->second);
    }
  if (any) c.LocateVersion = kImageLocateVersion;
}

void storeImageCompare(compare::Repository& repo, const std::string& pairId, const ImageCompareDTO& c) {
  (void)repo.UpdatePairImageCompare(kBackground, pairId, storedImageCompareJSON(c));
}

ImageCompareDTO imageCompareForPair(const std::shared_ptr<compare::Repository>& repo, const compare::PairRecord& pair,
                                    const std::string& pathA, const std::string& pathB, bool withThumbs) {
  // Text that cannot be decoded is treated like an empty column: the comparison is rebuilt below
  // and overwrites it.
  if (auto decoded = decodeStoredImageCompare(pair.ImageCompareJSON)) {
    ImageCompareDTO r = std::move(*decoded);
    if (withThumbs) {
      fillCachedImageThumbs(pathA, pathB, r);
      // Stored before the background fill is scheduled. In the other order this write could land
      // after the task's and wipe out the locations it had just saved.
      if (repo) storeImageCompare(*repo, pair.ID, r);
      scheduleImageLocateFill(repo, pair.ID, pathA, pathB, r);
      return r;
    }
    // Without thumbnails the fill runs on the calling thread, so this answer already holds the
    // pages, at the cost of waiting for the extraction.
    if (imageLocateMissing(pathA, pathB, r)) {
      fillImageLocate(pathA, pathB, r);
      if (repo) storeImageCompare(*repo, pair.ID, r);
      return r;
    }
    // Nothing was changed on this path, so nothing is written back.
    return withoutThumbs(std::move(r));
  }
  ImageCompareDTO r = buildImageCompareDTO(pathA, pathB, withThumbs);
  if (repo) storeImageCompare(*repo, pair.ID, r);
  if (withThumbs) scheduleImageLocateFill(repo, pair.ID, pathA, pathB, r);
  return r;
}

Result<ImageCompareDTO> pairImageCompare(const std::shared_ptr<compare::Repository>& pairs,
                                         document::Repository& docs, const std::string& pairId, bool withThumbs,
                                         const NormalizedLoader& loadNormalized) {
  if (!pairs) return Fail("[ERR_INTERNAL] no compare repository");
  auto loaded = loadPairDocuments(*pairs, docs, pairId);
  if (!loaded) return Fail(loaded.error());
  ImageCompareDTO r = imageCompareForPair(pairs, loaded->pair, loaded->a.FilePath, loaded->b.FilePath, withThumbs);
  // The remap works on the returned record after imageCompareForPair has done its storing, so the
  // new segment indexes exist only in this answer.
  if (!withThumbs && loadNormalized) {
    auto a = loadNormalized(loaded->a.ID);
    // B is loaded only if A gave a document, as the remap needs both. The nullptr stands for a
    // successful result without a document and fails the test below.
    auto b = a && *a ? loadNormalized(loaded->b.ID) : decltype(a)(nullptr);
    if (a && *a && b && *b) remapImageCompareSegments(&r, (*a)->Paragraphs, (*b)->Paragraphs);
  }
  return r;
}

void scheduleImageLocateFill(const std::shared_ptr<compare::Repository>& repo, const std::string& pairId,
                             const std::string& pathA, const std::string& pathB, const ImageCompareDTO& c) {
  // Also keeps finished records off the queue. The task captures the shared pointer, so the
  // repository stays alive until the task ends, even if the caller lets go of it.
  if (!repo || !imageLocateMissing(pathA, pathB, c)) return;
  // The task owns its copy: the caller's record is never touched afterwards.
  // A full queue makes the caller wait for room: a dropped fill would leave the
  // pair without pages until it is viewed again.
  const bool queued = LocateQueue().SubmitWaiting([repo, pairId, pathA, pathB, copy = withoutThumbs(c)]() mutable noexcept {
    // The lambda is noexcept, so an exception that escaped it would terminate the process; all of
    // its work has to stay inside this block.
    try {
      fillImageLocate(pathA, pathB, copy);
      stampImageHintsFromFileName(copy);
      storeImageCompare(*repo, pairId, copy);
    } catch (...) {
      // Locations are an enrichment: a failure here leaves the stored form as it was.
    }
  });
  // Submitting waits for room, so a false result does not simply mean a full queue.
  if (!queued) log::Warn("image locate fill dropped", {{"pairId", pairId}});
}

void WaitImageLocateIdle() { LocateQueue().WaitIdle(); }

}  // namespace tendra::app

// The image comparison of a pair (its record in wire/image_compare_dto.h): the
// pictures embedded in both files that are identical or look alike, read from
// the files, given thumbnails and locations, and written back to the pair's
// column once viewed.
//
// Failures of the optional work here (extraction, thumbnails, the column's
// write) leave that part of the comparison as it was and are not reported. The
// functions may run on any thread; the image caches guard themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/app/wire/image_compare_dto.h"
#include "backend/base/error.h"
#include "backend/base/json.h"
#include "backend/domain/compare/records.h"
#include "backend/domain/compare/repository.h"
#include "backend/domain/document/document.h"
#include "backend/domain/image/extract.h"
#include "backend/domain/image/warmup.h"
#include "backend/domain/normalize/model.h"

namespace tendra::app {

// ---- the steps, exposed for tests -------------------------------------------------------
// A side is 'a' or 'b'.

// The extension after the last dot that no slash or backslash follows, lower
// case; "jpg" reads as "jpeg"; "" without one.
std::string formatFromFileName(std::string_view name);
void stampImageFormat(ImageMatchDTO& m, char side, const image::EmbeddedImage& img);
void stampImageLocate(ImageMatchDTO& m, char side, const image::EmbeddedImage& img);
void stampImageHintsFromFileName(ImageCompareDTO& c);
// A thumbnail for the side from the derivative cache or the bytes: a reference
// when the cached thumbnail exists afterwards, else inline data; nothing when
// none can be made.
void assignThumbFromData(ImageMatchDTO& m, char side, std::string_view digest, std::string_view bytes);
// No thumbnail or reference yet, no preview hint on the match, no vector picture.
bool sideNeedsThumb(const ImageMatchDTO& m, char side);
bool imageCompareNeedsThumbs(const ImageCompareDTO& c);
bool isDocxPath(std::string_view path);

// Both files compared afresh (threshold 10); an extraction failure of either
// gives an empty record. Segment indexes stay 0, the locate version 0.
ImageCompareDTO buildImageCompareDTO(const std::string& pathA, const std::string& pathB, bool withThumbs);

// Thumbnails filled in place, cheapest source first: the derivative cache, the
// missing digests read from the files, and only then a full extraction (which
// also locates the pictures and sets the locate version).
void fillCachedImageThumbs(const std::string& pathA, const std::string& pathB, ImageCompareDTO& c);
void fillMissingThumbsBySHA(const std::string& pathA, const std::string& pathB, ImageCompareDTO& c);
void fillMissingThumbsFromFullExtract(const std::string& pathA, const std::string& pathB, ImageCompareDTO& c);

// Whether a DOCX side of a not yet located comparison lacks a page or figure
// number.
bool imageLocateMissing(std::string_view pathA, std::string_view pathB, const ImageCompareDTO& c);
// Pages, labels and figure numbers read (without bytes) from the DOCX sides, in
// place; the locate version becomes 2 when any picture was read.
void fillImageLocate(const std::string& pathA, const std::string& pathB, ImageCompareDTO& c);

// Writes the column text of the comparison; errors are ignored.
void storeImageCompare(compare::Repository& repo, const std::string& pairId, const ImageCompareDTO& c);

// The pair's comparison for the image view: the stored one completed (and
// rewritten) or, when nothing usable is stored, built from both files and
// stored. With thumbnails a missing location is filled in the background.
// Never fails.
ImageCompareDTO imageCompareForPair(const std::shared_ptr<compare::Repository>& repo, const compare::PairRecord& pair,
                                    const std::string& pathA, const std::string& pathB, bool withThumbs);

// A document's normalized form for tying image matches to paragraphs.
using NormalizedLoader =
    std::function<Result<std::shared_ptr<const normalize::NormalizedDocument>>(const std::string& docId)>;

// The image view of a pair: imageCompareForPair over the pair's files and,
// without thumbnails, the matches tied to both documents' paragraphs when both
// load (a load failure skips that; the tie is not stored). Errors of the pair
// and document reads pass unchanged.
Result<ImageCompareDTO> pairImageCompare(const std::shared_ptr<compare::Repository>& pairs,
                                         document::Repository& docs, const std::string& pairId, bool withThumbs,
                                         const NormalizedLoader& loadNormalized);

// When the comparison lacks locations: one background task on a copy of it
// locates the pictures, stamps the hints and stores the result. The task never
// reports; whatever it meets (an exception included) ends it. Tasks run on a
// small process-wide queue; when it is full the caller waits for room, so no
// fill is lost.
void scheduleImageLocateFill(const std::shared_ptr<compare::Repository>& repo, const std::string& pairId,
                             const std::string& pathA, const std::string& pathB, const ImageCompareDTO& c);
// Blocks until no location task is queued or running (tests, shutdown).
void WaitImageLocateIdle();

inline constexpr size_t kImageLocateWorkers = 2;
inline constexpr size_t kImageLocateQueueCapacity = 64;
// The queue the location tasks run on.
image::BoundedWorkQueue& ImageLocateQueue();

}  // namespace tendra::app

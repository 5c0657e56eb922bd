// The image-derivative cache: JPEG thumbnails ("t", longer side at most 96
// pixels) and previews ("p", longer side at most 1280 pixels, data URL within
// 2 MiB) of embedded pictures, kept as files under one root folder and keyed by
// the picture's SHA-256 digest: root/<first two digits>/<digest>.<kind>.jpg.
//
// Nothing here reports an error: a missing root, an unusable digest or kind, a
// picture that does not decode and every file-system failure end without a
// derivative (an empty result). Files are written to a temporary name and
// renamed, so a reader never sees half a file; several threads may make the
// same derivative at once. The root is guarded by a read-write lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tendra::image {

inline constexpr int kThumbSide = 96;
inline constexpr int kPreviewSide = 1280;
inline constexpr uint64_t kThumbInputLimit = 524'288;
inline constexpr uint64_t kPreviewInputLimit = 20'971'520;
inline constexpr uint64_t kPreviewOutputLimit = 2'097'152;
inline constexpr int kJpegQuality = 72;

// Stores the trimmed path as the root.
void SetDerivCacheRoot(std::string_view path);
// The root, possibly empty.
std::string DerivCacheRoot();

// The file of a derivative: the digest trimmed, lower-cased and reduced to its
// hexadecimal digits (at least 16 of them, at most 64 used); the kind exactly
// "t" or "p". nullopt without a root or for an unusable digest or kind.
std::optional<std::string> derivFilePath(std::string_view digest, std::string_view kind);

// As derivFilePath with the kind trimmed and lower-cased, as an absolute path,
// and only when it lies inside the root (the middleware answers "/img-deriv/"
// requests with it).
std::optional<std::string> SafeDerivFilePath(std::string_view digest, std::string_view kind);

// The derivative's bytes when its file exists, can be read and is not empty.
std::optional<std::string> ReadDerivJPEG(std::string_view digest, std::string_view kind);
bool HasDerivJPEG(std::string_view digest, std::string_view kind);
std::optional<std::string> ThumbJPEGBytes(std::string_view digest);
void WriteDerivJPEG(std::string_view digest, std::string_view kind, std::string_view bytes);

// The picture (PNG, JPEG or GIF) scaled by nearest neighbour so that its
// longer side is at most longestSide (never enlarged), as a baseline JPEG of
// quality 72; nullopt when it does not decode.
std::optional<std::string> encodePreviewJPEG(std::string_view bytes, int longestSide);

// A thumbnail of a picture of 1 to 512 KiB.
std::optional<std::string> ThumbnailJPEG(std::string_view bytes);
std::string ThumbnailDataURL(std::string_view bytes);

// A preview whose data URL (estimated as n·4/3 + 32) fits outputLimit (0 or
// less: no limit), trying longestSide and then halving it while it is at least
// 64; nullopt for input past inputLimit (when positive) or when none fits.
std::optional<std::string> PreviewJPEGBounded(std::string_view bytes, int longestSide, int64_t inputLimit,
                                              int64_t outputLimit);

// "data:image/jpeg;base64," and the standard Base64 text of the bytes.
std::string JPEGDataURL(std::string_view jpeg);

// The cached thumbnail's data URL, else one made from the bytes (directly up to
// 512 KiB, else through a preview, cached too) and stored; "" when none.
std::string ThumbDataURLForSHA(std::string_view digest, std::string_view bytes);
// The cached preview's data URL, else one made from the bytes and stored; makes
// sure a thumbnail exists too; "" when none.
std::string PreviewDataURLForSHA(std::string_view digest, std::string_view bytes);

// Whether the picture is a vector format the decoders cannot draw ("emf",
// "wmf", "emz", "wmz"), by its format or, when that is blank, its file name.
bool IsNonRasterEmbed(std::string_view format, std::string_view fileName);
// The note shown instead of a vector picture's thumbnail.
std::string UnsupportedEmbedHint(std::string_view format);

}  // namespace tendra::image

/*
 * Extracts the embedded pictures of one file and lists their records as JSON in the order the
 * extractor returns them. A file that cannot be read this way gives an error, whereas a successful
 * extraction without pictures gives an empty array.
 */
#include "backend/domain/image/extract.h"
#include "tools/inspect/command.h"

namespace tendra::inspect {
namespace {

// The pictures embedded in a DOCX or PDF file, as the image comparison and the
// metadata records see them.
Result<Json> RunImages(const Args& args) {
  auto parsed = ParseArgs(args, {}, {});
  if (!parsed) return Fail(parsed.error());
  if (parsed->positional.size() != 1) return Fail("usage: images FILE");
  const std::string& path = parsed->positional[0];
  auto images = image::ExtractFingerprintsFromPath(path);
  if (!images) return WrapFail("images", images.error());
  Json list = Json::array();
  for (const image::EmbeddedImage& img : *images) {
    // The ordinal is taken from ParaIndex, which for these records holds the figure ordinal and
    // not a paragraph position to look up in the text.
    list.push_back({{"sha256", img.SHA256},
                    {"phash", img.PHash},
                    {"format", img.Format},
                    {"size", img.Size},
                    {"file_name", img.FileName},
                    {"page", img.Page},
                    {"page_label", img.PageLabel},
                    {"ordinal", img.ParaIndex}});
  }
  Json out;
  out["file"] = path;
  out["images"] = std::move(list);
  return out;
}

const Registrar kImages({"images", "FILE: embedded pictures of a DOCX or PDF with digest, hash, format, page, label "
                                   "and figure ordinal",
                         RunImages});

}  // namespace
}  // namespace tendra::inspect

// Test support: DOCX and PDF files with embedded pictures, written by the real
// archive, PDF and image writers, whose every picture a test can name. Not for
// production code.
#pragma once

#include <filesystem>
#include <string>

namespace tendra::image::testing {

// A drawing run referencing relation rid.
std::string Drawing(const std::string& rid);

// bid.docx: five drawings (rId1 image1.png on page 1; after a page break rId2
// image2.png with image1's bytes, rId3 image3.emf, rId9 leading nowhere and rId4
// image6.bmp on page 2), page labels in capital Roman numerals from a footer
// PAGE field, and media parts in this archive order: image1.png, image2.png,
// image3.emf, image4.svg, image5.JPG (no drawing), tiny15.png (15 bytes),
// tiny16.gif (16 bytes, not a picture), image6.bmp, big.png (over 1.5 MB).
struct MediaDocx {
  std::string path;
  std::string png;   // image1.png and image2.png
  std::string jpeg;  // image5.JPG
  std::string big;   // big.png
};
MediaDocx WriteMediaDocx(const std::filesystem::path& path);

// bid.pdf: image streams in this order: DCTDecode alone, [FlateDecode DCTDecode],
// FlateDecode raw samples, the first DCT stream again, a Flate bomb (past the
// stream cap), a stream of 10 bytes, a damaged Flate stream, and one without
// "endstream".
struct MediaPdf {
  std::string path;
  std::string dct;           // the JPEG of the first stream
  std::string flateDct;      // the JPEG inside the second stream
  std::string rawSamples;    // the inflated samples of the third
  std::string damagedFlate;  // the raw bytes of the damaged Flate stream
};
MediaPdf WriteMediaPdf(const std::filesystem::path& path);

}  // namespace tendra::image::testing

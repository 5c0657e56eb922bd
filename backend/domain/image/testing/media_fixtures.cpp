/*
 * Builds a DOCX and a PDF whose embedded pictures are known byte for byte, and returns those bytes
 * beside the path so that tests can compare digests. Each writer first makes its pictures from
 * fixed patterns or a fixed seed, then wraps them in the markup or PDF objects that refer to them,
 * and writes the file last. A file that cannot be written or opened ends in a runtime_error, so a
 * test does not go on without its input.
 */
#include "backend/domain/image/testing/media_fixtures.h"

#include <random>
#include <stdexcept>

#include "backend/domain/image/extract.h"
#include "backend/platform/image/testing/pictures.h"
#include "backend/platform/pdf/testing/minimal_pdf.h"
#include "backend/platform/zip/testing/zip_writer.h"

namespace tendra::image::testing {

namespace pt = codec::testing;

// The id goes into the markup unescaped, so it must be plain attribute text. Nothing here checks
// that a relationship with that id exists.
std::string Drawing(const std::string& rid) {
  return "<w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"" + rid +
         "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

MediaDocx WriteMediaDocx(const std::filesystem::path& path) {
  MediaDocx fx;
  fx.path = path.string();
  fx.png = pt::Png(pt::Pattern(48, 32, 1));
  fx.jpeg = pt::Jpeg(pt::Pattern(40, 40, 2));
  // Noise does not compress: 900 x 900 pixels make a PNG of about 2.4 MB.
  std::mt19937 rng(7);
  // Each pixel takes one draw and uses its low three bytes as the channels. The fixed seed makes
  // the noise the same on each run, as long as the pixels are visited in the same order.
  fx.big = pt::Png(pt::Make(900, 900, [&](uint32_t, uint32_t, uint8_t c[3]) {
    const uint32_t v = rng();
    c[0] = static_cast<uint8_t>(v);
    c[1] = static_cast<uint8_t>(v >> 8);
    c[2] = static_cast<uint8_t>(v >> 16);
  }));
  const std::string emf = " EMF" + std::string(60, '\x07');
  std::string bmp = "BM" + std::string(52, '\0') + std::string(48, '\x40');
  // The page break sits in a paragraph of its own between the first drawing and the rest. The
  // section properties close the body and tie the footer and the number format to both pages.
  const std::string body = "<w:p>" + Drawing("rId1") +
                           "</w:p><w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>"
                           "<w:p>" +
                           Drawing("rId2") + "</w:p><w:p>" + Drawing("rId3") + "</w:p><w:p>" + Drawing("rId9") +
                           "</w:p><w:p>" + Drawing("rId4") +
                           "</w:p><w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdF\"/>"
                           "<w:pgNumType w:fmt=\"upperRoman\"/></w:sectPr>";
  // The image targets come in three spellings: relative to the word folder, absolute from the
  // package root, and climbing out with "..". All three must resolve to parts under word/media.
  // rId9 is a hyperlink, so the drawing that uses it has no picture part.
  const std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"image\" Target=\"media/image1.png\"/>"
      "<Relationship Id=\"rId2\" Type=\"image\" Target=\"media/image2.png\"/>"
      "<Relationship Id=\"rId3\" Type=\"image\" Target=\"/word/media/image3.emf\"/>"
      "<Relationship Id=\"rId4\" Type=\"image\" Target=\"../word/media/image6.bmp\"/>"
      "<Relationship Id=\"rId9\" Type=\"hyperlink\" Target=\"https://example.invalid/x\"/>"
      "<Relationship Id=\"rIdF\" Type=\"footer\" Target=\"footer1.xml\"/></Relationships>";
  // The field has a begin mark, an instruction and an end mark but no stored result, so a page
  // label cannot be copied from the footer text.
  const std::string footer = zip::testing::FooterXml(
      "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>");
  auto st = zip::testing::MakeDocx(fx.path, {{"word/document.xml", zip::testing::DocumentXml(body)},
                                             {"word/_rels/document.xml.rels", rels},
                                             {"word/footer1.xml", footer},
                                             {"word/media/image1.png", fx.png},
                                             {"word/media/image2.png", fx.png},
                                             {"word/media/image3.emf", emf},
                                             {"word/media/image4.svg", "<svg xmlns='x'><rect/></svg>"},
                                             {"word/media/image5.JPG", fx.jpeg},
                                             {"word/media/tiny15.png", std::string(15, 'a')},
                                             {"word/media/tiny16.gif", std::string(16, 'b')},
                                             {"word/media/image6.bmp", bmp},
                                             {"word/media/big.png", fx.big, true}});
  if (!st) throw std::runtime_error(st.error().Text());
  return fx;
}

namespace {
// The dictionary states 8 x 8 RGB whatever the data holds; only the raw samples, 8 * 8 * 3 = 192
// bytes, really fit it. The length counts the data alone, without the line break before endstream.
std::string ImageObject(const std::string& filter, const std::string& data, bool endstream = true) {
  return "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceRGB" +
         filter + " /Length " + std::to_string(data.size()) + " >>\nstream\r\n" + data +
         (endstream ? "\nendstream" : "");
}
}  // namespace

MediaPdf WriteMediaPdf(const std::filesystem::path& path) {
  MediaPdf fx;
  fx.path = path.string();
  fx.dct = pt::Jpeg(pt::Pattern(24, 24, 3));
  fx.flateDct = pt::Jpeg(pt::Pattern(24, 24, 4));
  // The values start 11, 84, 157, 230, 52. As 251 is prime and only 192 samples are made, no value
  // repeats.
  for (int i = 0; i < 8 * 8 * 3; ++i) fx.rawSamples.push_back(static_cast<char>((i * 73 + 11) % 251));
  // At most the first 20 bytes of the compressed data are kept, and the object's length is taken
  // from this shortened string.
  fx.damagedFlate = pt::Deflate(std::string(4096, 'q')).substr(0, 20);
  pdf::testing::Spec spec;
  spec.pages.push_back({});
  spec.pages[0].texts.push_back({.text = "pictures"});
  // Objects one and four carry the same JPEG and so share a digest. The large stream is asked for
  // at 1 MiB, or 1048576 bytes, past kMaxPictureBytes.
  spec.extraObjects = {
      ImageObject(" /Filter /DCTDecode", fx.dct),
      ImageObject(" /Filter [ /FlateDecode /DCTDecode ]", pt::Deflate(fx.flateDct)),
      ImageObject(" /Filter /FlateDecode", pt::Deflate(fx.rawSamples)),
      ImageObject(" /Filter /DCTDecode", fx.dct),
      ImageObject(" /Filter /FlateDecode", pt::DeflateZeros(kMaxPictureBytes + (1 << 20))),
      ImageObject("", "0123456789"),
      ImageObject(" /Filter /FlateDecode", fx.damagedFlate),
  };
  // The last object never ends its stream.
  std::string bytes = pdf::testing::Build(spec);
  // This object is added to the finished bytes, so Build knows nothing of it and cannot list it
  // among its own objects.
  bytes += "99 0 obj\n" + ImageObject(" /Filter /DCTDecode", pt::Jpeg(pt::Pattern(24, 24, 9)), false);
  // Binary mode keeps the newline bytes as they are, which the stream lengths and offsets depend
  // on.
  FILE* f = std::fopen(fx.path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("open " + fx.path);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return fx;
}

}  // namespace tendra::image::testing

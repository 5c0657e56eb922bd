/*
 * Builds the bid in memory as strings of WordprocessingML and hands them to the zip testing
 * writer. WriteBenchBid takes the main part from DocumentXml, which joins a cover, a TOC and 248
 * body pages out of small helpers that return markup fragments. One xorshift state, seeded in
 * DocumentXml, is passed by reference to the helpers that draw random text, so adding, dropping or
 * moving a draw changes the text after it. Style ids, bookmark names and the image relationship id
 * tie the pieces together and have to agree.
 */
#include "bench/docx_parse/bid_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

#include "backend/platform/zip/testing/zip_writer.h"

namespace tendra::bench {
// Steps s by xorshift once per rune and maps it to one of 3,000 code points, U+4E00 to U+59B7. s
// must not be zero: xorshift never leaves zero, and the text would then be U+4E00 repeated.
std::string GeneratedHanText(uint64_t& s, size_t runes) {
  std::string out;
  for (size_t i = 0; i < runes; ++i) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    char32_t r = U'\u4E00' + static_cast<char32_t>(s % 3000);
    // Code points in this range take three UTF-8 bytes carrying 4, 6 and 6 bits, so the result is
    // 3 * runes bytes long; U+4E00 becomes E4 B8 80.
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
  return out;
}

namespace {

namespace zip = tendra::zip;

constexpr int kPages = 250;
constexpr int kChapters = 25;
constexpr int kParagraphsPerPage = 22;

std::string Text(uint64_t& s, size_t runes) { return GeneratedHanText(s, runes); }

// text goes in unescaped, so it must not contain XML markup characters.
std::string Run(const std::string& text) {
  return "<w:r><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:eastAsia=\"宋体\" w:hAnsi=\"Times New Roman\"/>"
         "<w:sz w:val=\"24\"/></w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// pPr replaces the default rather than adding to it, so a caller that passes its own properties
// has to name the style again, as the numbered clauses do.
std::string Para(const std::string& inner, const std::string& pPr = "<w:pStyle w:val=\"Normal\"/>") {
  return "<w:p><w:pPr>" + pPr + "<w:spacing w:after=\"120\" w:line=\"360\" w:lineRule=\"auto\"/></w:pPr>" + inner +
         "</w:p>";
}

// The instruction stands between the begin and separate marks, the displayed result between
// separate and end. result is plain text, because Run wraps it here; the return value is already
// runs and goes straight into Para.
std::string Field(const std::string& instr, const std::string& result) {
  return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" + instr +
         "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + Run(result) +
         "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

std::string PageBreak() { return "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>"; }

// n makes the drawing's id and name distinct, while the embedded relationship is the same for each
// picture, so the package needs only one PNG.
std::string Image(int n) {
  return "<w:r><w:drawing><wp:inline><wp:extent cx=\"1905000\" cy=\"952500\"/><wp:docPr id=\"" + std::to_string(n) +
         "\" name=\"图片" + std::to_string(n) +
         "\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
         "<pic:blipFill><a:blip r:embed=\"rIdImg1\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>"
         "</wp:inline></w:drawing></w:r>";
}

// A 4 x 4 table: a header cell spanning two grid columns, a first column merged
// down three rows.
std::string Table(uint64_t& s) {
  std::string t = "<w:tbl><w:tblPr><w:tblBorders><w:top w:val=\"single\"/></w:tblBorders></w:tblPr><w:tblGrid>";
  for (int c = 0; c < 4; ++c) t += "<w:gridCol w:w=\"2000\"/>";
  t += "</w:tblGrid>";
  for (int r = 0; r < 4; ++r) {
    t += "<w:tr>";
    // The spanning cell fills two grid columns, so three cells cover the four: 2 + 1 + 1.
    if (r == 0) {
      t += "<w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr>" + Para(Run(Text(s, 6))) + "</w:tc>";
      for (int c = 0; c < 2; ++c) t += "<w:tc>" + Para(Run(Text(s, 6))) + "</w:tc>";
    } else {
      // Row 1 opens the vertical merge, rows 2 and 3 continue it. A continuing cell has no text
      // but still needs a paragraph, hence the empty one.
      std::string vm = r == 1 ? "<w:vMerge w:val=\"restart\"/>" : "<w:vMerge/>";
      t += "<w:tc><w:tcPr>" + vm + "</w:tcPr>" + (r == 1 ? Para(Run(Text(s, 4))) : "<w:p/>") + "</w:tc>";
      for (int c = 1; c < 4; ++c) t += "<w:tc>" + Para(Run(Text(s, 8))) + "</w:tc>";
    }
    t += "</w:tr>";
  }
  return t + "</w:tbl>";
}

std::string DocumentXml() {
  uint64_t s = 88172645463325252ull;
  std::vector<std::string> titles;
  // Titles are drawn first because the TOC prints them ahead of the headings, and both read the
  // same string.
  for (int c = 0; c < kChapters; ++c) titles.push_back("第" + std::to_string(c + 1) + "章 " + Text(s, 6));
  std::string body = Para(Run("某某项目投标文件")) + PageBreak();
  body += Para(Field(" TOC \\o \"1-3\" \\h \\z \\u ", "目录"), "<w:pStyle w:val=\"TOCHeading\"/>");
  const int pagesPerChapter = kPages / kChapters;
  for (int c = 0; c < kChapters; ++c) {
    std::string bm = "_Toc" + std::to_string(500000 + c);
    // With the cover and the TOC as pages 1 and 2, chapter c starts on page 3 + 10c: 3 for the
    // first, 243 for the last.
    body += Para(Field(" HYPERLINK \\l \"" + bm + "\" ", titles[size_t(c)]) +
                     "<w:r><w:tab/></w:r>" + Field(" PAGEREF " + bm + " \\h ", std::to_string(3 + c * pagesPerChapter)),
                 "<w:pStyle w:val=\"TOC1\"/><w:tabs><w:tab w:val=\"right\" w:leader=\"dot\" w:pos=\"8296\"/></w:tabs>");
  }
  body += Para("<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>") + PageBreak();
  int image = 0;
  for (int page = 0; page < kPages - 2; ++page) {
    // Headings fall on body pages 0, 10, up to 240. The second test keeps the index inside titles
    // should the constants stop dividing evenly: 24 chapters would still give 10 pages each, and
    // page 240 would ask for a 25th title.
    if (page % pagesPerChapter == 0 && page / pagesPerChapter < kChapters) {
      int c = page / pagesPerChapter;
      // Must be built exactly as in the TOC loop, or the entry's link and page reference lose
      // their target.
      std::string bm = "_Toc" + std::to_string(500000 + c);
      body += Para("<w:bookmarkStart w:id=\"" + std::to_string(c) + "\" w:name=\"" + bm + "\"/>" +
                       Run(titles[size_t(c)]) + "<w:bookmarkEnd w:id=\"" + std::to_string(c) + "\"/>",
                   "<w:pStyle w:val=\"Heading1\"/><w:outlineLvl w:val=\"0\"/>");
    }
    for (int p = 0; p < kParagraphsPerPage; ++p) {
      // Slot 5 is the table; slot 9 is a picture on every third page (83 in all) and ordinary text
      // on the others; slots 12 to 15 are clauses alternating between list levels 0 and 1.
      if (p == 5) {
        body += Table(s);
      } else if (p == 9 && page % 3 == 0) {
        ++image;
        body += Para(Image(image) + Run("图" + std::to_string(image) + " " + Text(s, 8)));
      } else if (p >= 12 && p < 16) {
        body += Para(Run(Text(s, 40)), "<w:pStyle w:val=\"Normal\"/><w:numPr><w:ilvl w:val=\"" +
                                           std::to_string(p % 2) + "\"/><w:numId w:val=\"1\"/></w:numPr>");
      } else {
        body += Para(Run(Text(s, 45)) + Run(Text(s, 35)));
      }
    }
    body += PageBreak();
  }
  return zip::testing::DocumentXml(body);
}

constexpr const char* kStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:style w:type=\"paragraph\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
    "<w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"TOC1\"><w:name w:val=\"toc 1\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"TOCHeading\"><w:name w:val=\"TOC Heading\"/></w:style>"
    "</w:styles>";

// The target is relative to the word folder, so it matches the path WriteBenchBid gives the PNG.
constexpr const char* kRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rIdImg1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
    "Target=\"media/image1.png\"/></Relationships>";

// A 1 x 1 PNG.
constexpr unsigned char kPngBytes[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
    0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0x0F, 0x00, 0x00, 0x01, 0x01, 0x00,
    0x05, 0x18, 0xD8, 0x4E, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
// The length is passed explicitly because the bytes contain zeros, where a C string would end.
const std::string kPng(reinterpret_cast<const char*>(kPngBytes), sizeof(kPngBytes));

}  // namespace

// The size is the uncompressed one, read before the text is moved away, and it is set even if
// writing the package then fails.
Status WriteBenchBid(const std::string& path, uint64_t* xmlBytes) {
  std::string xmlText = DocumentXml();
  if (xmlBytes != nullptr) *xmlBytes = xmlText.size();
  return zip::testing::MakeDocx(path, {{"word/document.xml", std::move(xmlText)},
                                       {"word/styles.xml", kStyles},
                                       {"word/_rels/document.xml.rels", kRels},
                                       {"word/media/image1.png", kPng, true}});
}

}  // namespace tendra::bench

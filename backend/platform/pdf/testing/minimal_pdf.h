// Writes small, well-formed PDF files from a description, for tests: pages with
// text at exact positions, page labels, a document information dictionary, outline
// items, image XObjects, extra objects and an incremental update. Content streams are not
// compressed, so every value stands in the file as plain text. The cross-reference
// table is exact.
//
// Text is drawn in one of two fonts: Helvetica (WinAnsi, ASCII text) or a
// "Unicode" test font (a Type 0 font over UTF-16 codes with an identity ToUnicode
// map and no embedded program, every glyph one em wide and the blank half of one),
// which lets any BMP text, Chinese included, be read back by a text extractor.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "backend/base/error.h"

namespace tendra::pdf::testing {

enum class Font { kHelvetica, kHelveticaBold, kUnicode };

struct Text {
  double x = 72;   // baseline start, points from the page's left edge
  double y = 720;  // baseline, points up from the page's bottom edge
  double size = 12;
  std::string text;  // UTF-8; ASCII for the Helvetica fonts
  Font font = Font::kHelvetica;
};

struct Page {
  std::vector<Text> texts;
  // The page's own /MediaBox; empty: inherited from the page tree.
  std::vector<double> mediaBox;
  int rotate = 0;
  std::string extraContent;  // raw content operators appended to the page's stream
};

struct Spec {
  std::vector<Page> pages;
  // /MediaBox of the page tree node, inherited by pages without their own.
  std::array<double, 4> treeMediaBox{0, 0, 595.276, 841.89};
  // Raw value of the catalog's /PageLabels ("<< /Nums [0 << /S /r >>] >>"); empty: none.
  std::string pageLabels;
  // Document information entries as raw PDF values: {"Author", "(Zhang San)"}.
  std::vector<std::pair<std::string, std::string>> info;
  // Outline items, each a raw /Title value; written before the information dictionary.
  std::vector<std::string> outlineTitles;
  // Image XObjects in the page tree's resources, named /Im0, /Im1, ... in order:
  // each the image dictionary's entries besides /Length (" /Type /XObject
  // /Subtype /Image /Width 2 ...") and the stream's data as it is stored.
  struct Image {
    std::string dict;
    std::string data;
  };
  std::vector<Image> images;
  // Raw object bodies ("<< /Title (x) >>"), written before the information dictionary.
  std::vector<std::string> extraObjects;
  // When not empty: an incremental update after the first %%EOF that replaces the
  // information dictionary by one with these entries.
  std::vector<std::pair<std::string, std::string>> updatedInfo;
  // Raw /Encrypt dictionary; the trailer then gets an /ID as well.
  std::string encrypt;
  // Name of the Unicode test font (/BaseFont).
  std::string unicodeFontName = "TestUnicode";
};

// The bytes of the PDF file.
std::string Build(const Spec& spec);
Status Write(const std::filesystem::path& path, const Spec& spec);

// A PDF literal string "(...)" of text with (, ) and \ escaped.
std::string Literal(std::string_view text);
// A PDF hex string "<FEFF...>" holding text as UTF-16BE with a byte-order mark.
std::string Utf16Hex(std::string_view utf8Text);

}  // namespace tendra::pdf::testing

// Test helper: builds a minimal binary Word document (a compound file with a
// WordDocument stream holding a FIB and the piece texts, and a table stream holding
// the CLX), with knobs to damage each part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/platform/ole/testing/cfb_writer.h"

namespace tendra::doc2txt::testing {

struct Piece {
  std::string bytes;        // 8-bit text, or UTF-16LE when !compressed
  bool compressed = false;
  // Character count declared in the piece table instead of the one bytes give
  // (the bytes are still written).
  std::optional<uint32_t> declaredCount;
};

struct DocLayout {
  std::vector<Piece> pieces;
  bool whichTable1 = true;            // fWhichTblStm
  std::vector<std::string> tableStreams = {"1Table"};  // names of the table streams written
  std::vector<std::string> prcs;      // grpprl bytes of Prc records before the Pcdt
  std::optional<uint32_t> lastCp;     // overrides the last character position
  std::optional<uint16_t> csw;        // overrides the FIB's count of 16-bit values
  std::optional<uint16_t> cslw;       // overrides the FIB's count of 32-bit values
  std::optional<uint32_t> ccpText;    // overrides the main-text count (default: all pieces)
  std::optional<uint32_t> ccpFtn;     // sets the footnote count (cpLength then sums)
  std::optional<std::string> clx;     // replaces the whole CLX
  std::optional<uint32_t> lcbClx;     // overrides the CLX size in the FIB
  uint32_t wordDocumentSize = 0;      // truncates or pads the WordDocument stream when set
  // Paragraph-property pages (512 bytes each), appended to the WordDocument stream
  // at the next 512-byte boundaries after the pieces, with a bin table naming them
  // after the CLX in the table stream; binTableLcb and binTablePage override the
  // table's size in the FIB and the page number of its every entry.
  std::vector<std::string> papxPages;
  std::optional<uint32_t> binTableLcb;
  std::optional<uint32_t> binTablePage;
  // When set, an ObjectPool storage holding an embedded WordDocument stream of
  // these bytes follows the document's own streams.
  std::optional<std::string> embeddedWordDocument;
};

// UTF-16LE bytes of UTF-8 text.
std::string Utf16(std::string_view utf8);
// The compound file of the document, with its layout for further damage
// (entry 0 is WordDocument, entry 1 the first table stream).
ole::testing::CfbImage BuildDocImage(const DocLayout& layout);
// The compound-file bytes of the document.
std::string BuildDoc(const DocLayout& layout);

}  // namespace tendra::doc2txt::testing

// Inner steps of the extraction, shared with the package's tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tendra::doc2txt::internal {

// The paragraphs whose mark ends a table row, as ranges [start, end) of byte
// offsets in the WordDocument stream, sorted by start. A row's cells end with the
// same mark (0x07) as the row itself; only the paragraph properties tell them apart.
struct RowEnds {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  bool Contains(uint64_t offset) const;
};

// Whether a paragraph's property list (sprms) marks a table row end: sprmPFTtp or
// sprmPFInnerTtp with the value 1. A list cut short ends the scan.
bool grpprlEndsRow(std::string_view grpprl);

// The row-end ranges that one 512-byte paragraph-property page (PapxFkp) gives,
// appended to out; a damaged page adds what its sound entries give.
void appendRowEndsOfFkp(std::string_view fkp, RowEnds& out);

// Appends the text of one piece to out: field codes (between 0x13 and 0x14) and
// control characters dropped, cell marks (0x07) as blanks. compressed: 8-bit text,
// where bytes 0x80-0xFF outside the cp1252 punctuation table stay raw; otherwise
// UTF-16LE. Stops early once out holds more than maxOut bytes (the caller reports it).
// With rowEnds, a mark whose stream offset (pieceOffset plus its byte position)
// ends a table row becomes a line feed, so each row is a line of its own.
// With tableMarks, a cell mark becomes kCellEnd, or kRowEnd where it ends a row.
void translateText(std::string_view bytes, bool compressed, std::string& out, uint64_t maxOut,
                   const RowEnds* rowEnds = nullptr, uint64_t pieceOffset = 0, bool tableMarks = false);

// The character a compressed byte stands for, appended to out as UTF-8 (or the raw
// byte itself when it is outside the table).
void replaceCompressed(unsigned char b, std::string& out);

}  // namespace tendra::doc2txt::internal

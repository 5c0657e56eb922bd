// Inner steps of the extraction, shared with the package's tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tendra::doc2txt::internal {

// Appends the text of one piece to out: field codes (between 0x13 and 0x14) and
// control characters dropped, cell marks (0x07) as blanks. compressed: 8-bit text,
// where bytes 0x80-0xFF outside the cp1252 punctuation table stay raw; otherwise
// UTF-16LE. Stops early once out holds more than maxOut bytes (the caller reports it).
void translateText(std::string_view bytes, bool compressed, std::string& out, uint64_t maxOut);

// The character a compressed byte stands for, appended to out as UTF-8 (or the raw
// byte itself when it is outside the table).
void replaceCompressed(unsigned char b, std::string& out);

}  // namespace tendra::doc2txt::internal

// Text of a binary Word 97-2003 document (.doc): the pieces of the piece table in
// character-position order, with field codes and control characters dropped.
// 16-bit text comes out as UTF-8; 8-bit text may keep raw bytes 0x80-0xFF of the
// document's ANSI code page, which the DOC parser repairs.
//
// Errors are plain texts: "Error processing file: <reason>" for a file that is not
// a readable Word document, the OLE reader's reason for a piece that cannot be
// read, "doc text exceeds 80MiB limit" for a text or piece above 80 MiB. Nothing is
// written; functions keep no state and may run on any thread.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "backend/base/error.h"
#include "backend/platform/ole/ole.h"

namespace tendra::doc2txt {

// Extracted text of one piece, and of the whole document, at most.
inline constexpr uint64_t kMaxTextBytes = 83'886'080;
// A non-seekable input is read into memory; above this it is refused.
inline constexpr uint64_t kMaxMemoryInputBytes = 512ull << 20;

// The whole extraction over a random-access input (an open file).
Result<std::string> ParseDoc(const ole::RandomAccessInput& input);
// Over a stream without random access: read into memory first.
Result<std::string> ParseDoc(std::istream& input);

}  // namespace tendra::doc2txt

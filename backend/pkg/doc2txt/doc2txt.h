// Text of a binary Word 97-2003 document (.doc): the pieces of the piece table in
// character-position order, with field codes and control characters dropped.
// 16-bit text comes out as UTF-8; 8-bit text may keep raw bytes 0x80-0xFF of the
// document's ANSI code page, which the DOC parser repairs.
//
// Errors are plain texts: "Error processing file: <reason>" for a file that is not
// a readable Word document, the OLE reader's reason for a piece that cannot be
// read, "doc text exceeds 80MiB limit" for a text or piece above 80 MiB, and the two
// texts below for a document this reader cannot read by design. Nothing is
// written; functions keep no state and may run on any thread.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "backend/base/error.h"
#include "backend/platform/ole/ole.h"

namespace tendra::doc2txt {

// Extracted text of one piece, and of the whole document, at most.
inline constexpr uint64_t kMaxTextBytes = 83'886'080;
// A non-seekable input is read into memory; above this it is refused.
inline constexpr uint64_t kMaxMemoryInputBytes = 512ull << 20;

// A document of Word 6.0/95 (a FIB older than Word 97's) or of Word for Windows
// 1.x/2.x or Word for DOS (no compound file at all).
inline constexpr std::string_view kErrBeforeWord97 = "document written by a word version before word 97";
// A Word 97-2003 document saved with a password.
inline constexpr std::string_view kErrEncrypted = "document is encrypted";

// The whole extraction over a random-access input (an open file).
Result<std::string> ParseDoc(const ole::RandomAccessInput& input);
// Over a stream without random access: read into memory first.
Result<std::string> ParseDoc(std::istream& input);

// The marks ParseDocWithTableMarks puts in place of a table's cell marks (0x07):
// kCellEnd where a cell ends, kRowEnd where a row ends. Neither can come from the
// document's own text, whose control characters are dropped.
inline constexpr char kCellEnd = '\x1F';
inline constexpr char kRowEnd = '\x1E';

// ParseDoc, except that cell and row ends are kept as kCellEnd and kRowEnd rather
// than read as a blank and a line feed, so a reader can rebuild the tables.
Result<std::string> ParseDocWithTableMarks(const ole::RandomAccessInput& input);

}  // namespace tendra::doc2txt

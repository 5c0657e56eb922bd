// The parser of binary Word 97-2003 documents (".doc"): text through the piece
// table, its encoding repaired, one "paragraph" block per non-empty line, a flat
// parse-node tree of the same paragraphs, labelled by the structure pass. Each
// line ends at a paragraph mark (or a table row's end), so every node is marked
// as a hard break: nothing later joins two of them like wrapped lines. A DOC
// yields no pages, styles, tables or pictures; a table row is one line of cells
// separated by blanks.
//
// Errors begin with "[ERR_PARSE_FAILED]" (the cause kept behind ": " where there
// is one); a cancelled context gives the cancellation error before anything is
// opened. The parser holds no state; Parse may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backend/domain/parse/model.h"

namespace tendra::parse::doc {

inline constexpr const char* kParserName = "doc-doc2txt";
// Version 4: tables come out as table nodes, a cell's paragraphs in its cell.
inline constexpr int64_t kParseVersion = 4;
inline constexpr const char* kTreeVersion = "doc-4";
inline constexpr uint64_t kMaxExtractedBytes = 41'943'040;  // 40 MiB
inline constexpr size_t kMaxTextRunes = 8'000'000;
inline constexpr size_t kMaxParagraphs = 100'000;

class Parser final : public parse::Parser {
 public:
  std::string Name() const override { return kParserName; }
  Result<ParsedDocumentPtr> Parse(const CancelToken& ctx, const std::string& path) const override;
  std::vector<std::string> SupportedFormats() const override { return {".doc"}; }
};

}  // namespace tendra::parse::doc

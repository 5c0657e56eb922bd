// The generated 250-page DOCX bid that the benchmarks share: a cover, a TOC field
// of hyperlinked PAGEREF entries, chapter headings with bookmarks, numbered
// clauses, tables with horizontal and vertical merges, inline images and hard page
// breaks, its text drawn from a fixed seed so every run reads the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "backend/base/error.h"

namespace tendra::bench {

// Writes the bid to path; xmlBytes (when given) receives the size of its
// word/document.xml.
// runes pseudo-random Han characters from the xorshift state s, which advances.
std::string GeneratedHanText(uint64_t& s, size_t runes);

Status WriteBenchBid(const std::string& path, uint64_t* xmlBytes = nullptr);

}  // namespace tendra::bench

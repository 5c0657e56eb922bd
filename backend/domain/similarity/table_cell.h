// Tests that tell table paragraphs apart: whether a paragraph is a table cell,
// whether a short cell text is a person's name (staff lists in bids are tables
// of names, titles and certificates), and whether a paragraph is long enough to
// be compared at all, where a person-name cell counts although it is short.
//
// Pure functions over their arguments and a word set built once before main;
// safe on any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "backend/domain/normalize/model.h"

namespace tendra::similarity {

// Whether word is one of the 29 generic staff-table words (degrees, sex, yes/no,
// column titles such as "姓名" or "备注"); such a cell is never a person's name
// and never a shared strong cell.
bool IsPersonCellStopWord(std::string_view word);

// The trimmed text has two to four runes, all of the Han script, and is not a
// stop word. Note that any other 2-4 Han characters ("合计") pass too.
bool LooksLikePersonNameCell(std::string_view text);

// BlockType "table" (trimmed, any case), or a PathKey beginning "t/" (trimmed),
// or any of the table fields (TableCellPara, TableCellMerged, TableCols,
// TableRows) set.
bool isTableCellPara(const normalize::Paragraph& p);

// Whether each paragraph of a list is a table cell, by Index (of paragraphs
// that share an Index, the last): worked out once per document, asked for
// every match. Read-only once built.
class TableCellFacts {
 public:
  TableCellFacts() = default;
  explicit TableCellFacts(std::span<const normalize::Paragraph> paras);
  // 1 a table cell, 0 not, -1 no paragraph with that Index.
  int8_t Of(int idx) const;
  size_t Bytes() const;

 private:
  std::vector<int8_t> flags_;               // Indexes 0 .. the largest
  std::unordered_map<int, int8_t> below_;   // Indexes below 0
};

// Whether the paragraph is long enough to compare with minimum overlap minN
// (8 when below 1): its trimmed text has at least minN runes, or it is a
// heading of at least 2 runes, or a table cell that looks like a person's name.
// Masked numbers and their labels do not count (see masked_numbers.h).
bool paraMeetsMinComparable(int minN, const normalize::Paragraph& p);

}  // namespace tendra::similarity

// Printed page labels of a PDF: the map from physical page (from 1) to the page
// number a reader sees printed. The primary engine takes the labels the document
// defines; without them, both engines read the number printed at the foot of each
// page and keep only numbers that rise by one over at least three consecutive
// pages (page ranges "3-4" stand on their own), so a stray number near the foot
// does not become a label.
//
// Nothing here fails: a page whose blocks or rows cannot be read has no
// candidate. No labels is nullopt; a returned map is never empty. Pure functions
// over the readers given; safe from any thread as long as each reader is used by
// one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/base/error.h"
#include "backend/domain/parse/model.h"
#include "backend/platform/pdf/pdf.h"

namespace tendra::parse::pdf {

// The primary reader as the label scan sees it.
struct FolioscanLabelSource {
  // The document's own labels, one per page (page 1 first), or nullopt.
  std::function<std::optional<std::vector<std::string>>()> pageLabels;
  std::function<int()> pageCount;
  // A page's blocks in the library's order, y up from the bottom edge.
  std::function<Result<std::vector<::tendra::pdf::Block>>(int page)> pageBlocks;
};

// The secondary reader as the label scan sees it.
struct RastovelleLabelSource {
  std::function<int()> pageCount;
  std::function<Result<std::vector<::tendra::pdf::Row>>(int page)> pageRows;
};

// The labels through the primary reader; a null reader gives none.
std::optional<PageLabelMap> buildFolioscanPageLabels(const ::tendra::pdf::Document* reader);
std::optional<PageLabelMap> buildFolioscanPageLabels(const FolioscanLabelSource& source);
// The footer labels through the secondary reader; a null reader gives none.
std::optional<PageLabelMap> buildRastovellePageLabels(const ::tendra::pdf::TextDocument* reader);
std::optional<PageLabelMap> buildRastovellePageLabels(const RastovelleLabelSource& source);

// The label a footer text stands for ("第 5 页" and "第 5 页 共 9 页" -> "5", "5/20" -> "5", "iv",
// "3-4"), or "".
std::string footerNumberLabel(std::string_view text);
// The number of a label; nullopt for a range and anything else without one.
std::optional<int64_t> footerNumericValue(std::string_view label);
// The value of a Roman numeral of 1 to 15 letters, valid from 1 to 10000.
std::optional<int64_t> romanToInt(std::string_view text);
// The candidates that survive the run check, or nullopt. pageCount is not used.
std::optional<PageLabelMap> validateFooterRuns(const PageLabelMap& candidates, int64_t pageCount);

}  // namespace tendra::parse::pdf

// The format comparison of a pair (fonts, sizes, headers, footers, tables,
// headings and the format engine's scored dimensions), computed on demand from
// both parsed documents and never stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backend/app/wire/format_compare_dto.h"
#include "backend/base/error.h"
#include "backend/base/json.h"
#include "backend/domain/compare/repository.h"
#include "backend/domain/document/document.h"
#include "backend/domain/document/importer.h"
#include "backend/domain/format/detail.h"

namespace tendra::app {

// The engine's pair detail, copied one to one.
FormatCompareDTO toFormatCompareDTO(const format::PairDetail& d);

// The comparison of both documents' parsed forms; when either cannot be
// parsed, a record holding only storedScore.
FormatCompareDTO formatCompareForDocuments(document::Importer& importer, const document::Document& a,
                                           const document::Document& b, double storedScore);

// The pair's format comparison. Errors of the pair and document reads pass
// unchanged; when either document cannot be parsed, a record holding only the
// pair's stored format score.
Result<FormatCompareDTO> pairFormatCompare(compare::Repository& pairs, document::Repository& docs,
                                           document::Importer& importer, const std::string& pairId);

}  // namespace tendra::app

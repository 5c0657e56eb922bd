// The "xml" DOCX engine: the parsed document built from the document.xml
// walker's blocks (field residue dropped, inferred TOC lines marked, a flat tree
// "xml-8"), or, when the walker fails or finds no block, from the legacy
// plain-text reader (tree "xml-legacy-8"). Parser "docx-xml", version 8, in both
// cases; every result has passed the structure pass.
//
// Errors: only the legacy reader's ("[ERR_PARSE_FAILED] 无法读取 DOCX: …",
// "[ERR_PARSE_FAILED] DOCX 未提取到文本"); a walker failure is never reported on
// its own. Figure placeholders are not added here (the DOCX parser does that).
#pragma once

#include <string>
#include <string_view>

#include "backend/base/error.h"
#include "backend/domain/parse/docx/walker.h"
#include "backend/domain/parse/model.h"

namespace tendra::parse::docx {

inline constexpr const char* kXMLParserName = "docx-xml";

Result<ParsedDocumentPtr> parseWithXML(const std::string& path);
// The same with the package of path already opened (or the error of opening it).
Result<ParsedDocumentPtr> parseWithXML(const std::string& path, const Result<docxtree::Package>& package);

// The document of a walker result; engine is written as "docx_engine".
ParsedDocumentPtr buildFromFormatted(const std::string& path, FormattedDocument formatted, std::string_view engine);

}  // namespace tendra::parse::docx

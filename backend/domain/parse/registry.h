// The parser registry: picks the parser for a file by its extension and runs it.
// The program builds one registry at start-up, registers its parsers (DOCX, DOC,
// PDF, in that order) and only reads it afterwards; reading from several threads
// at once is then safe. Registering is not synchronised.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/domain/parse/model.h"

namespace tendra::parse {

// Trimmed, lower-cased, with a leading "." added when not empty and missing.
std::string normalizeExt(std::string_view ext);

class Registry {
 public:
  // Enters the parser under each of its formats; a later parser for the same
  // extension replaces the earlier one. A nullptr parser is ignored.
  void Register(std::shared_ptr<const Parser> parser);

  // Name of the parser for the extension (normalised first), or "".
  std::string ParserNameForExt(std::string_view ext) const;

  // Parses the file with the parser of its extension (the part of the last path
  // element from its last "."). Errors: "[ERR_UNSUPPORTED_FORMAT] 无法识别文件格式"
  // without an extension, "[ERR_UNSUPPORTED_FORMAT] 不支持的格式: <ext>" without a
  // parser, "parse with <name>: <cause>" when the parser fails. A result without
  // a parser name gets the parser's name.
  Result<ParsedDocumentPtr> Parse(const CancelToken& ctx, const std::string& path) const;

  // The normalised extensions that have a parser, in no fixed order.
  std::vector<std::string> SupportedExtensions() const;

 private:
  std::map<std::string, std::shared_ptr<const Parser>> parsers_;
};

std::shared_ptr<Registry> NewRegistry();

}  // namespace tendra::parse

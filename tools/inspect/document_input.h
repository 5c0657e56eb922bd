// Reading the documents the inspect commands take: a bid file of any registered
// format, a parsed-document JSON (".json", read back as a cached document is),
// a normalized-document JSON, normalisation options and shared flags. Every input is outside
// input: files over the size caps are refused before they are read.
#pragma once

#include <string>

#include "backend/base/error.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/parse/model.h"
#include "tools/inspect/command.h"

namespace tendra::inspect {

// The last path element.
std::string BaseName(const std::string& path);

// A parsed-document JSON when the name ends in ".json", else the registry's parse.
Result<parse::ParsedDocumentPtr> LoadDocument(const std::string& path);
Result<normalize::Options> LoadOptions(const std::string& path);

// The document normalized as the program would, under the given options or
// those of optionsPath (none when empty); the document id and label are its
// file name.
Result<normalize::NormalizedDocumentPtr> NormalizeDocument(const std::string& path, normalize::Options options);
Result<normalize::NormalizedDocumentPtr> NormalizeFile(const std::string& path, const std::string& optionsPath);
// A normalized-document JSON as the normalized cache stores it.
Result<normalize::NormalizedDocumentPtr> ReadNormalized(const std::string& path);

// The value of a --min-overlap flag (0 when absent), a whole number up to 10000.
Result<int> MinOverlapFlag(const ParsedArgs& args);

}  // namespace tendra::inspect

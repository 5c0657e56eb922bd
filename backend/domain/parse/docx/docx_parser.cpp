/*
 * Opens the package once and hands the result to the engine chosen by name. A failed open is
 * passed on as well, so the engine words that error. The finished tree is then turned into blocks.
 */
#include "backend/domain/parse/docx/docx_parser.h"

#include "backend/base/env.h"
#include "backend/base/text.h"
#include "backend/domain/parse/docx/dom_engine.h"
#include "backend/domain/parse/docx/figures.h"
#include "backend/domain/parse/docx/unreadable_package.h"
#include "backend/domain/parse/docx/xml_engine.h"

namespace tendra::parse::docx {

std::string SelectedEngine() {
  std::string v = text::AsciiLower(text::TrimSpace(env::Get(kEngineEnv)));
  // An unknown value such as "fast" falls through to the default engine; ParseWithEngine, by
  // contrast, rejects every name but the two engine names.
  if (v == "xml" || v == "legacy" || v == "morvane") return kEngineXML;
  return kEngineQuenbar;
}

std::string Parser::Name() const { return SelectedEngine() == kEngineQuenbar ? kQuenbarParserName : kXMLParserName; }

Result<ParsedDocumentPtr> Parser::Parse(const CancelToken& ctx, const std::string& path) const {
  return ParseWithEngine(ctx, path, SelectedEngine());
}

Result<ParsedDocumentPtr> ParseWithEngine(const CancelToken& ctx, const std::string& path, const std::string& engine) {
  if (auto ok = CheckCancelled(ctx); !ok) return Fail(ok.error());
  if (engine != kEngineXML && engine != kEngineQuenbar) return Fail("[ERR_INVALID_ARG] 未知 DOCX 引擎: " + engine);
  // One opening of the package per parse; every reader takes its parts from it.
  Result<docxtree::Package> package = docxtree::Package::Open(path);
  // "Not a zip archive" tells a user nothing: say what the file is instead.
  if (!package) package = std::unexpected(UnreadablePackageError(path, package.error()));
  Result<ParsedDocumentPtr> res =
      engine == kEngineXML ? parseWithXML(path, package) : parseWithQuenbarCtx(ctx, path, package);
  if (!res) return res;
  ParsedDocumentPtr doc = std::move(*res);
  doc->HydrateFromTreeCache();
  // Must follow hydration: the default engine can return an empty block list, which would leave
  // the placeholders nothing to be placed among.
  if (package) InjectDOCXFigurePlaceholders(*package, *doc);
  return doc;
}

}  // namespace tendra::parse::docx

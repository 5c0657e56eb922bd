/*
 * Builds the parsed document for a DOCX, using the streaming walk first and the legacy reader when
 * the walk fails or gives no blocks. Walked blocks are cleaned and renumbered before path keys,
 * tree and plain text are derived from them. Both routes end with the same parser name and version
 * and run the structure pass last, on the completed document.
 */
#include "backend/domain/parse/docx/xml_engine.h"

#include <fmt/format.h>

#include "backend/base/text.h"
#include "backend/domain/parse/docx/legacy.h"
#include "backend/domain/parse/docx/metadata.h"
#include "backend/domain/parse/docx/toc_infer.h"
#include "backend/domain/parse/structure_pass.h"
#include "backend/domain/parse/text_checks.h"

namespace tendra::parse::docx {

namespace {

std::string treeVersion(std::string_view kind) { return fmt::format("{}-{}", kind, kXMLParseVersion); }

}  // namespace

// Takes the walk result by value because the blocks are moved out of it. The path is used only to
// read the file's metadata.
ParsedDocumentPtr buildFromFormatted(const std::string& path, FormattedDocument formatted, std::string_view engine) {
  std::vector<Block> kept;
  kept.reserve(formatted.Blocks.size());
  for (Block& b : formatted.Blocks) {
    // Stripping comes first, so a block made up only of field residue is recognised and dropped.
    std::string cleaned = StripWordFieldJunk(b.Text);
    if (IsWordFieldJunk(cleaned)) continue;
    b.Text = std::move(cleaned);
    kept.push_back(std::move(b));
  }
  markInferredTOC(kept);
  std::vector<std::string> texts;
  texts.reserve(kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    // Closes the gaps left by dropped blocks: old indexes 0 and 2 become 0 and 1. Block ids are
    // left as they were.
    kept[i].Index = static_cast<int64_t>(i);
    std::string_view t = text::TrimSpace(kept[i].Text);
    if (!t.empty()) texts.emplace_back(t);
  }

  auto doc = std::make_shared<ParsedDocument>();
  doc->RawMetadata = ExtractFileMetadata(path);
  doc->RawMetadata["format_source"] = "docx";
  doc->RawMetadata["block_source"] = "xml-walk";
  doc->RawMetadata["docx_engine"] = std::string(engine);
  StoreHeaderFooterMetadata(doc->RawMetadata, formatted.Headers, formatted.Footers);
  if (formatted.TOCPresent) doc->RawMetadata["toc_field_present"] = "true";

  // Keys must exist before the tree is built from the blocks, and the blocks may be moved away
  // only after that.
  EnsureBlockPathKeys(kept, "docx");
  doc->Tree = BlocksToParseDocument(kept, treeVersion("xml"));
  doc->Blocks = std::move(kept);
  doc->PlainText = text::Join(texts, "\n");
  doc->ParserName = kXMLParserName;
  doc->ParseVersion = kXMLParseVersion;
  FinalizeParsedWithStructure(doc.get());
  return doc;
}

Result<ParsedDocumentPtr> parseWithXML(const std::string& path) {
  return parseWithXML(path, docxtree::Package::Open(path));
}

Result<ParsedDocumentPtr> parseWithXML(const std::string& path, const Result<docxtree::Package>& package) {
  // A file that is no ZIP package at all would fail the legacy reader the same
  // way, with a less telling text.
  if (!package) return WrapFail("[ERR_PARSE_FAILED] 无法读取 DOCX", package.error());
  Result<FormattedDocument> formatted =
      package ? ExtractFormattedDocument(*package) : Result<FormattedDocument>(std::unexpected(package.error()));
  if (formatted && !formatted->Blocks.empty()) return buildFromFormatted(path, std::move(*formatted), "xml");

  auto legacy = parseLegacy(path);
  if (!legacy) return Fail(legacy.error());
  ParsedDocumentPtr doc = std::move(*legacy);
  // A walk that succeeded without blocks can still have found headers, footers or a TOC, which are
  // kept.
  if (formatted) {
    StoreHeaderFooterMetadata(doc->RawMetadata, formatted->Headers, formatted->Footers);
    if (formatted->TOCPresent) doc->RawMetadata["toc_field_present"] = "true";
  }
  doc->ParserName = kXMLParserName;
  doc->RawMetadata["docx_engine"] = "xml";
  doc->RawMetadata["format_source"] = "docx";
  doc->ParseVersion = kXMLParseVersion;
  if (!doc->Tree || doc->Tree->Nodes.empty()) {
    EnsureBlockPathKeys(doc->Blocks, "docx");
    doc->Tree = BlocksToParseDocument(doc->Blocks, treeVersion("xml-legacy"));
  }
  FinalizeParsedWithStructure(doc.get());
  return doc;
}

}  // namespace tendra::parse::docx

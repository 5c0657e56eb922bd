/*
 * Turns an engine's blocks, page lines and plain text into one ParsedDocument. Blocks are
 * completed in place with labels and path keys, the tree is built from them, and only then are
 * they moved into the document. The metadata map is filled in layers, a later write replacing an
 * earlier one under the same key. The structure pass comes last because it works on the assembled
 * document.
 */
#include "backend/domain/parse/pdf/finalize.h"

#include <string>

#include "backend/base/fileio.h"
#include "backend/base/log.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/structure_pass.h"

namespace tendra::parse::pdf {

Result<ParsedDocumentPtr> finalizePDFDocument(const std::filesystem::path& path, int64_t pageCount,
                                              std::vector<Block> blocks, const PageLines& pageLines,
                                              std::string_view engine, std::string_view plainText,
                                              std::string_view blockSource,
                                              const std::optional<PageLabelMap>& pageLabels) {
  std::string_view trimmed = text::TrimSpace(plainText);
  if (trimmed.empty()) return Fail(kErrPDFNoText);

  if (pageLabels) {
    for (Block& b : blocks) {
      if (auto it = pageLabels->find(b.Page); it != pageLabels->end()) b.PageLabel = it->second;
    }
  }

  StringMap meta;
  meta["path_key_scheme"] = "pdf-path-v1";
  meta["page_count"] = std::to_string(pageCount);
  // Counts code points of the trimmed text, not bytes.
  meta["text_chars"] = std::to_string(utf8::RuneCount(trimmed));
  meta["block_count"] = std::to_string(blocks.size());
  meta["block_source"] = std::string(blockSource);
  meta["pdf_engine"] = std::string(engine);

  for (Block& b : blocks) {
    // A key of spaces counts as blank; page 3 with index 3 gives "pdf/3/3".
    if (text::TrimSpace(b.PathKey).empty()) b.PathKey = PathKeyFromPDF(b.Page, b.Index);
  }

  // One read serves both raw scans.
  auto bytes = fileio::ReadFile(path, kMaxScanBytes);
  if (!bytes) log::Warn("pdf raw scan skipped", {{"path", path.string()}, {"error", bytes.error().Text()}});
  if (bytes) {
    for (auto& [key, value] : ExtractFileMetadataFromBytes(*bytes)) meta[key] = value;
  }
  // A null pointer leaves out the keys taken from bytes, while the header and footer still come
  // from the page lines.
  EnrichFormatMetadataFromBytes(bytes ? &*bytes : nullptr, pageLines, &meta);
  meta["format_source"] = "pdf";
  meta["parse_model"] = "parsenode-v1-pdf";

  EnsureBlockPathKeys(blocks, "pdf");
  ParseDocumentPtr tree = BlocksToParseDocumentWithTables(blocks, "pdf-" + std::to_string(kPDFParseVersion));

  auto doc = std::make_shared<ParsedDocument>();
  doc->PlainText = std::string(trimmed);
  doc->Blocks = std::move(blocks);
  doc->RawMetadata = std::move(meta);
  doc->ParserName = engine == "folioscan" ? "pdf-folioscan" : "pdf-rastovelle";
  doc->ParseVersion = kPDFParseVersion;
  doc->Tree = std::move(tree);
  FinalizeParsedWithStructure(doc.get());
  return doc;
}

}  // namespace tendra::parse::pdf

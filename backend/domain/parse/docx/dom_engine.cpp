/*
 * Builds a parsed document around a node tree made from the package's main part. Two overlays then
 * work on that tree in place: first table grid data taken from the same body, then formatting and
 * the table of contents. Each outcome is recorded in the metadata, and a failed overlay adds a
 * warning while the parse goes on. Plain text is taken after both overlays, and the structure pass
 * runs last on the filled document.
 */
#include "backend/domain/parse/docx/dom_engine.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "backend/base/text.h"
#include "backend/domain/parse/docx/metadata.h"
#include "backend/domain/parse/docx/quenbar_tree.h"
#include "backend/domain/parse/docx/table_grid_overlay.h"
#include "backend/domain/parse/docx/toc_infer.h"
#include "backend/domain/parse/docx/tree_merge.h"
#include "backend/domain/parse/docx/walker.h"
#include "backend/domain/parse/structure_pass.h"
#include "backend/platform/docxtree/docxtree.h"

namespace tendra::parse::docx {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Takes the error number as a value, so the caller reads errno at the failed call, before later
// calls can change it.
Error ErrnoError(std::string_view what, const std::string& path, int err) {
  return Error(std::string(what) + " " + path + ": " + std::strerror(err));
}

// Writes an overlay's outcome, its detail when there is one, and its warning line
// when it failed.
void RecordOverlay(ParsedDocument& doc, const std::string& key, const std::string& outcome,
                   const std::string& detail) {
  doc.RawMetadata[key] = outcome;
  if (!detail.empty()) doc.RawMetadata[key + "_detail"] = detail;
  if (outcome == kOverlayFailed) {
    std::string line = key + ":failed";
    if (!detail.empty()) line += ":" + detail;
    doc.Warnings.push_back(std::move(line));
  }
}

void StoreFormattedExtras(ParsedDocument& doc, const FormattedDocument& formatted) {
  StoreHeaderFooterMetadata(doc.RawMetadata, formatted.Headers, formatted.Footers);
  if (formatted.TOCPresent) doc.RawMetadata["toc_field_present"] = "true";
}

}  // namespace

Result<ParsedDocumentPtr> parseWithQuenbarCtx(const CancelToken& ctx, const std::string& path) {
  return parseWithQuenbarCtx(ctx, path, docxtree::Package::Open(path));
}

Result<ParsedDocumentPtr> parseWithQuenbarCtx(const CancelToken& ctx, const std::string& path,
                                              const Result<docxtree::Package>& package) {
  // The handle serves only to check the file; the content comes from the package. Checking it
  // first lets a missing file be reported as unreadable even though the package has failed to open
  // as well.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return WrapFail("[ERR_PARSE_FAILED] 无法读取 DOCX", ErrnoError("open", path, errno));
  struct stat st {};
  if (::fstat(::fileno(file.get()), &st) != 0) {
    return WrapFail("[ERR_PARSE_FAILED] 无法读取 DOCX 信息", ErrnoError("stat", path, errno));
  }
  // Opening a directory for reading can succeed, so the file type needs its own test.
  if (!S_ISREG(st.st_mode)) {
    return WrapFail("[ERR_PARSE_FAILED] 无法读取 DOCX 信息", Error("stat " + path + ": not a regular file"));
  }

  if (!package) return WrapFail("[ERR_PARSE_FAILED] brindle 解析失败（已禁止静默回退 XML）", package.error());
  auto body = docxtree::ReadPackage(*package);
  if (!body) return WrapFail("[ERR_PARSE_FAILED] brindle 解析失败（已禁止静默回退 XML）", body.error());
  if (body->body.empty()) return Fail("[ERR_PARSE_FAILED] DOCX 未提取到内容");

  // Styles are optional: without a catalog the tree is built with a null pointer.
  std::optional<StyleCatalog> catalog = loadStyleCatalogFromPackage(*package);
  ParseDocumentPtr tree = buildParseTreeFromQuenbar(*body, catalog ? &*catalog : nullptr);
  if (!tree || tree->Nodes.empty()) return Fail("[ERR_PARSE_FAILED] DOCX 未提取到 ParseNode 树");

  auto doc = std::make_shared<ParsedDocument>();
  doc->RawMetadata = ExtractFileMetadata(path);
  auto& raw = doc->RawMetadata;
  raw["format_source"] = "docx";
  // Provisional value, replaced below once the formatting overlay has been merged into the tree.
  raw["block_source"] = "quenbar-brindle-tree";
  raw["docx_engine"] = "quenbar";
  raw["docx_merge_strategy"] = kQuenbarMergeVersion;
  raw["parse_model"] = "parsenode-v1";
  raw["table_source"] = "quenbar-dom";
  raw["reading_order_authority"] = "brindle";
  raw["parse_cache_ssot"] = "tree-only-v1";

  // The grid models come from the body just read: the main part is read once.
  TableGridOverlayResult grid = applyTableGridOverlay(tableModelsFromDocument(*body), tree.get());
  RecordOverlay(*doc, "overlay_table_grid", grid.outcome, grid.detail);
  if (grid.outcome == kOverlayOK) raw["table_grid_overlay"] = "pathkey-meta-v1";

  // The tree's map is current here: the tree builder made it and the grid
  // overlay rebuilt it after renaming cells (or changed nothing).
  FormatTOCOverlay toc = classifyFormatTOCOverlay(ctx, *package);
  RecordOverlay(*doc, "overlay_format_toc", toc.outcome, toc.detail);
  if (toc.outcome == kOverlayOK && toc.formatted) {
    mergeQuenbarWithXMLOnTree(tree.get(), toc.formatted->Blocks, NodeMapState::kCurrent);
    raw["block_source"] = "quenbar-brindle+xml-tree-overlay";
    StoreFormattedExtras(*doc, *toc.formatted);
  } else {
    // A skipped overlay can still bring headers, footers and the contents flag, which are kept.
    // Its blocks are not merged, so the contents table is inferred from the tree itself, and the
    // tree is finalized here.
    if (toc.outcome == kOverlaySkipped && toc.formatted) StoreFormattedExtras(*doc, *toc.formatted);
    markInferredTOCOnTree(tree.get(), NodeMapState::kCurrent);
    finalizeParseTree(tree.get(), NodeMapState::kCurrent);
  }
  if (!tree->TOCInfos.empty()) raw["toc_region_count"] = std::to_string(tree->TOCInfos.size());
  raw["path_key_scheme"] = "ooxml-path-v1";

  std::string plain = PlainTextFromTree(tree.get());
  // A tree can have nodes and still hold nothing but blanks, which the earlier node check lets
  // through.
  if (text::TrimSpace(plain).empty()) return Fail("[ERR_PARSE_FAILED] DOCX 未提取到文本");

  doc->PlainText = std::move(plain);
  doc->ParserName = kQuenbarParserName;
  doc->ParseVersion = kQuenbarParseVersion;
  // The local pointer is empty after this move, so everything that reads the tree through it has
  // to come before.
  doc->Tree = std::move(tree);
  FinalizeParsedWithStructure(doc.get());
  return doc;
}

}  // namespace tendra::parse::docx

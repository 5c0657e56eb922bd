// The "quenbar" DOCX engine, the default: the parse-node tree built from the
// document-tree reader's body (its order is the reading order), corrected by the
// table-grid overlay and by the merge of the document.xml walker's blocks, with
// the file's raw metadata, and labelled by the structure pass. The result carries
// no blocks: the tree is its only source, and the DOCX parser flattens it.
//
// There is no fallback to the XML engine. Errors, each with the cause attached:
//   "[ERR_PARSE_FAILED] 无法读取 DOCX: <cause>"        the file cannot be opened
//   "[ERR_PARSE_FAILED] 无法读取 DOCX 信息: <cause>"   its size cannot be read
//   "[ERR_PARSE_FAILED] brindle 解析失败（已禁止静默回退 XML）: <cause>"  the reader failed
//   "[ERR_PARSE_FAILED] DOCX 未提取到内容"             a body without items
//   "[ERR_PARSE_FAILED] DOCX 未提取到 ParseNode 树"    no usable paragraph or table
//   "[ERR_PARSE_FAILED] DOCX 未提取到文本"             the tree's text is blank
// A failed overlay never fails the parse: it is reported in raw metadata
// ("overlay_table_grid", "overlay_format_toc") and in the warnings.
//
// The package is opened once per parse and every part is inflated once and shared
// by the reading steps; it is bounded by the ZIP layer's entry and ratio caps and
// the reader's limits. No state is kept across parses.
#pragma once

#include <string>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/domain/parse/model.h"
#include "backend/platform/docxtree/package.h"

namespace tendra::parse::docx {

inline constexpr const char* kQuenbarParserName = "docx-quenbar";
inline constexpr int64_t kQuenbarParseVersion = 29;

Result<ParsedDocumentPtr> parseWithQuenbarCtx(const CancelToken& ctx, const std::string& path);
// The same with the package of path already opened (or the error of opening it):
// every reading step takes its parts from that package.
Result<ParsedDocumentPtr> parseWithQuenbarCtx(const CancelToken& ctx, const std::string& path,
                                              const Result<docxtree::Package>& package);

}  // namespace tendra::parse::docx

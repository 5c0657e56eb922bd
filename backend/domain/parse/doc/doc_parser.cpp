#include "backend/domain/parse/doc/doc_parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/doc/doc_parser_internal.h"
#include "backend/domain/parse/file_errors.h"
#include "backend/domain/parse/structure_pass.h"
#include "backend/pkg/doc2txt/doc2txt.h"
#include "backend/platform/ole/ole.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse::doc {

namespace internal {

std::string decodeDocText(std::string bytes) {
  // 16-bit text arrives as UTF-8 already; only raw 8-bit code-page bytes make the
  // text invalid. Valid text is kept even when short and holding characters such
  // as "é", "×" or "°": decoding it as GBK would turn it into other characters.
  if (utf8::Valid(bytes)) return bytes;
  auto decoded = unicode::DecodeToUtf8(bytes, "GBK", false);
  if (decoded) return std::move(*decoded);
  // No GBK converter: keep what can be kept rather than pass invalid UTF-8 on.
  return utf8::ToValid(bytes);
}

std::string normalizeDocText(std::string_view text) {
  std::string s = text::ReplaceAll(text, "\r\n", "\n");
  s = text::ReplaceAll(s, "\r", "\n");
  s = text::ReplaceAll(s, std::string_view("\0", 1), "");
  std::string out;
  for (std::string_view line : text::Split(s, "\n")) {
    line = text::TrimSpace(line);
    if (line.empty()) continue;
    if (!out.empty()) out.push_back('\n');
    out.append(line);
  }
  return std::string(text::TrimSpace(out));
}

std::vector<std::string> splitParagraphs(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view piece : text::Split(text, "\n")) {
    piece = text::TrimSpace(piece);
    if (!piece.empty()) out.emplace_back(piece);
  }
  return out;
}

std::vector<DocParagraph> splitDocParagraphs(std::string_view text) {
  std::vector<DocParagraph> out;
  int64_t table = 0, row = 0, col = 0;
  bool inTable = false;
  std::vector<std::string> cell;  // paragraphs of the cell not yet ended
  auto plain = [&](std::string t) {
    if (inTable) {
      ++table;
      inTable = false;
    }
    row = 0;
    col = 0;
    out.push_back(DocParagraph{std::move(t)});
  };
  for (std::string_view line : text::Split(text, "\n")) {
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != doc2txt::kCellEnd && line[i] != doc2txt::kRowEnd) continue;
      std::string_view piece = text::TrimSpace(line.substr(start, i - start));
      start = i + 1;
      if (!piece.empty()) cell.emplace_back(piece);
      if (line[i] == doc2txt::kRowEnd && cell.empty()) {
        if (col > 0) ++row;
        col = 0;
        continue;
      }
      // A row end with text before it closes that text as a cell of its own.
      inTable = true;
      for (size_t k = 0; k < cell.size(); ++k) {
        out.push_back(DocParagraph{std::move(cell[k]), true, table, row, col, static_cast<int64_t>(k)});
      }
      cell.clear();
      ++col;
      if (line[i] == doc2txt::kRowEnd) {
        ++row;
        col = 0;
      }
    }
    std::string_view rest = text::TrimSpace(line.substr(start));
    if (rest.empty()) continue;
    if (col > 0) {
      cell.emplace_back(rest);
    } else {
      plain(std::string(rest));
    }
  }
  for (std::string& t : cell) plain(std::move(t));
  return out;
}

void markParagraphEnds(ParseDocument& tree) {
  for (auto& node : tree.Nodes) {
    if (!node) continue;
    node->HardBreak = "yes";
    if (!node->Table) continue;
    for (auto& row : node->Table->Rows) {
      for (auto& cell : row) {
        for (auto& child : cell.Children) {
          if (child) child->HardBreak = "yes";
        }
      }
    }
  }
}

Result<ParsedDocumentPtr> parseExtracted(std::string extracted) {
  if (extracted.size() > kMaxExtractedBytes) {
    return Fail(fmt::format("[ERR_PARSE_FAILED] DOC 抽取文本过大（>{}MB），已中止以防内存暴涨", kMaxExtractedBytes >> 20));
  }
  std::string text = normalizeDocText(decodeDocText(std::move(extracted)));
  if (text.empty()) return Fail("[ERR_PARSE_FAILED] DOC 未提取到文本");
  if (utf8::RuneCount(text) > kMaxTextRunes) return Fail("[ERR_PARSE_FAILED] DOC 有效文本过长，已中止");
  std::vector<DocParagraph> paragraphs = splitDocParagraphs(text);
  // Table marks alone are no text.
  if (paragraphs.empty()) return Fail("[ERR_PARSE_FAILED] DOC 未提取到文本");
  if (paragraphs.size() > kMaxParagraphs) {
    return Fail(fmt::format("[ERR_PARSE_FAILED] DOC 段落数过多（{}），疑似抽取异常，已中止", paragraphs.size()));
  }

  // A table's row and column counts, for its cells' styles.
  std::map<int64_t, std::pair<int64_t, int64_t>> tableSize;
  for (const DocParagraph& p : paragraphs) {
    if (!p.inCell) continue;
    auto& [rows, cols] = tableSize[p.table];
    rows = std::max(rows, p.row + 1);
    cols = std::max(cols, p.col + 1);
  }
  std::vector<Block> blocks;
  blocks.reserve(paragraphs.size());
  std::vector<std::string> lines;
  lines.reserve(paragraphs.size());
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    DocParagraph& p = paragraphs[i];
    Block b;
    b.BlockID = BlockIDFor(static_cast<int64_t>(i));
    b.PathKey = fmt::format("doc/{}", i);
    b.Type = kBlockParagraph;
    b.Text = std::move(p.text);
    b.Page = 0;
    b.Index = static_cast<int64_t>(i);
    if (p.inCell) {
      const auto [rows, cols] = tableSize[p.table];
      markTableCellBlock(b, p.table, p.row, p.col, rows, cols, p.para);
    }
    lines.push_back(b.Text);
    blocks.push_back(std::move(b));
  }
  EnsureBlockPathKeys(blocks, "doc");
  ParseDocumentPtr tree = BlocksToParseDocumentWithTables(blocks, kTreeVersion);
  markParagraphEnds(*tree);

  auto doc = std::make_shared<ParsedDocument>();
  doc->PlainText = text::Join(lines, "\n");
  doc->Blocks = std::move(blocks);
  doc->RawMetadata["format"] = "doc";
  doc->RawMetadata["format_source"] = "doc";
  doc->RawMetadata["parse_model"] = "parsenode-v1-doc";
  doc->ParserName = kParserName;
  doc->ParseVersion = kParseVersion;
  doc->Tree = std::move(tree);
  FinalizeParsedWithStructure(doc.get());
  return doc;
}

}  // namespace internal

Result<ParsedDocumentPtr> Parser::Parse(const CancelToken& ctx, const std::string& path) const {
  if (auto st = CheckCancelled(ctx); !st) return std::unexpected(st.error());
  // Random access keeps memory to what the pieces need, however large the file.
  auto input = ole::FileInput::Open(path);
  if (!input) return WrapFail("[ERR_PARSE_FAILED] 无法打开 DOC", input.error());
  auto extracted = doc2txt::ParseDocWithTableMarks(**input);
  if (!extracted) {
    // What the user can do about a file this reader never reads goes under the
    // failure text in the user's words.
    const std::string& why = extracted.error().Text();
    if (text::Contains(why, doc2txt::kErrBeforeWord97))
      return WrapFail("[ERR_PARSE_FAILED] 无法解析 DOC", Error(std::string(kErrWordTooOld)));
    if (text::Contains(why, doc2txt::kErrEncrypted))
      return WrapFail("[ERR_PARSE_FAILED] 无法解析 DOC", Error(std::string(kErrFileEncrypted)));
    return WrapFail("[ERR_PARSE_FAILED] 无法解析 DOC", extracted.error());
  }
  return internal::parseExtracted(std::move(*extracted));
}

}  // namespace tendra::parse::doc

#include "backend/domain/parse/doc/doc_parser.h"

#include <fmt/format.h>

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

void markParagraphEnds(ParseDocument& tree) {
  for (auto& node : tree.Nodes) {
    if (node) node->HardBreak = "yes";
  }
}

Result<ParsedDocumentPtr> parseExtracted(std::string extracted) {
  if (extracted.size() > kMaxExtractedBytes) {
    return Fail(fmt::format("[ERR_PARSE_FAILED] DOC 抽取文本过大（>{}MB），已中止以防内存暴涨", kMaxExtractedBytes >> 20));
  }
  std::string text = normalizeDocText(decodeDocText(std::move(extracted)));
  if (text.empty()) return Fail("[ERR_PARSE_FAILED] DOC 未提取到文本");
  if (utf8::RuneCount(text) > kMaxTextRunes) return Fail("[ERR_PARSE_FAILED] DOC 有效文本过长，已中止");
  std::vector<std::string> paragraphs = splitParagraphs(text);
  if (paragraphs.size() > kMaxParagraphs) {
    return Fail(fmt::format("[ERR_PARSE_FAILED] DOC 段落数过多（{}），疑似抽取异常，已中止", paragraphs.size()));
  }

  std::vector<Block> blocks;
  blocks.reserve(paragraphs.size());
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    Block b;
    b.BlockID = BlockIDFor(static_cast<int64_t>(i));
    b.PathKey = fmt::format("doc/{}", i);
    b.Type = kBlockParagraph;
    b.Text = paragraphs[i];
    b.Page = 0;
    b.Index = static_cast<int64_t>(i);
    blocks.push_back(std::move(b));
  }
  EnsureBlockPathKeys(blocks, "doc");
  ParseDocumentPtr tree = BlocksToParseDocument(blocks, kTreeVersion);
  markParagraphEnds(*tree);

  auto doc = std::make_shared<ParsedDocument>();
  doc->PlainText = text::Join(paragraphs, "\n");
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
  auto extracted = doc2txt::ParseDoc(**input);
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

/*
 * Reads a package's main part as one string, reduces it to plain text and cuts that into paragraph
 * blocks. parseLegacy drives the path: open, read the part, extract the text, split it, then add
 * the file's metadata, and it stops at the first failed read or when no text is left. The splitter
 * prefers blank lines as borders; without them it works line by line and joins runs of catalog
 * lines. mergeBlockStylesOrdinal stands apart from this path and works on two block lists its
 * caller already has.
 */
#include "backend/domain/parse/docx/legacy.h"

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/docx/metadata.h"
#include "backend/domain/parse/docx/walker.h"
#include "backend/platform/docxtree/package.h"
#include "backend/platform/xml/xml.h"

namespace tendra::parse::docx {

Result<std::string> LegacyDocx::MainDocumentXml() const {
  const std::string name = docxtree::FindMainPart(archive_).name;
  const zip::Entry* entry = archive_.Find(name);
  if (entry == nullptr) return Fail("missing " + name);
  return archive_.ReadAll(*entry);
}

Result<LegacyDocx> openLegacyDocx(const std::string& path) {
  zip::Limits limits;
  // The cap has to be given at opening, because MainDocumentXml passes no limit of its own when it
  // reads.
  limits.maxEntryBytes = kMaxLegacyPartBytes;
  auto archive = zip::Archive::Open(path, limits);
  if (!archive) return WrapFail("legacy docx reader", archive.error());
  return LegacyDocx(std::move(*archive));
}

Result<ParsedDocumentPtr> parseLegacy(const std::string& path) {
  std::string xmlText;
  {
    // The inner scope ends the package's life before the text work starts; only the XML moved out
    // of it survives.
    auto docx = openLegacyDocx(path);
    if (!docx) return WrapFail("[ERR_PARSE_FAILED] 无法读取 DOCX", docx.error());
    auto part = docx->MainDocumentXml();
    if (!part) {
      // openLegacyDocx already puts "legacy docx reader" in its error, MainDocumentXml does not,
      // so it is added here to make both failures read alike.
      return WrapFail("[ERR_PARSE_FAILED] 无法读取 DOCX", Error::Wrap("legacy docx reader", part.error()));
    }
    xmlText = std::move(*part);
  }
  std::string plain = extractPlainText(text::TrimSpace(xmlText));
  // clear() alone keeps the capacity, and the part may be as large as 128 MiB; shrink_to_fit asks
  // for it back before the blocks are built.
  xmlText.clear();
  xmlText.shrink_to_fit();
  // Must come before the split, which returns one empty string for blank text and would yield one
  // empty block.
  if (text::TrimSpace(plain).empty()) return Fail("[ERR_PARSE_FAILED] DOCX 未提取到文本");

  auto doc = std::make_shared<ParsedDocument>();
  std::vector<std::string> paragraphs = splitParagraphs(plain);
  doc->Blocks.reserve(paragraphs.size());
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    Block b;
    b.Type = kBlockParagraph;
    b.Text = paragraphs[i];
    b.Index = static_cast<int64_t>(i);
    doc->Blocks.push_back(std::move(b));
  }
  doc->RawMetadata = ExtractFileMetadata(path);
  // Set after the assignment above, which replaces the whole map.
  doc->RawMetadata["format_source"] = "docx";
  doc->RawMetadata["block_source"] = "legacy-text";
  // Joined from the split paragraphs, so it agrees with the blocks: "A\n\nB\nC" becomes "A\nB C".
  doc->PlainText = text::Join(paragraphs, "\n");
  doc->ParseVersion = kXMLParseVersion;
  return doc;
}

std::vector<std::string> splitParagraphs(std::string_view textIn) {
  std::string_view t = text::TrimSpace(textIn);
  if (t.empty()) return {std::string()};
  // Only two adjacent newlines count as a border. A middle line of spaces, or "\r\n\r\n", does not
  // match, and such text goes to the line-wise branch unless a real border occurs elsewhere.
  std::vector<std::string_view> pieces = text::Split(t, "\n\n");
  if (pieces.size() > 1) {
    std::vector<std::string> out;
    for (std::string_view piece : pieces) {
      std::string p = collapseInternalNewlines(text::TrimSpace(piece));
      if (!p.empty()) out.push_back(std::move(p));
    }
    if (!out.empty()) return out;
  }
  std::vector<std::string> lines;
  for (std::string_view line : text::Split(t, "\n")) lines.emplace_back(line);
  return mergeDocxCatalogLines(lines);
}

std::string collapseInternalNewlines(std::string_view textIn) {
  std::string s = text::ReplaceAll(textIn, "\r\n", "\n");
  std::vector<std::string> kept;
  for (std::string_view line : text::Split(s, "\n")) {
    std::string_view l = text::TrimSpace(line);
    if (!l.empty()) kept.emplace_back(l);
  }
  return text::Join(kept, " ");
}

// Collects neighbouring catalog lines in pending and writes them as one paragraph once another
// kind of line or a blank one arrives. Other lines become paragraphs of their own.
std::vector<std::string> mergeDocxCatalogLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  std::vector<std::string> pending;
  auto close = [&] {
    if (pending.empty()) return;
    out.push_back(collapseInternalNewlines(text::Join(pending, "\n")));
    pending.clear();
  };
  for (const std::string& raw : lines) {
    std::string_view line = text::TrimSpace(raw);
    if (line.empty()) {
      close();
    } else if (isDocxCatalogLine(line)) {
      pending.emplace_back(line);
    } else {
      close();
      out.emplace_back(line);
    }
  }
  // Writes out a run that reaches the end of the text, which no later line would close.
  close();
  return out;
}

// The first rule that matches decides alone: a line with dot leaders and 121 runes is refused even
// if it ends in a page number. Lengths are counted in runes, so Chinese text gets the same room as
// ASCII.
bool isDocxCatalogLine(std::string_view line) {
  size_t runes = utf8::RuneCount(line);
  if (line.find("....") != std::string_view::npos || line.find("……") != std::string_view::npos) return runes < 121;
  if (line.starts_with("第") &&
      (line.find("章") != std::string_view::npos || line.find("节") != std::string_view::npos)) {
    return runes < 81;
  }
  std::string_view t = text::TrimSpace(line);
  // Testing the last byte is enough: in UTF-8 the bytes of a multi-byte character lie above the
  // ASCII digits, so a full-width digit fails.
  return !t.empty() && utf8::RuneCount(t) < 81 && t.back() >= '0' && t.back() <= '9';
}

void mergeBlockStylesOrdinal(std::vector<Block>& target, const std::vector<Block>& source) {
  if (target.empty() || source.empty()) return;
  size_t n = std::min(target.size(), source.size());
  for (size_t i = 0; i < n; ++i) {
    const Block& s = source[i];
    Block& t = target[i];
    if (!s.BlockID.empty()) t.BlockID = s.BlockID;
    if (!s.Type.empty()) t.Type = s.Type;
    // A copy, so later edits to one list's style do not reach the other; a null source style
    // leaves the target's own.
    if (s.Style) t.Style = std::make_shared<BlockStyle>(*s.Style);
  }
}

}  // namespace tendra::parse::docx

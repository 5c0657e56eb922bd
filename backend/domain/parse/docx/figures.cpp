#include "backend/domain/parse/docx/figures.h"

#include <fmt/format.h>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/platform/regex/regex.h"

namespace tendra::parse::docx {

namespace {

const regex::Regex& paragraphRe() {
  static const regex::Regex re = regex::Regex::MustCompile(R"((?s)<w:p[\s>].*?</w:p>)");
  return re;
}
const regex::Regex& relIdRe() {
  static const regex::Regex re = regex::Regex::MustCompile(R"re(r:embed="([^"]+)")re");
  return re;
}
const regex::Regex& drawingRe() {
  static const regex::Regex re = regex::Regex::MustCompile(R"((?i)<w:drawing[\s>])");
  return re;
}
const regex::Regex& legacyPictureRe() {
  static const regex::Regex re = regex::Regex::MustCompile(R"((?i)<w:pict[\s>]|<v:imagedata\s)");
  return re;
}
const regex::Regex& textElementRe() {
  // "<w:t" must end the name: <w:tab/> and <w:tabs> start with it too, and taking
  // them as text elements would pair a TOC line's tab stop with later markup.
  static const regex::Regex re = regex::Regex::MustCompile(R"((?s)<w:t(?:\s[^>]*)?>(.*?)</w:t>)");
  return re;
}

}  // namespace

Result<std::string> readZipEntryBytes(const zip::Archive& archive, std::string_view name) {
  const zip::Entry* e = archive.Find(name);
  if (e == nullptr) return Fail(fmt::format("missing {}", name));
  auto data = archive.ReadAll(*e);
  if (!data) return WrapFail(fmt::format("read {}", name), data.error());
  return data;
}

std::string normFigMatchKey(std::string_view textIn) {
  std::string out;
  std::string_view t = text::TrimSpace(textIn);
  utf8::ForEachRune(t, [&](char32_t r, size_t, size_t) {
    if (!text::IsSpace(r)) utf8::AppendRune(out, r);
  });
  return out;
}

int64_t countParagraphDrawings(std::string_view paragraphXml) {
  size_t rels = relIdRe().FindAll(paragraphXml).size();
  if (rels > 0) return static_cast<int64_t>(rels);
  if (drawingRe().Matches(paragraphXml) || legacyPictureRe().Matches(paragraphXml)) return 1;
  return 0;
}

std::string paragraphXMLPlainText(std::string_view paragraphXml) {
  std::string out;
  for (const regex::Match& m : textElementRe().FindAll(paragraphXml)) out += m.Group(paragraphXml, 1);
  return out;
}

bool paragraphXMLHasVisibleText(std::string_view paragraphXml) {
  return !text::TrimSpace(paragraphXMLPlainText(paragraphXml)).empty();
}

Block makeFigureBlock(int64_t ordinal, std::string_view paragraphXml) {
  Block b;
  b.BlockID = fmt::format("fig{:04d}", ordinal);
  b.PathKey = fmt::format("p/{}/img/{}", 0, ordinal);
  b.Type = kBlockFigure;
  b.Text = "[图]";
  b.Page = 0;
  b.Index = ordinal - 1;
  auto style = std::make_shared<BlockStyle>();
  style->FigureOrdinal = ordinal;
  regex::Match m;
  if (relIdRe().Find(paragraphXml, &m)) style->ImageRelID = std::string(m.Group(paragraphXml, 1));
  b.Style = std::move(style);
  return b;
}

int64_t findMatchingTextBlock(const std::vector<Block>& blocks, const std::vector<bool>& used, size_t cursor,
                              std::string_view paragraphText) {
  std::string key = normFigMatchKey(paragraphText);
  if (key.empty()) return -1;
  size_t n = blocks.size();
  auto qualifies = [&](size_t i) {
    if (i < used.size() && used[i]) return false;
    if (blocks[i].Type == kBlockFigure) return false;
    std::string x = normFigMatchKey(blocks[i].Text);
    if (x.empty()) return false;
    if (x == key || x.starts_with(key) || key.starts_with(x)) return true;
    return x.size() > 7 && key.size() > 7 &&
           (x.find(key) != std::string::npos || key.find(x) != std::string::npos);
  };
  for (size_t step = 0; step < n; ++step) {
    size_t i = (cursor + step) % n;
    if (qualifies(i)) return static_cast<int64_t>(i);
  }
  return -1;
}

std::vector<Block> mergeFigureBlocks(std::string_view documentXml, const std::vector<Block>& blocks) {
  std::vector<regex::Match> paragraphs = paragraphRe().FindAll(documentXml);
  if (paragraphs.empty()) return blocks;
  std::vector<Block> out;
  out.reserve(blocks.size());
  std::vector<bool> used(blocks.size(), false);
  int64_t figures = 0;
  size_t cursor = 0;
  for (const regex::Match& pm : paragraphs) {
    std::string_view p = documentXml.substr(static_cast<size_t>(pm.Begin()),
                                            static_cast<size_t>(pm.End() - pm.Begin()));
    int64_t d = countParagraphDrawings(p);
    int64_t first = figures + 1;
    figures += d;
    auto placeholders = [&](int64_t from) {
      for (int64_t ord = from; ord < first + d; ++ord) out.push_back(makeFigureBlock(ord, p));
    };
    if (!paragraphXMLHasVisibleText(p)) {
      placeholders(first);
      continue;
    }
    int64_t k = findMatchingTextBlock(blocks, used, cursor, paragraphXMLPlainText(p));
    if (k < 0) {
      placeholders(first);
      continue;
    }
    used[static_cast<size_t>(k)] = true;
    Block b = blocks[static_cast<size_t>(k)];
    if (d > 0) {
      // A copy: the original style object may be shared with the tree.
      auto style = b.Style ? std::make_shared<BlockStyle>(*b.Style) : std::make_shared<BlockStyle>();
      style->FigureOrdinal = first;
      regex::Match m;
      if (relIdRe().Find(p, &m)) style->ImageRelID = std::string(m.Group(p, 1));
      b.Style = std::move(style);
    }
    out.push_back(std::move(b));
    placeholders(first + 1);
    cursor = static_cast<size_t>(k) + 1;
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (!used[i]) out.push_back(blocks[i]);
  }
  return out;
}

void InjectDOCXFigurePlaceholders(const std::string& path, ParsedDocument& doc) {
  auto archive = zip::Archive::Open(path);
  if (!archive) return;
  auto xml = readZipEntryBytes(*archive, "word/document.xml");
  if (!xml || xml->empty()) return;
  doc.Blocks = mergeFigureBlocks(*xml, doc.Blocks);
}

}  // namespace tendra::parse::docx

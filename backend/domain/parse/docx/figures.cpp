#include "backend/domain/parse/docx/figures.h"

#include <fmt/format.h>

#include <optional>
#include <unordered_map>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/platform/regex/regex.h"

namespace tendra::parse::docx {

namespace {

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

// White space as the patterns' \s means it: ASCII only.
bool IsPatternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// needle is lower case and starts with a character that has no case ('<').
bool ContainsAsciiNoCase(std::string_view haystack, std::string_view needle) {
  for (size_t i = haystack.find(needle[0]); i != std::string_view::npos; i = haystack.find(needle[0], i + 1)) {
    if (haystack.size() - i < needle.size()) return false;
    size_t k = 1;
    while (k < needle.size()) {
      char c = haystack[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != needle[k]) break;
      ++k;
    }
    if (k == needle.size()) return true;
  }
  return false;
}

// The non-overlapping, leftmost matches of (?s)<w:p[\s>].*?</w:p> in document
// order, found by plain searches: the pattern is a literal, one character class
// and the nearest closing literal, and a scan over the whole part is far cheaper
// than the regular expression.
std::vector<std::string_view> FindParagraphs(std::string_view xml) {
  static constexpr std::string_view kOpen = "<w:p";
  static constexpr std::string_view kClose = "</w:p>";
  std::vector<std::string_view> out;
  size_t pos = 0;
  while ((pos = xml.find(kOpen, pos)) != std::string_view::npos) {
    size_t after = pos + kOpen.size();
    if (after >= xml.size() || !(IsPatternSpace(xml[after]) || xml[after] == '>')) {
      ++pos;
      continue;
    }
    size_t close = xml.find(kClose, after + 1);
    if (close == std::string_view::npos) break;  // no later start can close either
    size_t end = close + kClose.size();
    out.push_back(xml.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

// Same reasoning for (?s)<w:t(?:\s[^>]*)?>(.*?)</w:t>: appends each match's group.
// "<w:t" must end the name: <w:tab/> and <w:tabs> start with it too, and taking
// them as text elements would pair a TOC line's tab stop with later markup.
void AppendTextElements(std::string_view p, std::string& out) {
  static constexpr std::string_view kOpen = "<w:t";
  static constexpr std::string_view kClose = "</w:t>";
  size_t pos = 0;
  while ((pos = p.find(kOpen, pos)) != std::string_view::npos) {
    size_t after = pos + kOpen.size();
    if (after >= p.size()) break;
    size_t contentStart;
    if (p[after] == '>') {
      contentStart = after + 1;
    } else if (IsPatternSpace(p[after])) {
      size_t gt = p.find('>', after + 1);
      if (gt == std::string_view::npos) break;  // no '>' left for any later start
      contentStart = gt + 1;
    } else {
      ++pos;
      continue;
    }
    size_t close = p.find(kClose, contentStart);
    if (close == std::string_view::npos) break;
    out.append(p.substr(contentStart, close - contentStart));
    pos = close + kClose.size();
  }
}

bool KeysMatch(const std::string& x, const std::string& key) {
  if (x.empty()) return false;
  if (x == key || x.starts_with(key) || key.starts_with(x)) return true;
  return x.size() > 7 && key.size() > 7 && (x.find(key) != std::string::npos || key.find(x) != std::string::npos);
}

// findMatchingTextBlock over keys made once per block (keys[i] is the key of
// blocks[i]), rather than once per block and paragraph.
int64_t FindMatchingTextBlockKeyed(const std::vector<Block>& blocks, const std::vector<std::string>& keys,
                                   const std::vector<bool>& used, size_t cursor, const std::string& key) {
  if (key.empty()) return -1;
  size_t n = blocks.size();
  for (size_t step = 0; step < n; ++step) {
    size_t i = (cursor + step) % n;
    if (i < used.size() && used[i]) continue;
    if (blocks[i].Type == kBlockFigure) continue;
    if (KeysMatch(keys[i], key)) return static_cast<int64_t>(i);
  }
  return -1;
}

// The first r:embed value of the paragraph, when it has one.
std::optional<std::string> FirstRelID(std::string_view p) {
  if (p.find("r:embed=\"") == std::string_view::npos) return std::nullopt;
  regex::Match m;
  if (relIdRe().Find(p, &m)) return std::string(m.Group(p, 1));
  return std::nullopt;
}

// Consumes blocks. The blocks keep their own order (the body order of the tree
// or the walk), whether a paragraph pairs with them or not, so a fresh parse and
// a reload from the cache list them alike; each placeholder stands after the
// block its paragraph last paired with.
std::vector<Block> MergeFigureBlocksConsuming(std::string_view documentXml, std::vector<Block>&& blocks) {
  std::vector<std::string_view> paragraphs = FindParagraphs(documentXml);
  if (paragraphs.empty()) return std::move(blocks);
  std::vector<std::string> keys;
  keys.reserve(blocks.size());
  for (const Block& b : blocks) keys.push_back(normFigMatchKey(b.Text));
  // after[0] holds the placeholders before every block, after[k + 1] those after
  // block k.
  std::vector<std::vector<Block>> after(blocks.size() + 1);
  std::vector<bool> used(blocks.size(), false);
  int64_t figures = 0;
  size_t cursor = 0;
  size_t anchor = 0;
  std::string plain;
  for (std::string_view p : paragraphs) {
    int64_t d = countParagraphDrawings(p);
    int64_t first = figures + 1;
    figures += d;
    auto placeholders = [&](int64_t from) {
      for (int64_t ord = from; ord < first + d; ++ord) after[anchor].push_back(makeFigureBlock(ord, p));
    };
    plain.clear();
    AppendTextElements(p, plain);
    if (text::TrimSpace(plain).empty()) {
      placeholders(first);
      continue;
    }
    int64_t k = FindMatchingTextBlockKeyed(blocks, keys, used, cursor, normFigMatchKey(plain));
    if (k < 0) {
      placeholders(first);
      continue;
    }
    used[static_cast<size_t>(k)] = true;
    Block& b = blocks[static_cast<size_t>(k)];
    if (d > 0) {
      // A copy: the original style object may be shared with the tree.
      auto style = b.Style ? std::make_shared<BlockStyle>(*b.Style) : std::make_shared<BlockStyle>();
      style->FigureOrdinal = first;
      if (auto rel = FirstRelID(p)) style->ImageRelID = std::move(*rel);
      b.Style = std::move(style);
    }
    anchor = static_cast<size_t>(k) + 1;
    placeholders(first + 1);
    cursor = static_cast<size_t>(k) + 1;
  }
  std::vector<Block> out;
  out.reserve(blocks.size() + static_cast<size_t>(figures));
  for (size_t slot = 0; slot < after.size(); ++slot) {
    if (slot > 0) out.push_back(std::move(blocks[slot - 1]));
    for (Block& placeholder : after[slot]) out.push_back(std::move(placeholder));
  }
  return out;
}

// Every node id of the tree under the position of the top-level node holding it.
void IndexTopLevel(const ParseNode& node, size_t top, int depth, std::unordered_map<std::string, size_t>& out) {
  if (depth > kMaxFigureTreeDepth) return;
  out.try_emplace(std::string(text::TrimSpace(node.ParseNodeID)), top);
  for (const auto& child : node.Children)
    if (child) IndexTopLevel(*child, top, depth + 1, out);
  if (!node.Table) return;
  for (const auto& row : node.Table->Rows)
    for (const auto& cell : row)
      for (const auto& child : cell.Children)
        if (child) IndexTopLevel(*child, top, depth + 1, out);
}

std::shared_ptr<ImageData> FigureImage(const Block& b) {
  auto image = std::make_shared<ImageData>();
  image->RefID = b.Style->ImageRelID;
  image->MediaName = b.Style->ImageMediaName;
  image->Ordinal = b.Style->FigureOrdinal;
  return image;
}

}  // namespace

void carryFiguresIntoTree(const std::vector<Block>& blocks, ParseDocument& tree) {
  std::unordered_map<std::string, size_t> top;
  for (size_t i = 0; i < tree.Nodes.size(); ++i)
    if (tree.Nodes[i]) IndexTopLevel(*tree.Nodes[i], i, 0, top);
  tree.RebuildNodeMap();
  // inserts[k] holds the image nodes that go before top-level node k.
  std::vector<std::vector<ParseNodePtr>> inserts(tree.Nodes.size() + 1);
  size_t slot = 0;
  bool added = false;
  for (const Block& b : blocks) {
    const std::string key(text::TrimSpace(b.PathKey));
    const bool figure = b.Style && b.Style->FigureOrdinal > 0;
    if (b.Type != kBlockFigure) {
      if (auto it = top.find(key); it != top.end()) slot = it->second + 1;
      if (!figure) continue;
      if (auto node = tree.NodeMap.find(key); node != tree.NodeMap.end() && node->second && !node->second->Image)
        node->second->Image = FigureImage(b);
      continue;
    }
    if (!figure || key.empty() || top.contains(key)) continue;  // already in the tree
    auto node = std::make_shared<ParseNode>();
    node->ParseNodeID = key;
    node->NodeType = kNodeImage;
    node->Text = b.Text;
    node->OriginRunes = utf8::ToRunes(b.Text);
    node->Image = FigureImage(b);
    inserts[slot].push_back(std::move(node));
    top.emplace(key, slot);
    added = true;
  }
  if (added) {
    std::vector<ParseNodePtr> nodes;
    for (size_t k = 0; k < inserts.size(); ++k) {
      for (auto& n : inserts[k]) nodes.push_back(std::move(n));
      if (k < tree.Nodes.size()) nodes.push_back(std::move(tree.Nodes[k]));
    }
    tree.Nodes = std::move(nodes);
    tree.RebuildNodeMap();
  }
  // Otherwise the ids are those the map was rebuilt from above.
}

Result<std::string> readZipEntryBytes(const zip::Archive& archive, std::string_view name) {
  const zip::Entry* e = archive.Find(name);
  if (e == nullptr) return Fail(fmt::format("missing {}", name));
  auto data = archive.ReadAll(*e);
  if (!data) return WrapFail(fmt::format("read {}", name), data.error());
  return data;
}

std::string normFigMatchKey(std::string_view textIn) {
  // Runs of kept runes are copied whole; an invalid byte reads as U+FFFD, as a
  // rune-by-rune copy would write it.
  std::string out;
  out.reserve(textIn.size());
  size_t keptFrom = 0;
  size_t pos = 0;
  while (pos < textIn.size()) {
    const utf8::Decoded d = utf8::DecodeAt(textIn, pos);
    if (!d.valid || text::IsSpace(d.rune)) {
      out.append(textIn, keptFrom, pos - keptFrom);
      if (!d.valid) utf8::AppendRune(out, utf8::kRuneError);
      keptFrom = pos + d.width;
    }
    pos += d.width;
  }
  out.append(textIn, keptFrom, textIn.size() - keptFrom);
  return out;
}

int64_t countParagraphDrawings(std::string_view paragraphXml) {
  // Each pattern needs its literal; most paragraphs hold none of them.
  if (paragraphXml.find("r:embed=\"") != std::string_view::npos) {
    size_t rels = relIdRe().FindAll(paragraphXml).size();
    if (rels > 0) return static_cast<int64_t>(rels);
  }
  bool drawing = ContainsAsciiNoCase(paragraphXml, "<w:drawing") && drawingRe().Matches(paragraphXml);
  bool legacy = !drawing && (ContainsAsciiNoCase(paragraphXml, "<w:pict") ||
                             ContainsAsciiNoCase(paragraphXml, "<v:imagedata")) &&
                legacyPictureRe().Matches(paragraphXml);
  return drawing || legacy ? 1 : 0;
}

std::vector<std::string> listFigureRelIDs(std::string_view documentXml) {
  std::vector<std::string> out;
  for (std::string_view p : FindParagraphs(documentXml)) {
    if (p.find("r:embed=\"") != std::string_view::npos) {
      const auto matches = relIdRe().FindAll(p);
      for (const auto& m : matches) out.emplace_back(m.Group(p, 1));
      if (!matches.empty()) continue;
    }
    if (countParagraphDrawings(p) > 0) out.emplace_back();
  }
  return out;
}

std::string paragraphXMLPlainText(std::string_view paragraphXml) {
  std::string out;
  AppendTextElements(paragraphXml, out);
  return out;
}

bool paragraphXMLHasVisibleText(std::string_view paragraphXml) {
  return !text::TrimSpace(paragraphXMLPlainText(paragraphXml)).empty();
}

Block makeFigureBlock(int64_t ordinal, std::string_view paragraphXml) {
  return figurePlaceholderBlock(ordinal, FirstRelID(paragraphXml).value_or(""));
}

int64_t findMatchingTextBlock(const std::vector<Block>& blocks, const std::vector<bool>& used, size_t cursor,
                              std::string_view paragraphText) {
  std::string key = normFigMatchKey(paragraphText);
  if (key.empty()) return -1;
  size_t n = blocks.size();
  for (size_t step = 0; step < n; ++step) {
    size_t i = (cursor + step) % n;
    if (i < used.size() && used[i]) continue;
    if (blocks[i].Type == kBlockFigure) continue;
    if (KeysMatch(normFigMatchKey(blocks[i].Text), key)) return static_cast<int64_t>(i);
  }
  return -1;
}

std::vector<Block> mergeFigureBlocks(std::string_view documentXml, const std::vector<Block>& blocks) {
  return MergeFigureBlocksConsuming(documentXml, std::vector<Block>(blocks));
}

void InjectDOCXFigurePlaceholders(const docxtree::Package& package, ParsedDocument& doc) {
  auto xml = package.MainBytes();
  if (!xml || xml->empty()) return;
  doc.Blocks = MergeFigureBlocksConsuming(*xml, std::move(doc.Blocks));
  for (ParseDocument* tree : {doc.Tree.get(), doc.EngineTree.get()})
    if (tree != nullptr) carryFiguresIntoTree(doc.Blocks, *tree);
}

void InjectDOCXFigurePlaceholders(const std::string& path, ParsedDocument& doc) {
  auto package = docxtree::Package::Open(path);
  if (!package) return;
  InjectDOCXFigurePlaceholders(*package, doc);
}

}  // namespace tendra::parse::docx

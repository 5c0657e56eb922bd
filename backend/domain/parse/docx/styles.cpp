/*
 * Turns a styles part into a catalog keyed by normalized style id, and decides from it whether a
 * paragraph is a heading and at which level. ParseStylesXML and NewStyleCatalog fill the catalog
 * through Put; afterwards only the remembered resolutions change, under their mutex.
 * ResolveHeading tries the paragraph's direct level, then the basedOn chain, then the id's
 * pattern, then the name's pattern, and the first answer wins. resolveBlockHeading is the entry
 * that also works without a catalog.
 */
#include "backend/domain/parse/docx/styles.h"

#include <charconv>
#include <set>

#include "backend/base/text.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse::docx {

// Put, Find and the chain walk must share this key; otherwise a basedOn of " deep1 " would miss
// the style "Deep1".
std::string normalizeStyleKey(std::string_view styleId) {
  return unicode::ToLower(text::TrimSpace(styleId));
}

std::optional<int> parseOutlineLevel(std::string_view textIn) {
  std::string_view t = text::TrimSpace(textIn);
  if (t.empty()) return std::nullopt;
  // A sign is read as an integer parser would ("+2", "-0"); the range test below
  // rejects negative levels.
  bool negative = false;
  if (t.front() == '+' || t.front() == '-') {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // Nine digits are at most 999999999, which fits an int. The emptiness test catches a lone sign.
  if (t.empty() || t.size() > 9) return std::nullopt;
  int v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Parsing must reach the end of the text, so "1.5", which stops at the point, is refused.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  if (negative) v = -v;
  if (v < 0 || v > 8) return std::nullopt;
  return v;
}

int headingLevelFromStyle(std::string_view styleIdOrName) {
  std::string t = unicode::ToLower(text::TrimSpace(styleIdOrName));
  static constexpr const char* kEn[] = {"heading1", "heading2", "heading3", "heading4", "heading5", "heading6"};
  static constexpr const char* kZh[] = {"标题1", "标题2", "标题3", "标题4", "标题5", "标题6"};
  for (int i = 0; i < 6; ++i) {
    // The patterns match anywhere in the text, but a bare digit must be the whole of it: " 6 "
    // gives 6 and "7" gives 0. The patterns contain no blank, so "heading 1" does not match.
    if (t.find(kEn[i]) != std::string::npos || t.find(kZh[i]) != std::string::npos ||
        t == std::to_string(i + 1)) {
      return i + 1;
    }
  }
  // Must come after the numbered patterns: "标题3" also contains "标题" and would otherwise give 1.
  if (t.find("title") != std::string::npos || t.find("标题") != std::string::npos) return 1;
  return 0;
}

void StyleCatalog::Put(styleDef def) {
  // Taken before the move below, which may empty def.id.
  std::string key = normalizeStyleKey(def.id);
  styles_[key] = std::move(def);
}

// The pointer refers into the catalog's map and is valid only while this catalog lives.
const styleDef* StyleCatalog::Find(std::string_view styleId) const {
  auto it = styles_.find(normalizeStyleKey(styleId));
  return it == styles_.end() ? nullptr : &it->second;
}

StyleCatalog NewStyleCatalog(const std::vector<styleDef>& defs) {
  StyleCatalog c;
  for (const styleDef& d : defs) {
    if (!d.id.empty()) c.Put(d);
  }
  return c;
}

Result<StyleCatalog> ParseStylesXML(xml::TokenReader reader) {
  StyleCatalog catalog;
  std::optional<styleDef> cur;
  bool inPPr = false;
  for (;;) {
    auto next = reader.Next();
    if (!next) return Fail(next.error());
    const xml::Token* t = *next;
    if (t == nullptr) break;
    if (t->kind == xml::TokenKind::kStartElement) {
      if (t->name == "style") {
        // Starts from a fresh definition, so nothing carries over from the style before.
        cur.emplace();
        cur->id = std::string(t->Attr("styleId"));
        if (cur->id.empty()) cur->id = std::string(t->Attr("styleID"));
        inPPr = false;
      } else if (!cur) {
        // Elements outside a style are skipped here; the branches below dereference cur.
        continue;
      } else if (t->name == "name") {
        cur->name = std::string(t->Attr("val"));
      } else if (t->name == "basedOn") {
        cur->basedOn = std::string(t->Attr("val"));
      } else if (t->name == "pPr") {
        inPPr = true;
      } else if (t->name == "outlineLvl" && inPPr) {
        // An invalid level leaves the field unset, so the chain walk moves on to the parent: a
        // style with level 9 based on Heading1 resolves to level 0.
        if (auto lvl = parseOutlineLevel(t->Attr("val"))) cur->outlineLvl = *lvl;
      }
    } else if (t->kind == xml::TokenKind::kEndElement) {
      if (t->name == "pPr") {
        inPPr = false;
      } else if (t->name == "style") {
        // Stored only at the end tag, because basedOn may follow pPr. A style without an id is
        // dropped, as nothing could refer to it.
        if (cur && !cur->id.empty()) catalog.Put(std::move(*cur));
        cur.reset();
        inPPr = false;
      }
    }
  }
  return catalog;
}

Result<StyleCatalog> ParseStylesXML(std::string_view stylesXml) {
  return ParseStylesXML(xml::TokenReader::FromString(stylesXml));
}

namespace {

// Once this many ids are remembered, further ones are still resolved, just not kept.
constexpr size_t kMaxRememberedStyles = 4096;

// The outline level found along the basedOn chain, or nullopt. Each key is
// visited once, so a cycle ends the walk.
std::optional<int> outlineFromStyleChain(const std::map<std::string, styleDef>& styles, std::string_view start) {
  std::set<std::string> visited;
  std::string id(text::TrimSpace(start));
  while (!id.empty()) {
    std::string key = normalizeStyleKey(id);
    if (!visited.insert(key).second) return std::nullopt;
    auto it = styles.find(key);
    if (it == styles.end()) return std::nullopt;
    // The nearest style with a level decides. Deep3 passes through Deep2 and Deep1 to Level2 and
    // gets its 1.
    if (it->second.outlineLvl) {
      int lvl = *it->second.outlineLvl;
      // Checked again because NewStyleCatalog accepts definitions as given. A level out of range
      // ends the walk without asking the parent.
      if (lvl >= 0 && lvl <= 8) return lvl;
      return std::nullopt;
    }
    id = std::string(text::TrimSpace(it->second.basedOn));
  }
  return std::nullopt;
}

}  // namespace

HeadingResolution StyleCatalog::ResolveHeading(std::string_view styleId, std::optional<int> directOutline) const {
  // Returned before the cache is touched: this answer belongs to the paragraph, and remembering it
  // would spoil the style's own.
  if (directOutline && *directOutline >= 0 && *directOutline <= 8) {
    return {*directOutline, *directOutline + 1, true};
  }
  // Callers on several threads share the cache even though the method is const. The lock is held
  // while resolving, so ResolveStyleHeading must not take it.
  std::lock_guard lock(resolved_->mu);
  if (auto it = resolved_->byStyle.find(styleId); it != resolved_->byStyle.end()) return it->second;
  HeadingResolution r = ResolveStyleHeading(styleId);
  // Bounded: a hostile part may name a new style in every paragraph.
  if (resolved_->byStyle.size() < kMaxRememberedStyles) resolved_->byStyle.emplace(std::string(styleId), r);
  return r;
}

HeadingResolution StyleCatalog::ResolveStyleHeading(std::string_view styleId) const {
  if (!styleId.empty()) {
    if (auto lvl = outlineFromStyleChain(styles_, styleId)) return {*lvl, *lvl + 1, true};
  }
  if (int h = headingLevelFromStyle(styleId); h > 0) return {h - 1, h, true};
  if (!styleId.empty()) {
    if (const styleDef* d = Find(styleId)) {
      if (int h = headingLevelFromStyle(d->name); h > 0) return {h - 1, h, true};
    }
  }
  return {0, 0, false};
}

HeadingResolution resolveBlockHeading(const StyleCatalog* catalog, std::string_view styleId,
                                      std::optional<int> directOutline) {
  if (catalog != nullptr) return catalog->ResolveHeading(styleId, directOutline);
  // Without a catalog a direct level out of range ends the matter as no heading, whereas
  // ResolveHeading ignores it and goes on to the style.
  if (directOutline) {
    int n = *directOutline;
    if (n >= 0 && n < 9) return {n, n + 1, true};
    return {0, 0, false};
  }
  if (int h = headingLevelFromStyle(styleId); h > 0) return {h - 1, h, true};
  return {0, 0, false};
}

}  // namespace tendra::parse::docx

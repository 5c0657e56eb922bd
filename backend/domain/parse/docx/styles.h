// The style catalog of a DOCX (word/styles.xml) and heading resolution.
//
// Outline levels are 0-based (0 is the top level, as the file format writes
// them); heading levels are 1-based and always outline level + 1 (1 to 9).
// A catalog is immutable after construction and may be read from any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/platform/xml/xml.h"

namespace tendra::parse::docx {

struct styleDef {
  std::string id;       // as written
  std::string name;
  std::string basedOn;  // the parent style's id
  std::optional<int> outlineLvl;  // 0..8 when the paragraph properties give a valid one
};

struct HeadingResolution {
  int outlineLevel = 0;
  int headingLevel = 0;
  bool isHeading = false;
  bool operator==(const HeadingResolution&) const = default;
};

class StyleCatalog {
 public:
  StyleCatalog() = default;

  // Style definitions by normalizeStyleKey of their id.
  const std::map<std::string, styleDef>& Styles() const { return styles_; }
  const styleDef* Find(std::string_view styleId) const;

  // A heading from the direct outline level (0..8), else the basedOn chain of
  // styleId (cycle-safe), else the style id's or the style name's pattern.
  HeadingResolution ResolveHeading(std::string_view styleId, std::optional<int> directOutline) const;

 private:
  friend StyleCatalog NewStyleCatalog(const std::vector<styleDef>& defs);
  friend Result<StyleCatalog> ParseStylesXML(xml::TokenReader reader);
  void Put(styleDef def);
  HeadingResolution ResolveStyleHeading(std::string_view styleId) const;
  std::map<std::string, styleDef> styles_;
  // Resolutions by style id: every paragraph of a style resolves alike, and a
  // document names few styles. Copies share it (their styles are the same).
  struct Resolved {
    std::mutex mu;
    std::map<std::string, HeadingResolution, std::less<>> byStyle;
  };
  std::shared_ptr<Resolved> resolved_ = std::make_shared<Resolved>();
};

// A catalog of the definitions with a non-empty id; a later id replaces an earlier.
StyleCatalog NewStyleCatalog(const std::vector<styleDef>& defs);

// Reads a styles part. Malformed XML gives the reader's error and no catalog.
Result<StyleCatalog> ParseStylesXML(xml::TokenReader reader);
Result<StyleCatalog> ParseStylesXML(std::string_view stylesXml);

// An outline level 0..8 from its text (trimmed); nullopt when not valid.
std::optional<int> parseOutlineLevel(std::string_view text);

// Trimmed and lower-cased.
std::string normalizeStyleKey(std::string_view styleId);

// ResolveHeading when a catalog is given; otherwise the direct level, else the
// style id's pattern.
HeadingResolution resolveBlockHeading(const StyleCatalog* catalog, std::string_view styleId,
                                      std::optional<int> directOutline);

// A heading level 1..6 from a style id or name ("heading2", "标题3", "2", "Title"),
// or 0.
int headingLevelFromStyle(std::string_view styleIdOrName);

}  // namespace tendra::parse::docx

// The document.xml walker: one streaming pass over the main document part of a
// DOCX package that turns every non-empty paragraph (or paragraph piece, cut at page
// breaks inside it) into a flat Block carrying its formatting, its table position,
// its table-of-contents evidence (TOC style, TOC field, hyperlink and PAGEREF
// anchors, PAGEREF page token, dot-leader tab stop, bookmarks) and its physical
// page, plus the plain texts of the header and footer parts.
//
// Block ids are "b%04d" of a counter that only emitted blocks advance; path keys
// are "p/%d" of body paragraphs and "t/%d/r/%d/c/%d/p/%d" of table-cell paragraphs
// (one table level is tracked: after a nested table ends, the rest of the
// enclosing table reads as body paragraphs). A block's page is its rendered page
// when the document records any rendered page break, else its hard page.
//
// What is not current content is not read: deleted text, text moved away under
// revision tracking, the former properties of tracked formatting changes, the
// fallback branch of alternate content (the same text box twice) and the layout
// values of drawings (offsets, alignments); the text boxes of drawings are read.
//
// The part is read once as a token stream, never as a tree. Memory grows with the
// blocks kept, not with the markup; one paragraph is capped (kMaxParagraphBytes)
// and so are field instructions and the number of nested open fields.
//
// Errors: the archive's open error unchanged; "parse document.xml: <cause>" for
// malformed XML, a failed read of the part or a paragraph beyond the cap. Header
// and footer parts never fail: an unreadable one adds nothing, a malformed one
// adds the text read before the fault. Nothing here keeps state between calls.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/domain/parse/docx/page_labels.h"
#include "backend/domain/parse/docx/styles.h"
#include "backend/domain/parse/model.h"
#include "backend/platform/docxtree/package.h"
#include "backend/platform/xml/xml.h"
#include "backend/platform/zip/zip.h"

namespace tendra::parse::docx {

// One paragraph's gathered text (bytes); a longer one fails the walk.
inline constexpr size_t kMaxParagraphBytes = 16u << 20;
// Field instruction and PAGEREF result bytes kept per open field.
inline constexpr size_t kMaxFieldInstrBytes = 4096;
// Open fields tracked in full; deeper ones are followed only far enough to keep
// the begin/separate/end pairing.
inline constexpr size_t kMaxOpenFields = 64;

struct FormattedDocument {
  std::vector<Block> Blocks;         // document order; every block has a style
  std::vector<std::string> Headers;  // non-empty header texts, archive order
  std::vector<std::string> Footers;  // non-empty footer texts, archive order
  bool TOCPresent = false;           // a TOC paragraph style, or a TOC field reached its separator
};

// Walks the package at path (see the file comment). A package without its main
// part gives a document without blocks. The package form reads its parts through
// the package, so other readers of the same parse take the same bytes.
Result<FormattedDocument> ExtractFormattedDocument(const std::string& path);
Result<FormattedDocument> ExtractFormattedDocument(const docxtree::Package& package);

struct WordXMLWalk {
  std::vector<Block> blocks;
  bool tocPresent = false;
  std::vector<sectBoundary> sections;  // gathered on the way, for the page labels
};

// The walk of one main document part. A null stream gives no blocks and no
// error. The catalog may be null (headings then come from outline levels and
// style ids only).
Result<WordXMLWalk> parseWordXML(xml::TokenReader* stream, const StyleCatalog* catalog);

// The visible character data of a part run together, trimmed and passed through
// extractPlainText; field instructions are left out, field results kept. Reading
// stops at the end or the first error. Null gives "".
std::string extractPlainFromWordXML(xml::TokenReader* stream);

// Writes "header_text" / "footer_text" (texts joined with a line feed) when
// there are any; nothing else.
void StoreHeaderFooterMetadata(std::map<std::string, std::string>& raw, const std::vector<std::string>& headers,
                               const std::vector<std::string>& footers);

// ExtractWordPlainText of the trimmed text.
std::string extractPlainText(std::string_view text);

// The catalog of word/styles.xml; nullopt when the package or the part cannot be
// read or does not parse.
std::optional<StyleCatalog> loadStyleCatalogFromPath(const std::string& path);
std::optional<StyleCatalog> loadStyleCatalogFromZip(const zip::Archive* archive);
std::optional<StyleCatalog> loadStyleCatalogFromPackage(const docxtree::Package& package);

// A token stream over one entry; the entry closes when the reader is destroyed.
// nullopt (an absent stream) when the entry cannot be opened or is refused.
std::optional<xml::TokenReader> openZipFile(const zip::Archive& archive, const zip::Entry& entry);

// A TOC line typed by hand: at most 80 runes once trimmed, with a dot leader
// ("....", "……", "···") or ending in 1 to 4 decimal digits.
bool looksLikeManualTOCLine(std::string_view text);

}  // namespace tendra::parse::docx

// Format and document-information metadata of a PDF, read from the file's raw
// bytes by pattern search, without the PDF reader: only what stands in the file
// as plain text is found (nothing inside a compressed object stream).
//
// Format keys (EnrichFormatMetadata): "pdf_page_width_pt", "pdf_page_height_pt"
// and "pdf_orientation" from the first /MediaBox in file order;
// "pdf_embedded_fonts" from /BaseFont and /FontName; "header_text" and
// "footer_text" from the first and last lines that repeat across pages.
// Document-information keys (ExtractFileMetadata): "author", "creator",
// "producer", "title", "subject", "keywords", "create_time", "modify_time" and
// "creator_tool". A key is written only with a value that is not empty.
//
// Where the trailer names an /Info object that stands in the file, the values
// come from that object (the newest definition of it), so an outline item's
// /Title or a value an incremental update replaced is not taken; otherwise from
// the first match in the whole file. A value is decoded by the form that matched:
// a literal "(…)" is unescaped, a hexadecimal "<…>" decoded. Values are always
// valid UTF-8: bytes that are not UTF-8 are read as Latin-1.
//
// Files larger than kMaxScanBytes are not scanned (no keys). Nothing here fails.
// Patterns are compiled once; every function is safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tendra::parse::pdf {

// A page's recorded text lines in reading order, by page number from 1.
using PageLines = std::map<int64_t, std::vector<std::string>>;
using StringMap = std::map<std::string, std::string>;

// Bids are outside input: the raw scans read the whole file into memory.
inline constexpr uint64_t kMaxScanBytes = 256ull << 20;

// Adds the format keys to meta (nothing when meta is null). The page lines are
// used also when the file cannot be read.
void EnrichFormatMetadata(const std::filesystem::path& path, const PageLines& pageLines, StringMap* meta);
// The document-information keys of the file; empty when it cannot be read.
StringMap ExtractFileMetadata(const std::filesystem::path& path);

// The same over bytes already read (nullptr: the file could not be read).
void EnrichFormatMetadataFromBytes(const std::string* bytes, const PageLines& pageLines, StringMap* meta);
StringMap ExtractFileMetadataFromBytes(std::string_view bytes);

void applyMediaBox(std::string_view bytes, StringMap& meta);
void applyEmbeddedFonts(std::string_view bytes, StringMap& meta);
void applyHeaderFooter(const PageLines& pageLines, StringMap& meta);
// The running header and footer lines: trimmed first (last) page lines of at
// least 4 runes that are no page marker, a footer line differing from its page's
// first line, each repeatedLines over the pages with any line; none below 2 pages.
struct RepeatedPageLines {
  std::vector<std::string> header;
  std::vector<std::string> footer;
};
RepeatedPageLines findRepeatedPageLines(const PageLines& pageLines);
// Lines counted on at least 2 pages (P below 4) or P / 2 pages, sorted, at most 3.
std::vector<std::string> repeatedLines(const std::map<std::string, int64_t>& counts, int64_t pages);

// Trimmed, one leading "/" dropped; "" for an empty name and for Helvetica.
std::string cleanFontName(std::string_view name);
// A decimal number at the start of text (sign, digits, one point); 0 without one.
double parseFloat(std::string_view text);

// The two forms a PDF string value takes in the file.
enum class PDFStringForm { kLiteral, kHex };
// Trimmed; a literal is unescaped, a hexadecimal string decoded.
std::string decodePDFMetaValue(std::string_view text, PDFStringForm form);
// UTF-16BE after a leading "FEFF", else one byte per pair of digits; trimmed.
std::string decodePDFHexString(std::string_view text);
// \n, \r, \t, \\, \( and \) unescaped in that order; trimmed.
std::string unescapePDFLiteral(std::string_view text);
// "D:YYYYMMDDhhmmss" with "Z", "±hh'mm'" (either apostrophe may be missing) or no
// zone, or "D:YYYYMMDD", in RFC 3339 form at the offset it gives; any other text
// comes back without its "D:" prefix, trimmed.
std::string normalizePDFDate(std::string_view text);

}  // namespace tendra::parse::pdf

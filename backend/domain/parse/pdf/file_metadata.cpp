/*
 * Gathers PDF metadata by running byte patterns over the raw file, without parsing its object
 * structure, so it sees only what stands there uncompressed. One path writes page size, font names
 * and repeated header and footer lines into a map the caller passes in; the other returns the
 * document information values. Each has an entry that reads the file and one that takes bytes
 * already read. Information values are looked up in the dictionary the trailer points to, or
 * across the whole file when that is not found, then decoded to UTF-8, with dates rewritten in one
 * form.
 */
#include "backend/domain/parse/pdf/file_metadata.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <set>

#include "backend/base/fileio.h"
#include "backend/base/log.h"
#include "backend/base/text.h"
#include "backend/base/timefmt.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/pdf/line_text.h"
#include "backend/platform/regex/regex.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse::pdf {

namespace {

using regex::Regex;

// The file is not UTF-8: every byte pattern runs in Latin-1 mode.
const Regex& MediaBoxRe() {
  static const Regex re =
      Regex::MustCompileLatin1(R"(/MediaBox\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\])");
  return re;
}
// The name ends at a blank, slash or bracket, so "/BaseFont/ABCDEF+Song/Encoding" gives
// "ABCDEF+Song", prefix included.
const Regex& BaseFontRe() {
  static const Regex re = Regex::MustCompileLatin1(R"(/BaseFont\s*/([^\s/\]<>]+))");
  return re;
}
const Regex& FontNameRe() {
  static const Regex re = Regex::MustCompileLatin1(R"(/FontName\s*/([^\s/\]<>]+))");
  return re;
}
const Regex& InfoRefRe() {
  static const Regex re = Regex::MustCompileLatin1(R"(/Info\s+(\d{1,10})\s+(\d{1,5})\s+R)");
  return re;
}

// One information entry with a pattern for each way its value may be written: in parentheses, in
// hexadecimal, or as a reference to another object.
struct InfoKey {
  const char* key;   // raw-metadata key
  const char* name;  // PDF name
  // True sends the decoded value through normalizePDFDate.
  bool date;
  Regex literal;
  Regex hex;
  Regex reference;  // an indirect value "N G R"
};

// Built once on first use, so the patterns are compiled a single time. The names go into the
// patterns unescaped and must therefore hold no regex signs.
const std::vector<InfoKey>& InfoKeys() {
  static const std::vector<InfoKey> keys = [] {
    std::vector<InfoKey> out;
    auto add = [&out](const char* key, const char* name, bool date) {
      std::string n(name);
      out.push_back(InfoKey{key, name, date, Regex::MustCompileLatin1("(?i)/" + n + R"(\s*\(([^)]*)\))"),
                            Regex::MustCompileLatin1("(?i)/" + n + R"(\s*<([0-9A-Fa-f]+)>)"),
                            Regex::MustCompileLatin1("(?i)/" + n + R"(\s+(\d{1,10})\s+(\d{1,5})\s+R)")});
    };
    add("author", "Author", false);
    add("creator", "Creator", false);
    add("producer", "Producer", false);
    add("title", "Title", false);
    add("subject", "Subject", false);
    add("keywords", "Keywords", false);
    add("create_time", "CreationDate", true);
    add("modify_time", "ModDate", true);
    return out;
  }();
  return keys;
}

// Anchored at the start, unlike the patterns in InfoKey, because the body of a referenced object
// has to be the value itself and carries no key.
const Regex& LiteralValueRe() {
  static const Regex re = Regex::MustCompileLatin1(R"(^\s*\(([^)]*)\))");
  return re;
}
const Regex& HexValueRe() {
  static const Regex re = Regex::MustCompileLatin1(R"(^\s*<([0-9A-Fa-f]+)>)");
  return re;
}

// Matches a form like 20240131093000+08'00'. Groups 1 to 6 are date and clock, 7 the sign, 8 and 9
// the offset; the offset minutes and the apostrophes may be absent.
const Regex& DateTimeZoneRe() {
  static const Regex re =
      Regex::MustCompile(R"(^(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})([+-])(\d{2})'?(\d{2})?'?$)");
  return re;
}
// A time without a zone matches as well and is therefore reported as UTC.
const Regex& DateTimeUtcRe() {
  static const Regex re = Regex::MustCompile(R"(^(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})Z?$)");
  return re;
}
const Regex& DateOnlyRe() {
  static const Regex re = Regex::MustCompile(R"(^(\d{4})(\d{2})(\d{2})$)");
  return re;
}

// Bytes as they stand when they are UTF-8, otherwise each byte as the Latin-1
// character of that value (PDFDocEncoding agrees with it on nearly every byte),
// so the value stays valid and distinct values stay distinct.
std::string BytesToText(std::string_view bytes) {
  if (utf8::Valid(bytes)) return std::string(bytes);
  std::string out;
  // A Latin-1 character takes at most two bytes in UTF-8, so the buffer need not grow.
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) utf8::AppendRune(out, c);
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string HexToBytes(std::string_view hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    int hi = HexDigit(hex[i]);
    int lo = HexDigit(hex[i + 1]);
    // Decoding stops at the first sign that is no hex digit and keeps the bytes before it.
    if (hi < 0 || lo < 0) break;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

// An odd last byte is dropped; an unpaired surrogate becomes U+FFFD.
std::string Utf16BeToUtf8(std::string_view bytes) {
  std::string out;
  size_t n = bytes.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    auto unit = [&](size_t k) {
      // The casts to unsigned char keep bytes from 0x80 up from turning negative where char is
      // signed, which would spoil the upper bits.
      return static_cast<char32_t>((static_cast<unsigned char>(bytes[2 * k]) << 8) |
                                   static_cast<unsigned char>(bytes[2 * k + 1]));
    };
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      char32_t lo = unit(i + 1);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
        // extra step of i then skips the low half, which has been used up.
        utf8::AppendRune(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    utf8::AppendRune(out, (u >= 0xD800 && u <= 0xDFFF) ? utf8::kRuneError : u);
  }
  return out;
}

// Text that is no number or does not fit leaves 0. The date patterns pass at most four digits, so
// overflow cannot arise from them.
int ToInt(std::string_view digits) {
  int v = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), v);
  return v;
}

std::string FormatDate(int y, int mo, int d, int h, int mi, int s, int offsetMinutes) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
  std::string out(buf);
  if (offsetMinutes == 0) return out + "Z";
  // The sign is written separately, so hours and minutes are split from the absolute value: -330
  // gives 5 and 30, printed as "-05:30".
  int a = std::abs(offsetMinutes);
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', a / 60, a % 60);
  return out + buf;
}

// Only upper bounds are tested, as the values come from unsigned digit groups. A leap second of 60
// is refused.
bool ValidClock(int h, int mi, int s) { return h <= 23 && mi <= 59 && s <= 59; }

// The three patterns cover the whole candidate and exclude one another, so a match with an
// impossible date or clock ends in nullopt. The local time is kept beside its offset, not
// converted: 20240131093000+08'00' becomes 2024-01-31T09:30:00+08:00.
std::optional<std::string> DateOf(std::string_view candidate) {
  regex::Match m;
  auto g = [&](size_t i) { return ToInt(m.Group(candidate, i)); };
  if (DateTimeZoneRe().Find(candidate, &m)) {
    int oh = g(8);
    // A negative position marks a group that took no part in the match, as when the offset is just
    // "+08"; the minutes are then 0.
    int om = m.groups[9].first >= 0 ? g(9) : 0;
    if (timefmt::ValidDate(g(1), g(2), g(3)) && ValidClock(g(4), g(5), g(6)) && oh <= 23 && om <= 59) {
      int offset = (oh * 60 + om) * (m.Group(candidate, 7) == "-" ? -1 : 1);
      return FormatDate(g(1), g(2), g(3), g(4), g(5), g(6), offset);
    }
  }
  if (DateTimeUtcRe().Find(candidate, &m)) {
    if (timefmt::ValidDate(g(1), g(2), g(3)) && ValidClock(g(4), g(5), g(6))) {
      return FormatDate(g(1), g(2), g(3), g(4), g(5), g(6), 0);
    }
  }
  if (DateOnlyRe().Find(candidate, &m)) {
    if (timefmt::ValidDate(g(1), g(2), g(3))) return FormatDate(g(1), g(2), g(3), 0, 0, 0, 0);
  }
  return std::nullopt;
}

// The body of the newest definition "num gen obj … endobj" that stands in the
// file as plain text.
std::optional<std::string_view> FindObjectBody(std::string_view bytes, std::string_view num, std::string_view gen) {
  // The sign before the number must not be a digit, or object 5 would also be found inside "15 0
  // obj". Both numbers are digits from earlier matches, so they need no escaping.
  auto re = Regex::CompileLatin1(R"((?:\A|[^0-9]))" + std::string(num) + R"(\s+)" + std::string(gen) + R"(\s+obj\b)");
  if (!re) return std::nullopt;
  std::vector<regex::Match> all = re->FindAll(bytes);
  if (all.empty()) return std::nullopt;
  // The last match is taken because an updated PDF appends its newer object definitions at the
  // end. The result is a view into bytes and lives no longer than they do.
  size_t start = static_cast<size_t>(all.back().End());
  size_t end = bytes.find("endobj", start);
  if (end == std::string_view::npos) return std::nullopt;
  return bytes.substr(start, end - start);
}

// The information dictionary the (last) trailer names, when the scan finds it.
std::optional<std::string_view> FindInfoDictionary(std::string_view bytes) {
  std::vector<regex::Match> refs = InfoRefRe().FindAll(bytes);
  if (refs.empty()) return std::nullopt;
  const regex::Match& last = refs.back();
  auto body = FindObjectBody(bytes, last.Group(bytes, 1), last.Group(bytes, 2));
  // A body without "<<" is no dictionary; returning nothing makes the caller search the whole
  // file.
  if (!body || body->find("<<") == std::string_view::npos) return std::nullopt;
  return body;
}

// The decoded value of one key in text: literal form first, then hexadecimal;
// a value that decodes empty gives way to the next form.
std::optional<std::string> ValueIn(std::string_view text, const InfoKey& k) {
  regex::Match m;
  if (k.literal.Find(text, &m)) {
    std::string v = decodePDFMetaValue(m.Group(text, 1), PDFStringForm::kLiteral);
    if (!v.empty()) return v;
  }
  if (k.hex.Find(text, &m)) {
    std::string v = decodePDFMetaValue(m.Group(text, 1), PDFStringForm::kHex);
    if (!v.empty()) return v;
  }
  return std::nullopt;
}

// A value of the information dictionary held in an object of its own.
std::optional<std::string> IndirectValue(std::string_view bytes, std::string_view info, const InfoKey& k) {
  regex::Match m;
  if (!k.reference.Find(info, &m)) return std::nullopt;
  auto body = FindObjectBody(bytes, m.Group(info, 1), m.Group(info, 2));
  if (!body) return std::nullopt;
  regex::Match v;
  if (LiteralValueRe().Find(*body, &v)) {
    std::string s = decodePDFMetaValue(v.Group(*body, 1), PDFStringForm::kLiteral);
    if (!s.empty()) return s;
  }
  if (HexValueRe().Find(*body, &v)) {
    std::string s = decodePDFMetaValue(v.Group(*body, 1), PDFStringForm::kHex);
    if (!s.empty()) return s;
  }
  return std::nullopt;
}

std::optional<std::string> ReadForScan(const std::filesystem::path& path) {
  auto bytes = fileio::ReadFile(path, kMaxScanBytes);
  if (!bytes) {
    log::Warn("pdf raw scan skipped", {{"path", path.string()}, {"error", bytes.error().Text()}});
    return std::nullopt;
  }
  return std::move(*bytes);
}

}  // namespace

void EnrichFormatMetadata(const std::filesystem::path& path, const PageLines& pageLines, StringMap* meta) {
  if (!meta) return;
  std::optional<std::string> bytes = ReadForScan(path);
  // A failed read is passed on as null, so header and footer lines, which come from pageLines, are
  // still filled in.
  EnrichFormatMetadataFromBytes(bytes ? &*bytes : nullptr, pageLines, meta);
}

void EnrichFormatMetadataFromBytes(const std::string* bytes, const PageLines& pageLines, StringMap* meta) {
  if (!meta) return;
  if (bytes && !bytes->empty()) {
    applyMediaBox(*bytes, *meta);
    applyEmbeddedFonts(*bytes, *meta);
  }
  applyHeaderFooter(pageLines, *meta);
}

void applyMediaBox(std::string_view bytes, StringMap& meta) {
  regex::Match m;
  if (!MediaBoxRe().Find(bytes, &m)) return;
  double left = parseFloat(m.Group(bytes, 1));
  double bottom = parseFloat(m.Group(bytes, 2));
  double right = parseFloat(m.Group(bytes, 3));
  double top = parseFloat(m.Group(bytes, 4));
  double width = right - left;
  double height = top - bottom;
  // Nothing is written unless both sides are positive, so a reversed box or numbers that failed to
  // parse leave no partial size behind.
  if (!(width > 0) || !(height > 0)) return;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", width);
  meta["pdf_page_width_pt"] = buf;
  std::snprintf(buf, sizeof buf, "%.1f", height);
  meta["pdf_page_height_pt"] = buf;
  // Taken from the first box found in the file, which stands for the whole document. A box of 0 0
  // 595.28 841.89 gives 595.3 by 841.9 and portrait; a square page counts as landscape.
  meta["pdf_orientation"] = width >= height ? "landscape" : "portrait";
}

void applyEmbeddedFonts(std::string_view bytes, StringMap& meta) {
  // The set drops names found by both patterns or on several fonts and puts the list in byte
  // order, so the result does not depend on where they stand in the file.
  std::set<std::string> names;
  for (const Regex* re : {&BaseFontRe(), &FontNameRe()}) {
    for (const regex::Match& m : re->FindAll(bytes)) {
      std::string name = cleanFontName(m.Group(bytes, 1));
      if (!name.empty()) names.insert(BytesToText(name));
    }
  }
  if (names.empty()) return;
  meta["pdf_embedded_fonts"] = text::Join(std::vector<std::string>(names.begin(), names.end()), "\n");
}

RepeatedPageLines findRepeatedPageLines(const PageLines& pageLines) {
  int64_t pages = 0;
  std::map<std::string, int64_t> headers, footers;
  for (const auto& [page, lines] : pageLines) {
    // Pages without lines are left out of the page count too, so they do not raise the threshold
    // in repeatedLines.
    if (lines.empty()) continue;
    ++pages;
    std::string first(text::TrimSpace(lines.front()));
    std::string last(text::TrimSpace(lines.back()));
    if (utf8::RuneCount(first) >= 4 && !isPDFPageMarker(first)) ++headers[first];
    // On a page with one line, first and last are the same, and it counts as a header only. Lines
    // under four runes are passed over in both places.
    if (utf8::RuneCount(last) >= 4 && last != first && !isPDFPageMarker(last)) ++footers[last];
  }
  if (pages < 2) return {};
  return {repeatedLines(headers, pages), repeatedLines(footers, pages)};
}

void applyHeaderFooter(const PageLines& pageLines, StringMap& meta) {
  const RepeatedPageLines found = findRepeatedPageLines(pageLines);
  if (!found.header.empty()) meta["header_text"] = text::Join(found.header, "\n");
  if (!found.footer.empty()) meta["footer_text"] = text::Join(found.footer, "\n");
}

std::vector<std::string> repeatedLines(const std::map<std::string, int64_t>& counts, int64_t pages) {
  if (pages < 2) return {};
  // Two or three pages need two occurrences, from four on half the pages rounded down: 9 pages
  // need 4.
  int64_t threshold = pages < 4 ? 2 : pages / 2;
  std::vector<std::string> out;
  // The map is ordered by bytes already.
  for (const auto& [line, count] : counts) {
    if (count < threshold) continue;
    out.push_back(line);
    // At most three lines come back, the first in byte order and not the most frequent.
    if (out.size() == 3) break;
  }
  return out;
}

std::string cleanFontName(std::string_view name) {
  std::string_view n = text::TrimSpace(name);
  if (!n.empty() && n.front() == '/') n.remove_prefix(1);
  // Only the bare name is dropped, in upper or lower case; "Helvetica-Bold" is kept.
  if (n.empty() || text::AsciiLower(n) == "helvetica") return "";
  return std::string(n);
}

// Reads the longest leading number and ignores what follows: "12.5.3" gives 12.5. Text without a
// digit, such as "-" or ".", gives 0, as does a number out of range.
double parseFloat(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && text::IsAsciiDigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text::IsAsciiDigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  if (digits == 0) return 0;
  std::string_view number = text.substr(0, i);
  // std::from_chars does not accept a leading plus sign.
  if (number.front() == '+') number.remove_prefix(1);
  double v = 0;
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (ec != std::errc()) return 0;
  (void)ptr;
  return v;
}

StringMap ExtractFileMetadata(const std::filesystem::path& path) {
  std::optional<std::string> bytes = ReadForScan(path);
  if (!bytes) return {};
  return ExtractFileMetadataFromBytes(*bytes);
}

StringMap ExtractFileMetadataFromBytes(std::string_view bytes) {
  StringMap out;
  std::optional<std::string_view> info = FindInfoDictionary(bytes);
  for (const InfoKey& k : InfoKeys()) {
    // With a dictionary found, the search stays inside it, so a /Title elsewhere, such as that of
    // a bookmark, is not taken for the document's. References are followed only in that case.
    std::optional<std::string> value = info ? ValueIn(*info, k) : ValueIn(bytes, k);
    if (!value && info) value = IndirectValue(bytes, *info, k);
    if (!value) continue;
    std::string v = k.date ? normalizePDFDate(*value) : *value;
    // An empty value leaves the key out, so callers find no blank entries.
    if (!v.empty()) out[k.key] = v;
  }
  // The producer takes precedence and the creator stands in only when there is none; with neither,
  // creator_tool stays absent.
  if (auto it = out.find("producer"); it != out.end()) {
    out["creator_tool"] = it->second;
  } else if (auto c = out.find("creator"); c != out.end()) {
    out["creator_tool"] = c->second;
  }
  return out;
}

std::string decodePDFMetaValue(std::string_view text, PDFStringForm form) {
  std::string_view t = text::TrimSpace(text);
  if (t.empty()) return "";
  return form == PDFStringForm::kHex ? decodePDFHexString(t) : unescapePDFLiteral(t);
}

std::string decodePDFHexString(std::string_view text) {
  std::string decoded;
  // A leading FEFF is the byte order mark of UTF-16 and is cut off before decoding: "FEFF00410042"
  // gives "AB". Other values are read as UTF-8 or Latin-1 bytes.
  if (text.size() > 3 && text::AsciiLower(text.substr(0, 4)) == "feff") {
    decoded = Utf16BeToUtf8(HexToBytes(text.substr(4)));
  } else {
    decoded = BytesToText(HexToBytes(text));
  }
  return std::string(text::TrimSpace(decoded));
}

std::string unescapePDFLiteral(std::string_view text) {
  std::string s(text);
  s = text::ReplaceAll(s, "\\n", "\n");
  s = text::ReplaceAll(s, "\\r", "\r");
  s = text::ReplaceAll(s, "\\t", "\t");
  s = text::ReplaceAll(s, "\\\\", "\\");
  s = text::ReplaceAll(s, "\\(", "(");
  s = text::ReplaceAll(s, "\\)", ")");
  return std::string(text::TrimSpace(BytesToText(s)));
}

std::string normalizePDFDate(std::string_view text) {
  std::string_view t = text;
  // The prefix is looked for before trimming, so it must stand at the very start; values from
  // decodePDFMetaValue arrive trimmed.
  if (t.substr(0, 2) == "D:") t.remove_prefix(2);
  t = text::TrimSpace(t);
  if (t.empty()) return "";
  // Tried from most to least exact: the whole text, date with clock, then the date alone.
  // "202401310930" fails as a whole and is too short for the second, so its first eight digits
  // give 2024-01-31T00:00:00Z.
  std::vector<std::string_view> candidates{t};
  if (t.size() > 14) candidates.push_back(t.substr(0, 14));
  if (t.size() >= 9) candidates.push_back(t.substr(0, 8));
  for (std::string_view c : candidates) {
    if (auto d = DateOf(c)) return *d;
  }
  // A date in no known form is returned as it stands, without the prefix, rather than lost.
  return std::string(t);
}

}  // namespace tendra::parse::pdf

/*
 * Turns the token stream of a DOCX body into page positions, and joins those with section
 * properties and header and footer parts to find the number each page prints. For labels, the main
 * part is scanned into section boundaries, the relationships lead from a section's reference ids
 * to part names, and the part texts are searched for PAGE fields. The sections then become page
 * ranges, whose pages are numbered in order. The listing of drawings is a separate walk over the
 * same body that shares the page cursor. Both walks carry a rendered and a hard count side by
 * side, because which one holds is known only once the body has been read.
 */
#include "backend/domain/parse/docx/page_labels.h"

#include <charconv>

#include "backend/base/text.h"
#include "backend/domain/parse/docx/figures.h"
#include "backend/platform/regex/regex.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse::docx {

namespace {

// A body of a few hundred MiB could declare millions of page breaks; labels past
// this many pages are not kept, which bounds the map.
constexpr int64_t kMaxLabelledPages = 100'000;

std::string lowerTrim(std::string_view s) { return unicode::ToLower(text::TrimSpace(s)); }

const regex::Regex& simplePageRe() {
  // The word boundaries around PAGE keep NUMPAGES and PAGEREF from matching, and the gap of [^>]
  // keeps the match inside the field's own tag.
  static const regex::Regex re =
      regex::Regex::MustCompile(R"re((?i)fldsimple[^>]{0,300}?instr\s*=\s*"[^"]*\bPAGE\b[^"]*")re");
  return re;
}
const regex::Regex& instrPageRe() {
  // The pattern needs the "<" after the instruction text, so findFieldSegments has to keep that
  // byte at the end of its segments.
  static const regex::Regex re = regex::Regex::MustCompile(R"((?i)instrtext[^>]*>[^<]*\bPAGE\b[^<]*<)");
  return re;
}
const regex::Regex& pageRefRe() {
  static const regex::Regex re = regex::Regex::MustCompile(R"((?i)pageref)");
  return re;
}
const regex::Regex& pageCountRe() {
  static const regex::Regex re = regex::Regex::MustCompile(R"((?i)numpages|sectionpages)");
  return re;
}

}  // namespace

std::optional<int64_t> parseInt(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // std::from_chars takes a minus sign but no plus sign, so the plus is removed first. A lone "+"
  // leaves an empty range, which fails below.
  if (s.front() == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end check refuses trailing characters, so "12pt" gives nullopt and not 12. A value beyond
  // int64_t sets ec and gives nullopt too.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool pageBreakBeforeEnabled(std::string_view val) {
  std::string v = lowerTrim(val);
  return v.empty() || v == "1" || v == "on" || v == "true";
}

void pageCursor::noteSectionBreak(std::string_view sectionType) {
  std::string t = lowerTrim(sectionType);
  if (t == "nextpage" || t == "evenpage" || t == "oddpage") pendingSectionBreak = true;
}

// Names are compared without their namespace prefix, so "w:br" arrives as "br". The method must
// see every token in order, since the section flags carry over from one token to the next.
void pageCursor::apply(const xml::Token& t) {
  // A view: its == compares lengths first, and most names differ in length.
  std::string_view name = t.name;
  if (t.kind == xml::TokenKind::kStartElement) {
    if (name == "br") {
      // Other break types, such as "column", leave the count alone.
      if (t.Attr("type") == "page") ++hard;
    } else if (name == "pageBreakBefore") {
      if (pageBreakBeforeEnabled(t.Attr("val"))) ++hard;
    } else if (name == "lastRenderedPageBreak") {
      ++rendered;
      sawRendered = true;
    } else if (name == "sectPr") {
      // A "type" element counts as a section type only between the start and end of sectPr. This
      // flag is what tells it apart from an element of the same name elsewhere.
      inSectPr = true;
    } else if (name == "type" && inSectPr) {
      noteSectionBreak(t.Attr("val"));
    }
  } else if (t.kind == xml::TokenKind::kEndElement) {
    if (name == "sectPr") {
      inSectPr = false;
    } else if (name == "p" && pendingSectionBreak) {
      // A section's properties sit inside the paragraph that ends it, so the page advances only
      // when that paragraph closes. Content in the rest of the paragraph still belongs to the old
      // page.
      ++hard;
      pendingSectionBreak = false;
    }
  }
}

std::vector<DrawingLocate> ListDrawingLocates(xml::TokenReader* reader) {
  std::vector<DrawingLocate> out;
  if (reader == nullptr) return out;
  // Both counts are kept for each hit, because a rendered break after the drawing still decides
  // which of them is its page.
  struct Hit {
    int64_t rendered;
    int64_t hard;
    std::string embed;
  };
  std::vector<Hit> hits;
  pageCursor cursor;
  int64_t openDrawings = 0;
  int64_t current = -1;  // index of the current hit
  for (;;) {
    auto next = reader->Next();
    if (!next || *next == nullptr) break;
    const xml::Token& t = **next;
    cursor.apply(t);
    if (t.kind == xml::TokenKind::kStartElement) {
      if (t.name == "drawing") {
        // Only the outermost drawing opens a hit, and the depth count finds its matching end. With
        // rId1 in the outer drawing and rId2 in a nested one, the result is one entry with rId1,
        // as the first id found is kept.
        if (openDrawings == 0) {
          hits.push_back({cursor.rendered, cursor.hard, {}});
          current = static_cast<int64_t>(hits.size()) - 1;
        }
        ++openDrawings;
      } else if (t.name == "pict" && openDrawings == 0) {
        hits.push_back({cursor.rendered, cursor.hard, {}});
        current = static_cast<int64_t>(hits.size()) - 1;
      } else if (t.name == "blip" && current >= 0 && hits[static_cast<size_t>(current)].embed.empty()) {
        hits[static_cast<size_t>(current)].embed = std::string(t.Attr("embed"));
      } else if (t.name == "imagedata" && current >= 0 && hits[static_cast<size_t>(current)].embed.empty()) {
        // The picture of a pict element is named by "id"; "embed" is read only when that is absent
        // or empty.
        std::string_view id = t.Attr("id");
        hits[static_cast<size_t>(current)].embed = std::string(id.empty() ? t.Attr("embed") : id);
      }
    } else if (t.kind == xml::TokenKind::kEndElement) {
      if (t.name == "drawing") {
        // The hit closes with the outermost drawing, so a blip that follows outside it can't fill
        // an id that was left empty.
        if (openDrawings <= 1) current = -1;
        if (openDrawings > 0) --openDrawings;
      } else if (t.name == "pict" && openDrawings == 0) {
        current = -1;
      }
    }
  }
  out.reserve(hits.size());
  // The cursor has now seen the whole stream, so pageOf applies one choice of count to all hits.
  for (Hit& h : hits) out.push_back({std::move(h.embed), cursor.pageOf(h.rendered, h.hard)});
  return out;
}

std::vector<DrawingLocate> ListDrawingLocatesInArchive(const zip::Archive& archive) {
  return ListDrawingLocatesInPackage(docxtree::Package::Over(archive));
}

std::vector<DrawingLocate> ListDrawingLocatesInPackage(const docxtree::Package& package) {
  auto bytes = package.MainBytes();
  if (!bytes) return {};
  auto reader = xml::TokenReader::FromString(*bytes);
  return ListDrawingLocates(&reader);
}

void SectionScan::Feed(const xml::Token& t) {
  // apply clears inSectPr on the end tag, so the state before it is what shows that this tag
  // closes a section.
  const bool wasInSectPr = cursor_.inSectPr;
  cursor_.apply(t);
  if (t.kind == xml::TokenKind::kStartElement && cursor_.inSectPr) {
    if (t.name == "pgNumType") {
      if (t.HasAttr("start")) {
        // A start that doesn't parse leaves the number at 0, which the label builder treats as no
        // start given.
        if (auto v = parseInt(t.Attr("start"))) cur_.startNum = *v;
      }
      cur_.fmt = lowerTrim(t.Attr("fmt"));
    } else if (t.name == "type") {
      cur_.breakType = lowerTrim(t.Attr("val"));
    } else if (t.name == "titlePg") {
      // titlePg follows the same switch rule as pageBreakBefore: the element without a val turns
      // it on, and "0" turns it off.
      cur_.titlePage = pageBreakBeforeEnabled(t.Attr("val"));
    } else if (t.name == "footerReference" || t.name == "headerReference") {
      std::string key(t.Attr("type"));
      // A reference without a type is filed as the default one, the first key effectiveRef looks
      // for.
      if (key.empty()) key = "default";
      auto& refs = t.name == "footerReference" ? cur_.footerRefs : cur_.headerRefs;
      refs[key] = std::string(t.Attr("id"));
    }
  } else if (t.kind == xml::TokenKind::kEndElement && t.name == "sectPr" && wasInSectPr) {
    // The counts are taken before the enclosing paragraph ends and so before a pending section
    // break is applied. A section that closes on page 2 with "nextPage" records 2, and the cursor
    // moves to 3 only afterwards.
    cur_.endRendered = cursor_.rendered;
    cur_.endHard = cursor_.hard;
    out_.push_back(std::move(cur_));
    // The next section must start from defaults, or it would inherit the numbers and title-page
    // flag of this one, which a move leaves in place.
    cur_ = sectBoundary{};
  }
}

std::vector<sectBoundary> scanSectionBoundaries(std::string_view documentXml) {
  auto reader = xml::TokenReader::FromString(documentXml);
  SectionScan scan;
  for (;;) {
    auto next = reader.Next();
    if (!next || *next == nullptr) break;
    scan.Feed(**next);
  }
  return scan.Take();
}

// One non-empty reference of any of the three kinds settles the search, so a section with only an
// "even" reference doesn't look back. The loop runs from i - 1 down to 0, and for section 0 it
// doesn't run at all.
std::string effectiveRef(const RefMap& refs, const std::function<const RefMap&(size_t)>& earlier, size_t i) {
  static constexpr const char* kOrder[] = {"default", "first", "even"};
  auto pick = [](const RefMap& m) -> std::string {
    for (const char* k : kOrder) {
      auto it = m.find(k);
      if (it != m.end() && !it->second.empty()) return it->second;
    }
    return {};
  };
  if (std::string id = pick(refs); !id.empty()) return id;
  for (size_t k = i; k-- > 0;) {
    if (std::string id = pick(earlier(k)); !id.empty()) return id;
  }
  return {};
}

std::vector<std::string> findFieldSegments(std::string_view partXml) {
  std::vector<std::string> out;
  // Lowering only ASCII keeps the length, so offsets found in the lowered copy also fit partXml.
  // The step of 9 in both loops is the length of the searched word.
  std::string lower = text::AsciiLower(partXml);
  // One segment per instruction: a PAGE field beside a NUMPAGES field (the common
  // "page X of Y" footer) must still count, so a segment never runs into the next
  // instruction.
  for (size_t o = lower.find("fldsimple"); o != std::string::npos; o = lower.find("fldsimple", o + 9)) {
    size_t end = std::min(partXml.size(), o + 300);
    size_t close = lower.find('>', o);
    // The ">" is kept in the segment. If the tag is longer than 300 bytes, the segment is cut
    // there instead.
    if (close != std::string::npos && close < end) end = close + 1;
    out.emplace_back(partXml.substr(o, end - o));
  }
  for (size_t o = lower.find("instrtext"); o != std::string::npos; o = lower.find("instrtext", o + 9)) {
    size_t end = std::min(partXml.size(), o + 200);
    size_t tagEnd = lower.find('>', o);
    if (tagEnd != std::string::npos) {
      size_t textEnd = lower.find('<', tagEnd);
      if (textEnd != std::string::npos && textEnd < end) end = textEnd + 1;
    }
    out.emplace_back(partXml.substr(o, end - o));
  }
  return out;
}

bool partContainsPAGE(std::string_view partXml) {
  if (partXml.empty()) return false;
  for (const std::string& seg : findFieldSegments(partXml)) {
    // A segment that mentions a page reference or page count is dropped before the PAGE patterns
    // are tried, whatever else it holds.
    if (pageRefRe().Matches(seg) || pageCountRe().Matches(seg)) continue;
    if (simplePageRe().Matches(seg) || instrPageRe().Matches(seg)) return true;
  }
  return false;
}

namespace {

// Follows the chain from section to reference id, to part name, to part text. A link missing
// anywhere along it means that no number is printed.
bool refHasPAGE(size_t i, const std::vector<sectBoundary>& bounds, bool footer, const RelTargets* targets,
                const PartTexts& parts) {
  if (i >= bounds.size()) return false;
  // The return type must stay a reference. Without it the lambda would return a copy, and
  // effectiveRef would be handed a reference to a temporary.
  auto refsOf = [&](size_t k) -> const RefMap& { return footer ? bounds[k].footerRefs : bounds[k].headerRefs; };
  std::string id = effectiveRef(refsOf(i), refsOf, i);
  if (id.empty() || targets == nullptr) return false;
  auto t = targets->find(id);
  if (t == targets->end()) return false;
  auto p = parts.find(t->second);
  if (p == parts.end()) return false;
  return partContainsPAGE(p->second);
}

}  // namespace

bool footerHasPAGE(size_t i, const std::vector<sectBoundary>& bounds, const RelTargets* targets,
                   const PartTexts& footers, const PartTexts&) {
  return refHasPAGE(i, bounds, true, targets, footers);
}

bool headerHasPAGE(size_t i, const std::vector<sectBoundary>& bounds, const RelTargets* targets, const PartTexts&,
                   const PartTexts& headers) {
  return refHasPAGE(i, bounds, false, targets, headers);
}

bool sectionPrintsPageNumber(size_t i, const std::vector<sectBoundary>& bounds, const RelTargets* targets,
                             const PartTexts& footers, const PartTexts& headers) {
  return footerHasPAGE(i, bounds, targets, footers, headers) || headerHasPAGE(i, bounds, targets, footers, headers);
}

bool firstPagePrintsPageNumber(size_t i, const std::vector<sectBoundary>& bounds, const RelTargets* targets,
                               const PartTexts& footers, const PartTexts& headers) {
  if (i >= bounds.size() || targets == nullptr) return false;
  auto prints = [&](bool footer) {
    // Starts at section i itself and goes back to 0. The nearest section with a non-empty "first"
    // reference decides alone, so if its part has no PAGE field, earlier sections aren't tried.
    // Footer and header are searched separately.
    for (size_t k = i + 1; k-- > 0;) {
      const RefMap& refs = footer ? bounds[k].footerRefs : bounds[k].headerRefs;
      auto it = refs.find("first");
      if (it == refs.end() || it->second.empty()) continue;
      auto t = targets->find(it->second);
      if (t == targets->end()) return false;
      const PartTexts& parts = footer ? footers : headers;
      auto p = parts.find(t->second);
      return p != parts.end() && partContainsPAGE(p->second);
    }
    return false;
  };
  return prints(true) || prints(false);
}

// Takes the largest value that still fits, again and again. The subtractive pairs are in the
// table, so 1994 goes through 1000, 900, 90 and 4 to "MCMXCIV". Values outside 1 to 10000 come
// back as decimals, which also bounds the length.
std::string toUpperRoman(int64_t n) {
  if (n < 1 || n > 10000) return std::to_string(n);
  static constexpr std::pair<int64_t, const char*> kTable[] = {
      {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
      {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
  std::string out;
  for (const auto& [value, sym] : kTable) {
    while (n >= value) {
      out += sym;
      n -= value;
    }
  }
  return out;
}

std::string toUpperLetters(int64_t n) {
  if (n < 1 || n > 10000) return std::to_string(n);
  // The letter repeats instead of forming a second digit: 28 gives index 27 % 26 = 1, so "B", and
  // length 27 / 26 + 1 = 2, so "BB".
  char letter = static_cast<char>('A' + (n - 1) % 26);
  return std::string(static_cast<size_t>((n - 1) / 26 + 1), letter);
}

std::string formatPrintedPageNumber(int64_t n, std::string_view format) {
  std::string f = lowerTrim(format);
  if (f == "lowerroman") return text::AsciiLower(toUpperRoman(n));
  if (f == "upperroman") return toUpperRoman(n);
  if (f == "lowerletter") return text::AsciiLower(toUpperLetters(n));
  if (f == "upperletter") return toUpperLetters(n);
  return std::to_string(n);
}

std::optional<PageLabelMap> buildPrintedPageLabelsFromXML(std::string_view documentXml, const RelTargets* targets,
                                                          const PartTexts& footers, const PartTexts& headers,
                                                          const std::vector<sectBoundary>* scanned) {
  // Labels exist only where a section's footer or header prints a PAGE field; when
  // no part does (or sections cannot name parts), no section can, and the token
  // pass over the whole body is not needed.
  if (targets == nullptr) return std::nullopt;
  auto anyPrintsPage = [](const PartTexts& parts) {
    for (const auto& [name, xml] : parts) {
      if (partContainsPAGE(xml)) return true;
    }
    return false;
  };
  if (!anyPrintsPage(footers) && !anyPrintsPage(headers)) return std::nullopt;
  std::vector<sectBoundary> bounds = scanned ? *scanned : scanSectionBoundaries(documentXml);
  if (bounds.empty()) return std::nullopt;
  // A sectBoundary doesn't say whether a rendered break was seen, so the text itself is searched.
  // This works the same for scanned sections.
  bool rendered = documentXml.find("lastRenderedPageBreak") != std::string_view::npos;
  std::vector<secSpec> specs;
  int64_t c = 0;
  for (size_t i = 0; i < bounds.size(); ++i) {
    int64_t end = rendered ? bounds[i].endRendered : bounds[i].endHard;
    // c holds the last page of the section before. A continuous break lets the next section begin
    // on that page; otherwise it begins on the one after. With ends at 2 and 10, the ranges are 1
    // to 2 and then 3 to 10, or 2 to 10 after a continuous break.
    if (i == 0 || lowerTrim(bounds[i - 1].breakType) != "continuous") ++c;
    secSpec s;
    s.startPage = std::max<int64_t>(c, 1);
    // Each section covers at least its start page, even when the counted end lies before it. If
    // two "nextPage" sections both end at rendered count 1, the second still gets page 2.
    s.endPage = std::max(end, s.startPage);
    c = s.endPage;
    s.startNum = bounds[i].startNum;
    s.fmt = bounds[i].fmt;
    s.hasPAGE = sectionPrintsPageNumber(i, bounds, targets, footers, headers);
    s.titlePage = bounds[i].titlePage;
    if (s.titlePage) s.firstPrintsPage = firstPagePrintsPageNumber(i, bounds, targets, footers, headers);
    specs.push_back(std::move(s));
  }
  PageLabelMap labels;
  for (const secSpec& s : specs) {
    if (!s.hasPAGE && !s.firstPrintsPage) continue;
    // A section without a start of its own counts from 1 and doesn't continue the numbers before
    // it.
    int64_t first = s.startNum < 1 ? 1 : s.startNum;
    int64_t last = std::min(s.endPage, kMaxLabelledPages);
    for (int64_t p = s.startPage; p <= last; ++p) {
      // A title page shows its own first-page header and footer, not the others.
      bool prints = s.titlePage && p == s.startPage ? s.firstPrintsPage : s.hasPAGE;
      // Sections are handled in order, so on a page shared by two of them the later printing
      // section overwrites the label. The number advances on an unprinted title page too, so the
      // page after it shows 2.
      if (prints) labels[p] = formatPrintedPageNumber(first + (p - s.startPage), s.fmt);
    }
  }
  if (labels.empty()) return std::nullopt;
  return labels;
}

std::string partFolderOfMain(const docxtree::Package& package) {
  std::string_view main = package.Main().name;
  size_t slash = main.rfind('/');
  return std::string(slash == std::string_view::npos ? std::string_view() : main.substr(0, slash + 1));
}

std::optional<RelTargets> readRelIDTargets(const docxtree::Package& package) {
  auto data = package.Bytes(package.Main().relsName);
  if (!data) return std::nullopt;
  RelTargets out;
  auto reader = xml::TokenReader::FromString(*data);
  for (;;) {
    auto next = reader.Next();
    if (!next || *next == nullptr) break;
    const xml::Token& t = **next;
    if (t.kind != xml::TokenKind::kStartElement) continue;
    std::string_view id = t.Attr("Id");
    std::string_view target = t.Attr("Target");
    if (id.empty() || target.empty()) continue;
    if (target.front() == '/') target.remove_prefix(1);
    if (!target.starts_with("footer") && !target.starts_with("header")) continue;
    // The value must have the form of the keys in readPartTexts, "footer1" for "footer1.xml",
    // since the two maps are joined on it.
    if (target.ends_with(".xml")) target.remove_suffix(4);
    out[std::string(id)] = std::string(target);
  }
  return out;
}

std::optional<RelTargets> readRelIDTargets(const zip::Archive& archive) {
  return readRelIDTargets(docxtree::Package::Over(archive));
}

PartTexts readPartTexts(const docxtree::Package& package, std::string_view kind) {
  const std::string folder = partFolderOfMain(package);
  const std::string prefix = folder + std::string(kind);
  PartTexts out;
  for (const zip::Entry& e : package.Archive().Entries()) {
    std::string_view name = e.name;
    if (!name.starts_with(prefix) || !name.ends_with(".xml")) continue;
    auto data = package.Bytes(name);
    // A part that can't be read is left out, and a section that refers to it then counts as
    // printing no number through it.
    if (!data) continue;
    std::string_view key = name;
    key.remove_prefix(folder.size());
    key.remove_suffix(4);
    out[std::string(key)] = std::string(*data);
  }
  return out;
}

std::optional<PageLabelMap> BuildPrintedPageLabels(const docxtree::Package& package,
                                                   const std::vector<sectBoundary>* scanned) {
  auto xml = package.MainBytes();
  if (!xml || xml->empty()) return std::nullopt;
  std::optional<RelTargets> targets = readRelIDTargets(package);
  PartTexts footers = readPartTexts(package, "footer");
  PartTexts headers = readPartTexts(package, "header");
  // Without relationships a null pointer goes on, and the builder then returns nullopt whatever
  // the parts contain.
  return buildPrintedPageLabelsFromXML(*xml, targets ? &*targets : nullptr, footers, headers, scanned);
}

std::optional<PageLabelMap> BuildPrintedPageLabels(const zip::Archive* archive) {
  if (archive == nullptr) return std::nullopt;
  return BuildPrintedPageLabels(docxtree::Package::Over(*archive));
}

}  // namespace tendra::parse::docx

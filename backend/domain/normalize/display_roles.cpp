/*
 * Decides which paragraphs are headings, catalog lines or front matter, and which are fragments
 * for comparison to drop. ApplyStrictDisplayRoles finds the catalog by its title line or by a run
 * of entries, lets extendCatalogEnd fix its end, then settles the front, the catalog and the other
 * paragraphs in that order. MarkFragmentSkips reads the heading and catalog marks, so its result
 * depends on their being set beforehand. The capability functions remove structure from the same
 * list, so what they clear is gone for any pass run after them.
 */
#include "backend/domain/normalize/display_roles.h"

#include <algorithm>
#include <set>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/sections.h"
#include "backend/domain/normalize/toc_lines.h"
#include "backend/platform/regex/regex.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::normalize {
namespace {

using tendra::regex::Regex;

// How far into a document an untitled catalog may start, and how long a catalog
// region may run: catalogs sit near the front and a runaway region would hide
// the body.
constexpr int kCatalogWindow = 220;

const Regex& NumberedItemPattern() {
  static const Regex re = Regex::MustCompile(R"(^(?:[一二三四五六七八九十百千]+|\d+)[、．.])");
  return re;
}

bool IsTableType(std::string_view blockType) {
  return unicode::ToLower(text::TrimSpace(blockType)) == "table";
}

void ClearHeading(Paragraph& p) {
  p.IsHeading = false;
  p.HeadingLevel = 0;
}

}  // namespace

bool isStructuralTOCBlock(const Paragraph& p) {
  const std::string type = unicode::ToLower(text::TrimSpace(p.BlockType));
  return type == "toc" || type == "catalog";
}

// The limit of 80 runes keeps out long sentences that merely open like a chapter line; catalog
// lines and table blocks are refused even when their text matches.
bool isStrongChapterStart(const Paragraph& p) {
  std::string_view t = text::TrimSpace(p.Text);
  if (t.empty() || LooksLikeTOCLine(t) || IsTableType(p.BlockType)) return false;
  return matchesChapterLine(t) && utf8::RuneCountUpTo(t, 80) <= 80;
}

bool isCatalogEntryLine(const Paragraph& p) {
  std::string_view t = text::TrimSpace(p.Text);
  if (t.empty()) return false;
  return isCatalogTitleLine(t) || p.TocHint || LooksLikeTOCLine(t) || LooksLikeBidCatalogEntry(t);
}

// A line that neither supports nor ends a catalog: blank, or at most two runes such as a stray
// "12", unless it is itself a chapter or catalog title line.
bool isCatalogSoftGap(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  if (t.empty()) return true;
  return utf8::RuneCountUpTo(t, 2) <= 2 && !matchesChapterLine(t) && !isCatalogTitleLine(t);
}

bool isTableCellParagraph(const Paragraph& p) {
  // Any one of these signs is enough, so a cell is still recognised after its block type has been
  // changed, provided its path or table fields remain.
  return IsTableType(p.BlockType) || text::TrimSpace(p.PathKey).starts_with("t/") || p.TableCellPara > 0 ||
         p.TableCellMerged || p.TableCols > 0 || p.TableRows > 0;
}

bool keepAsDisplayHeading(const Paragraph& p) {
  std::string_view t = text::TrimSpace(p.Text);
  if (LooksLikeTOCLine(t) || p.TocHint || IsTableType(p.BlockType)) return false;
  if (DetectHeading(t).isHeading) return true;
  // Here the text alone showed no heading, so an earlier mark has to carry it: level 1 to 3, not a
  // numbered body clause, and at most 28 runes when the line opens with a number such as "3、".
  if (!p.IsHeading || p.HeadingLevel < 1 || p.HeadingLevel > 3) return false;
  if (looksLikeNumberedBodyClause(t)) return false;
  if (NumberedItemPattern().Matches(t) && utf8::RuneCountUpTo(t, 28) > 28) return false;
  return true;
}

int findImplicitCatalogStart(const std::vector<Paragraph>& paragraphs) {
  const int limit = std::min<int>(static_cast<int>(paragraphs.size()), kCatalogWindow);
  int candidate = -1;
  int run = 0;
  for (int i = 0; i < limit; ++i) {
    const Paragraph& p = paragraphs[static_cast<size_t>(i)];
    std::string_view t = text::TrimSpace(p.Text);
    // Tested before anything else, so one body-like line discards the candidate even if it would
    // also pass as an entry.
    if (LooksLikeBodyNotCatalog(t)) {
      candidate = -1;
      run = 0;
      continue;
    }
    if (candidate < 0) {
      if (IsStrongCatalogSeed(p)) {
        candidate = i;
        run = 1;
      }
      continue;
    }
    if (IsStrongCatalogSeed(p) || isCatalogEntryLine(p) || LooksLikeCatalogContinuation(t)) {
      // The seed counts as 1, so the third supporting line after it makes 4 and confirms the
      // catalog. Soft gaps between them neither add to the run nor reset it.
      if (++run > 3) return candidate;
    } else if (!isCatalogSoftGap(t)) {
      candidate = -1;
      run = 0;
    }
  }
  return -1;
}

std::string catalogChapterRepeatKey(std::string_view text) {
  std::string t(text::TrimSpace(text));
  if (t.empty()) return {};
  // Cuts the page number so that a catalog entry can yield the same key as its heading in the
  // body, which carries none.
  if (LooksLikeTOCLine(t)) t = std::string(text::TrimSpace(stripTrailingPageNumber(t)));
  if (matchesChapterLine(t)) return t;
  // Also accepts lines that begin with 章 and a blank, tab or full-width space, where the chapter
  // number is missing.
  for (std::string_view gap : {"章 ", "章\t", "章\u3000"}) {
    if (t.starts_with(gap)) return t;
  }
  return {};
}

int extendCatalogEnd(const std::vector<Paragraph>& paragraphs, int start) {
  int end = start + 1;
  const int count = static_cast<int>(paragraphs.size());
  if (start < 0 || start >= count) return end;
  std::set<std::string> partKeys;
  std::set<std::string> chapterKeys;
  const std::string& first = paragraphs[static_cast<size_t>(start)].Text;
  // The first line is recorded too, so that its return in the body ends the region when the
  // catalog has no title line and starts with a chapter.
  if (std::string k = BidCatalogPartKey(first); !k.empty()) partKeys.insert(std::move(k));
  if (std::string k = catalogChapterRepeatKey(first); !k.empty()) chapterKeys.insert(std::move(k));
  const int limit = std::min(count, start + kCatalogWindow);
  for (int i = start + 1; i < limit; ++i) {
    const Paragraph& p = paragraphs[static_cast<size_t>(i)];
    std::string_view t = text::TrimSpace(p.Text);
    // Passes over the gap without moving end, so trailing gaps stay outside. With start 5, entries
    // at 6 and 7, a blank at 8 and body at 9, the result is 8.
    if (isCatalogSoftGap(t)) continue;
    if (LooksLikeBodyNotCatalog(t)) break;
    // The body starts where a part or chapter line of the catalog comes again.
    if (std::string k = BidCatalogPartKey(t); !k.empty()) {
      // A failed insert means the key was seen before. Breaking here leaves end after the last
      // accepted entry, so the repeated line belongs to the body.
      if (!partKeys.insert(std::move(k)).second) break;
    }
    if (std::string k = catalogChapterRepeatKey(t); !k.empty()) {
      if (!chapterKeys.insert(std::move(k)).second) break;
    }
    if (isCatalogTitleLine(t) || p.TocHint || LooksLikeTOCLine(t) || LooksLikeBidCatalogEntry(t) ||
        LooksLikeCatalogContinuation(t)) {
      end = i + 1;
    } else {
      break;
    }
  }
  return end;
}

void ApplyStrictDisplayRoles(std::vector<Paragraph>& paragraphs) {
  if (paragraphs.empty()) return;
  const int count = static_cast<int>(paragraphs.size());
  int catalogStart = -1;
  for (int i = 0; i < count; ++i) {
    if (isCatalogTitleLine(paragraphs[static_cast<size_t>(i)].Text)) {
      catalogStart = i;
      break;
    }
  }
  // A title line is accepted anywhere in the list and takes precedence; the search by entries
  // covers only the first kCatalogWindow paragraphs.
  if (catalogStart < 0) catalogStart = findImplicitCatalogStart(paragraphs);

  // Stays at count when there is no catalog, chapter start or qualification title; the whole list
  // is then handled as front matter.
  int frontEnd = count;
  if (catalogStart >= 0) {
    frontEnd = catalogStart;
  } else {
    for (int i = 0; i < count; ++i) {
      const Paragraph& p = paragraphs[static_cast<size_t>(i)];
      if (isStrongChapterStart(p) || IsQualificationDocTitle(p.Text)) {
        frontEnd = i;
        break;
      }
    }
  }
  for (int i = 0; i < frontEnd; ++i) {
    Paragraph& p = paragraphs[static_cast<size_t>(i)];
    if (IsQualificationDocTitle(p.Text)) {
      p.IsHeading = true;
      p.HeadingLevel = 1;
      p.TocHint = false;
    } else {
      ClearHeading(p);
      p.TocHint = isStructuralTOCBlock(p);
    }
  }

  int catalogEnd = -1;
  if (catalogStart >= 0) {
    catalogEnd = extendCatalogEnd(paragraphs, catalogStart);
    for (int i = catalogStart; i < catalogEnd; ++i) {
      Paragraph& p = paragraphs[static_cast<size_t>(i)];
      p.TocHint = true;
      // An implicit catalog starts with an ordinary entry, which must not become a heading.
      if (i == catalogStart && isCatalogTitleLine(p.Text)) {
        p.IsHeading = true;
        p.HeadingLevel = 1;
      } else {
        ClearHeading(p);
      }
    }
  }

  // Covers the front matter again: a line cleared above has no level left, so it returns as a
  // heading only if DetectHeading finds one in its text.
  for (int i = 0; i < count; ++i) {
    // Without this skip, the lines below would take the catalog hint off its entries again.
    if (catalogStart >= 0 && i >= catalogStart && i < catalogEnd) continue;
    Paragraph& p = paragraphs[static_cast<size_t>(i)];
    if (isStructuralTOCBlock(p)) {
      p.TocHint = true;
      ClearHeading(p);
      continue;
    }
    // Must come before keepAsDisplayHeading, which refuses paragraphs with a hint; a stale one
    // would cost a real heading its mark.
    if (p.TocHint && !isCatalogTitleLine(p.Text)) p.TocHint = false;
    if (IsTableType(p.BlockType)) {
      ClearHeading(p);
      continue;
    }
    if (keepAsDisplayHeading(p)) {
      p.IsHeading = true;
      if (p.HeadingLevel < 1) p.HeadingLevel = matchesChapterLine(p.Text) ? 1 : 2;
      // A level above 3 gets this far only through DetectHeading, since the other path already
      // refuses it.
      if (p.HeadingLevel > 3) ClearHeading(p);
    } else {
      ClearHeading(p);
    }
  }
}

std::optional<std::string> FragmentSkipReason(const Paragraph& p) {
  if (p.Excluded || p.ExcludedByTender || isTableCellParagraph(p)) return std::nullopt;
  std::string_view t = text::TrimSpace(p.Text);
  if (t.empty()) return std::nullopt;
  // Tested before the short form, so a line that fits both gets the catalog reason, the one
  // MarkFragmentSkips acts on.
  if (LooksLikeTOCLine(t) || LooksLikeFragmentTOCResidual(t)) return std::string(kReasonFragmentTOC);
  if (IsFragmentShortNoHan(t)) return std::string(kReasonFragmentShort);
  return std::nullopt;
}

bool LooksLikeFragmentTOCResidual(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  if (t.empty() || LooksLikeTOCLine(t) || LooksLikeBodyNotCatalog(t)) return false;
  const size_t n = utf8::RuneCountUpTo(t, 36);
  if (n < 4 || n > 36) return false;
  PDFPagePrefix prefix = StripPDFTOCPagePrefix(t);
  if (!prefix.found) return false;
  const std::string& rest = prefix.rest;
  const size_t r = utf8::RuneCountUpTo(rest, 28);
  if (r < 1 || r > 28 || LooksLikeBodyNotCatalog(rest)) return false;
  // A leading page number is not enough: the remaining text must look like a catalog entry or
  // numbered line, or body text that opens with a number would be dropped.
  return LooksLikeBidCatalogEntry(rest) || LooksLikeCatalogContinuation(rest) || matchesDottedNumber(rest) ||
         matchesListNumber(rest);
}

bool IsFragmentShortNoHan(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  const size_t n = utf8::RuneCountUpTo(t, 4);
  if (n < 1 || n > 4) return false;
  bool digit = false;
  bool ok = true;
  utf8::ForEachRune(t, [&](char32_t r, size_t, size_t) {
    if (unicode::IsHan(r) || unicode::IsLetter(r)) {
      // The return leaves just this call for one rune; ok is never set back to true, so later
      // runes cannot undo it. "3.2" passes, "A1" fails on the letter and "--" fails for want of a
      // digit.
      ok = false;
      return;
    }
    const bool isDigit = unicode::IsDecimalDigit(r);
    digit = digit || isDigit;
    if (!isDigit && !text::IsSpace(r) && !unicode::IsPunct(r) && !unicode::IsSymbol(r)) ok = false;
  });
  return ok && digit;
}

void MarkFragmentSkips(std::vector<Paragraph>& paragraphs) {
  // Without any heading this stays at the list size, so every catalog fragment counts as lying
  // before the first heading.
  size_t firstHeading = paragraphs.size();
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (paragraphs[i].HeadingLevel > 0 || paragraphs[i].IsHeading) {
      firstHeading = i;
      break;
    }
  }
  for (size_t j = 0; j < paragraphs.size(); ++j) {
    Paragraph& p = paragraphs[j];
    if (p.Excluded || p.ExcludedByTender) continue;
    std::optional<std::string> reason = FragmentSkipReason(p);
    // Short number fragments are not marked here; they stay in the list, and SkipCompareParagraph
    // leaves them out of comparison.
    if (reason && *reason == kReasonFragmentTOC && (j < firstHeading || p.TocHint)) {
      p.Excluded = true;
      p.ExcludedReason = kReasonFragmentTOC;
    }
  }
}

void ApplyCapabilityDisplayPolicy(std::vector<Paragraph>& paragraphs, std::string_view capability) {
  if (paragraphs.empty()) return;
  if (capability == "outline_toc") {
    for (Paragraph& p : paragraphs) p.TableGrid.reset();
  } else if (capability == "linear" || capability == "text_only") {
    for (Paragraph& p : paragraphs) {
      // Weak headings go, while chapter starts and qualification titles survive because their text
      // alone identifies them.
      if ((p.IsHeading || p.HeadingLevel > 0) && !isStrongChapterStart(p) && !IsQualificationDocTitle(p.Text)) {
        ClearHeading(p);
      }
      p.TableGrid.reset();
      p.TocBlock.reset();
    }
  }
  // Has to stay last: it turns tables into paragraphs, and isStrongChapterStart above refuses
  // tables. Run earlier, a marked table with chapter text would keep its heading.
  ApplyTableEvidencePolicy(paragraphs, capability);
}

void ApplyTableEvidencePolicy(std::vector<Paragraph>& paragraphs, std::string_view capability) {
  // An empty capability changes nothing, like "full"; any other value, even an unknown one, loses
  // its table grids and table types.
  if (capability.empty() || capability == "full") return;
  for (Paragraph& p : paragraphs) {
    p.TableGrid.reset();
    if (IsTableType(p.BlockType)) p.BlockType = "paragraph";
  }
}

}  // namespace tendra::normalize

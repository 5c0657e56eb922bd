/*
 * Places the blocks of a document on pages and packs the result into a manifest with counts,
 * coverage and samples. The PDF side is normalised once into PreparedPDF; each document block is
 * then tried by Sequential in a window after a cursor, and by PageSearch over whole pages if that
 * scores below 0.4. The cursor is what one block hands to the next, and it only moves forward, so
 * blocks must come in reading order. EntryFor fills the fields taken from the block, the builders
 * add page and score, and Finish runs last because it reads them.
 */
#include "backend/domain/preview/sidecar.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/ocr/ocr.h"
#include "backend/domain/parse/pdf/pdf_parser.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::preview {
namespace {

constexpr size_t kWindow = 32;
constexpr size_t kMaxPrefix = 48;
constexpr size_t kMinPrefix = 8;
// Lies under the lowest containment score, 0.58, so a containment hit tried below this limit
// raises the score.
constexpr double kContainmentBelow = 0.55;
constexpr double kAdvanceAt = 0.4;
// Equal to kAdvanceAt: a sequential match either moves the cursor or sends the block on to the
// page search.
constexpr double kPageSearchBelow = 0.4;
// A score from 0.4 to just under 0.45 moves the cursor and is still flagged as low confidence.
constexpr double kLowConfidenceBelow = 0.45;
constexpr int64_t kPreviewRunes = 80;
constexpr int64_t kMatchRunes = 64;
// Longest first, since the search stops at the first prefix it finds. None may be shorter than
// kHeadBytes, or the head index would miss pages.
constexpr size_t kPagePrefixes[] = {48, 24, 12, 8, 4};

bool Contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

std::string Zone(const parse::Block& b, std::string_view trimmed) {
  // The type is tested before the text, so a table reading "目录" stays a table.
  if (b.Type == parse::kBlockTable) return kZoneTable;
  if (trimmed == "目录" || trimmed.ends_with("......")) return kZoneTOC;
  return kZoneBody;
}

// Page, PDFBlockIdx, Score and LowConf keep their defaults here; the builders set them.
SidecarEntry EntryFor(const parse::Block& b, std::string_view trimmed) {
  SidecarEntry e;
  e.BlockID = b.BlockID.empty() ? parse::BlockIDFor(b.Index) : b.BlockID;
  e.Index = b.Index;
  e.Type = b.Type;
  e.Zone = Zone(b, trimmed);
  e.TextPreview = parse::previewText(trimmed, kPreviewRunes);
  e.MatchText = parse::previewText(trimmed, kMatchRunes);
  return e;
}

// Counts, coverage and samples of a manifest whose entries are complete.
void Finish(SidecarManifest& m) {
  m.Version = kSidecarVersion;
  m.BlockCount = static_cast<int64_t>(m.Entries.size());
  m.MappedCount = 0;
  for (const auto& e : m.Entries)
    if (e.Page >= 1) ++m.MappedCount;
  m.CoveragePct = m.BlockCount > 0 ? static_cast<double>(m.MappedCount) / static_cast<double>(m.BlockCount) * 100 : 0;
  // The sampling passes read Zone, Page and LowConf and copy whole entries, so later changes to an
  // entry would not reach its sample.
  m.Samples = pickSidecarSamples(m.Entries, kSampleCount);
}

// The PDF side normalised once, so that each document block costs only its
// comparisons.
struct PreparedPDF {
  // Borrowed, not owned: the vector must outlive this struct.
  const std::vector<parse::Block>* blocks = nullptr;
  // One text per PDF block at the same position, empty ones included, so that a position found
  // here also finds the block's page.
  std::vector<std::string> normBlocks;
  PageIndex pages;
  // Runs parallel to pages.Pages.
  std::vector<std::string> normPages;
  // The page positions, ascending, of the normalised page texts in which each
  // 4-byte head occurs at a rune start. Every score of the page search needs the
  // page to hold the text's first 4 bytes, and a match of a normalised text can
  // only start at a rune start, so a block's page search visits only the pages
  // listed under its own head, and an unrelated block costs one lookup.
  std::unordered_map<uint32_t, std::vector<uint32_t>> headPages;
};

constexpr size_t kHeadBytes = 4;

// Reads four bytes unchecked, so callers must pass at least that many. "abcd" gives 0x61626364;
// the unsigned casts keep bytes of 0x80 and above from being sign-extended.
uint32_t Head(std::string_view s) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[0])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[3]));
}

void IndexPages(PreparedPDF& p) {
  for (size_t i = 0; i < p.normPages.size(); ++i) {
    const std::string& t = p.normPages[i];
    const auto page = static_cast<uint32_t>(i);
    // Written as a sum because size() - kHeadBytes would wrap around for a text under 4 bytes.
    for (size_t pos = 0; pos + kHeadBytes <= t.size(); ++pos) {
      if ((static_cast<unsigned char>(t[pos]) & 0xC0) == 0x80) continue;  // inside a rune
      auto& pages = p.headPages[Head(std::string_view(t).substr(pos))];
      // Pages are walked in ascending order, so comparing with the last one is enough to list a
      // page once per head.
      if (pages.empty() || pages.back() != page) pages.push_back(page);
    }
  }
}

void PreparePages(PreparedPDF& p, PageIndex pages) {
  p.pages = std::move(pages);
  p.normPages.reserve(p.pages.Texts.size());
  for (const auto& t : p.pages.Texts) p.normPages.push_back(norm(t));
  // Must follow the loop above, as it reads normPages.
  IndexPages(p);
}

// The result points into pdfBlocks and must not outlive it.
PreparedPDF Prepare(const std::vector<parse::Block>& pdfBlocks) {
  PreparedPDF p;
  p.blocks = &pdfBlocks;
  p.normBlocks.reserve(pdfBlocks.size());
  for (const auto& b : pdfBlocks) p.normBlocks.push_back(norm(b.Text));
  PreparePages(p, buildPDFPageIndex(pdfBlocks));
  return p;
}

// A fixed score by byte length in place of the length ratio, which punishes a short heading inside
// a long block: 9 bytes in 36 would score 0.25 by ratio and get 0.72 here.
double ContainmentScore(size_t len) {
  if (len < 8) return 0.58;
  if (len < 16) return 0.72;
  return 0.92;
}

// alignSequential over normalised texts; rawEmpty tells whether the raw text was empty.
SeqMatch Sequential(bool rawEmpty, std::string_view nt, const PreparedPDF& pdf, size_t cursor) {
  SeqMatch out;
  out.NextCursor = cursor;
  const size_t count = pdf.normBlocks.size();
  if (rawEmpty || count == 0) return out;
  // A cursor at or past the end leaves an empty window, and the block goes unmatched with its
  // cursor unchanged.
  const size_t end = std::min(count, cursor + kWindow);
  int64_t best = -1;
  double bestScore = 0;
  for (size_t i = cursor; i < end; ++i) {
    const double s = normTextScore(nt, pdf.normBlocks[i]);
    // Strictly greater: the earliest block wins a tie, and a score of 0 never counts as a match.
    if (s > bestScore) {
      bestScore = s;
      best = static_cast<int64_t>(i);
    }
  }
  if (bestScore < kContainmentBelow && nt.size() >= 4) {
    const double c = ContainmentScore(nt.size());
    if (c > bestScore) {
      // Takes the first block in the window that holds the text, even if the loop above preferred
      // a later one by ratio.
      for (size_t i = cursor; i < end; ++i) {
        if (Contains(pdf.normBlocks[i], nt)) {
          bestScore = c;
          best = static_cast<int64_t>(i);
          break;
        }
      }
    }
  }
  if (best < 0) return out;
  out.Index = best;
  out.Page = (*pdf.blocks)[static_cast<size_t>(best)].Page;
  out.Score = bestScore;
  // A weaker match leaves the cursor where it was, so that a doubtful hit cannot skip PDF blocks
  // the next text may need.
  if (bestScore >= kAdvanceAt && static_cast<size_t>(best) >= cursor) out.NextCursor = static_cast<size_t>(best) + 1;
  return out;
}

PageMatch PageSearch(std::string_view nt, const PreparedPDF& pdf) {
  PageMatch out;
  // Under 4 bytes neither the whole text (6 bytes at least) nor a prefix counts.
  if (nt.size() < kHeadBytes) return out;
  const double len = static_cast<double>(nt.size());
  auto found = pdf.headPages.find(Head(nt));
  if (found == pdf.headPages.end()) return out;
  // Candidate pages come in ascending order, as the search visits them.
  for (const uint32_t i : found->second) {
    const std::string& pt = pdf.normPages[i];
    double score = 0;
    if (nt.size() >= 6 && Contains(pt, nt)) {
      score = nt.size() >= 12 ? 0.98 : 0.75;
    } else {
      for (size_t k : kPagePrefixes) {
        if (k > nt.size()) continue;
        if (Contains(pt, nt.substr(0, k))) {
          // With 24 of 60 bytes found this is 24 / 60 * 0.95 = 0.38.
          score = static_cast<double>(k) / len * 0.95;
          break;
        }
      }
    }
    // On equal scores the lowest page stays.
    if (score > out.Score) {
      out.Score = score;
      out.Page = pdf.pages.Pages[i];
      out.Index = 0;
    }
  }
  return out;
}

}  // namespace

// Line feeds are dropped too, so a match on a page text can run across the border of two blocks.
std::string norm(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) out.push_back(static_cast<char>(c));
      else if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
      ++pos;
      continue;
    }
    const auto d = utf8::DecodeAt(text, pos);
    if (d.valid) {
      // The common CJK block is all letters without case: no library call needed.
      if (d.rune >= 0x4E00 && d.rune <= 0x9FFF) {
        out.append(text.substr(pos, d.width));
      } else if (unicode::IsLetter(d.rune) || unicode::IsNumber(d.rune)) {
        // Encoded anew because the lower-case rune may differ in width.
        utf8::AppendRune(out, unicode::ToLower(d.rune));
      }
    }
    // Invalid bytes add nothing to the output but are still stepped over.
    pos += d.width;
  }
  return out;
}

double normTextScore(std::string_view na, std::string_view nb) {
  // Tested before equality, so that two texts of punctuation alone score 0 and not 1.
  if (na.empty() || nb.empty()) return 0;
  if (na == nb) return 1;
  std::string_view shorter = na;
  std::string_view longer = nb;
  if (nb.size() < na.size()) std::swap(shorter, longer);
  const double ll = static_cast<double>(longer.size());
  if (Contains(longer, shorter)) return static_cast<double>(shorter.size()) / ll;
  // Up to 48 bytes the prefix is the whole shorter text, just found missing.
  const size_t k = std::min(shorter.size(), kMaxPrefix);
  // Reached with an effect only when the shorter text exceeds 48 bytes. With 60 bytes against 80
  // and the first 48 found, the score is 48 / 80 = 0.6.
  if (k < shorter.size() && k >= kMinPrefix && Contains(longer, shorter.substr(0, k)))
    return static_cast<double>(k) / ll;
  return 0;
}

double textScore(std::string_view a, std::string_view b) { return normTextScore(norm(a), norm(b)); }

PageIndex buildPDFPageIndex(const std::vector<parse::Block>& pdfBlocks) {
  std::vector<int64_t> order;
  std::vector<std::pair<int64_t, std::string>> byPage;  // small; kept sorted by page
  for (const auto& b : pdfBlocks) {
    std::string_view t = text::TrimSpace(b.Text);
    // A page whose blocks are all blank gets no entry.
    if (t.empty()) continue;
    auto it = std::lower_bound(byPage.begin(), byPage.end(), b.Page,
                               [](const auto& entry, int64_t page) { return entry.first < page; });
    if (it == byPage.end() || it->first != b.Page) {
      it = byPage.insert(it, {b.Page, std::string(t)});
    } else {
      it->second.push_back('\n');
      // Texts of a page are joined in the order of the blocks, even if other pages come between
      // them.
      it->second.append(t);
    }
  }
  PageIndex out;
  out.Pages.reserve(byPage.size());
  out.Texts.reserve(byPage.size());
  for (auto& [page, joined] : byPage) {
    out.Pages.push_back(page);
    out.Texts.push_back(std::move(joined));
  }
  return out;
}

// Normalises every PDF block on each call but builds no page index, which Sequential does not
// read. BuildSidecar prepares the PDF once instead.
SeqMatch alignSequential(std::string_view text, const std::vector<parse::Block>& pdfBlocks, size_t cursor) {
  PreparedPDF pdf;
  pdf.blocks = &pdfBlocks;
  pdf.normBlocks.reserve(pdfBlocks.size());
  for (const auto& b : pdfBlocks) pdf.normBlocks.push_back(norm(b.Text));
  return Sequential(text.empty(), norm(text), pdf, cursor);
}

PageMatch alignBlockToPages(std::string_view text, const PageIndex& pages) {
  PreparedPDF pdf;
  // The block fields of the struct stay unset; PageSearch reads only the page side.
  PreparePages(pdf, pages);
  return PageSearch(norm(text), pdf);
}

SidecarManifest BuildSidecar(const std::vector<parse::Block>& blocks, const std::vector<parse::Block>& pdfBlocks) {
  const PreparedPDF pdf = Prepare(pdfBlocks);
  SidecarManifest m;
  size_t cursor = 0;
  for (const auto& b : blocks) {
    std::string_view trimmed = text::TrimSpace(b.Text);
    // Only blank blocks are dropped. One of punctuation alone still gets an entry, with page 0, as
    // its normalised text is empty.
    if (trimmed.empty()) continue;
    const std::string nt = norm(trimmed);
    const SeqMatch seq = Sequential(false, nt, pdf, cursor);
    int64_t index = seq.Index;
    int64_t page = seq.Page;
    double score = seq.Score;
    if (seq.Score < kPageSearchBelow) {
      const PageMatch ps = PageSearch(nt, pdf);
      // The page search wins with a higher score, or when the window gave no page at all; on a tie
      // the sequential match keeps its block index.
      if (ps.Score > seq.Score || (seq.Page < 1 && ps.Page >= 1)) {
        index = ps.Index;
        page = ps.Page;
        score = ps.Score;
      }
    }
    // The test for index >= 0 must come before the cast, which would turn -1 into a huge position.
    if (index >= 0 && score >= kAdvanceAt && static_cast<size_t>(index) >= cursor) {
      cursor = static_cast<size_t>(index) + 1;
    } else {
      // Never lets the cursor move back.
      cursor = std::max(cursor, seq.NextCursor);
    }
    SidecarEntry e = EntryFor(b, trimmed);
    e.Page = page;
    e.PDFBlockIdx = index;
    e.Score = score;
    e.LowConf = page < 1 || score < kLowConfidenceBelow;
    m.Entries.push_back(std::move(e));
  }
  Finish(m);
  return m;
}

SidecarManifest BuildSidecarFromBlockPages(const std::vector<parse::Block>& blocks, std::string_view kind) {
  SidecarManifest m;
  m.ConvertedBy = std::string(kind);
  for (const auto& b : blocks) {
    std::string_view trimmed = text::TrimSpace(b.Text);
    if (trimmed.empty()) continue;
    SidecarEntry e = EntryFor(b, trimmed);
    // Raising the page to 1 makes every entry count as mapped, so coverage is 100 unless there are
    // no entries. LowConf stays false.
    e.Page = b.Page < 1 ? 1 : b.Page;
    e.PDFBlockIdx = 0;
    e.Score = 1;
    m.MaxPage = std::max(m.MaxPage, e.Page);
    m.Entries.push_back(std::move(e));
  }
  Finish(m);
  return m;
}

Result<SidecarManifest> BuildSidecarFromPDF(const CancelToken& ctx, const std::vector<parse::Block>& blocks,
                                            const std::string& pdfPath) {
  auto parsed = parse::pdf::Parser{ocr::SelectedScanReader()}.Parse(ctx, pdfPath);
  if (!parsed) return Fail(parsed.error());
  // The parsed blocks live until the end of this function, longer than the pointer BuildSidecar
  // keeps to them.
  SidecarManifest m = BuildSidecar(blocks, (*parsed)->Blocks);
  m.SourcePDF = pdfPath;
  m.ConvertedBy = kConvertedByPageIndex;
  return m;
}

// The three passes share out and taken: each walks the entries from the start, skips ids already
// picked and stops at the limit. Their order is the priority, so the last pass only fills the
// places left.
std::vector<SidecarEntry> pickSidecarSamples(const std::vector<SidecarEntry>& entries, size_t limit) {
  std::vector<SidecarEntry> out;
  std::set<std::string> taken;
  auto pass = [&](auto&& wanted) {
    for (const auto& e : entries) {
      if (out.size() >= limit) return;
      if (!wanted(e) || taken.contains(e.BlockID)) continue;
      taken.insert(e.BlockID);
      out.push_back(e);
    }
  };
  pass([](const SidecarEntry& e) { return e.Zone == kZoneBody && !e.LowConf && e.Page >= 2; });
  pass([](const SidecarEntry& e) { return e.LowConf; });
  pass([](const SidecarEntry&) { return true; });
  return out;
}

}  // namespace tendra::preview

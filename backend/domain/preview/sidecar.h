// Page manifests: for every text block of a parsed document, the physical page on
// which it is printed and how sure that is. A DOCX carries no reliable page
// numbers, so its blocks can be aligned to a PDF rendering of the same document:
// both are walked in reading order, and a block that finds no partner nearby is
// searched for over whole pages. Without such a PDF the manifest takes the pages
// the parser put on the blocks.
//
// Texts are compared in a normalised form: every rune that is not a letter or a
// number removed, the rest lower-cased. Lengths and prefixes of that form count
// bytes of UTF-8 (a Chinese character is 3), and a prefix may end inside a rune.
//
// Everything here is a pure function of its arguments and safe on any thread;
// only BuildSidecarFromPDF reads a file (through the PDF parser).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/base/json.h"
#include "backend/base/json_fields.h"
#include "backend/domain/parse/model.h"

namespace tendra::preview {

inline constexpr int64_t kSidecarVersion = 2;
// The source kind BuildSidecarFromPDF writes; the caller usually replaces it.
inline constexpr const char* kConvertedByPageIndex = "office-convert+page-index";
inline constexpr const char* kZoneTable = "table";
inline constexpr const char* kZoneTOC = "toc";
inline constexpr const char* kZoneBody = "body";
inline constexpr size_t kSampleCount = 20;

// One block of the document and the page it was placed on.
struct SidecarEntry {
  std::string BlockID;      // the block's id, or "b%04d" of its index
  int64_t Index = 0;        // the block's index
  std::string Type;         // the block's type as the parser gave it
  std::string Zone;         // "table", "toc" or "body"
  int64_t Page = 0;         // physical page from 1; 0 when none was found
  int64_t PDFBlockIdx = 0;  // matched PDF block (from 0); 0 for a page found by the page search, -1 for none
  double Score = 0;         // confidence of the page, 0 to 1
  std::string TextPreview;  // trimmed text cut to 80 runes, "…" appended when cut
  std::string MatchText;    // the same cut to 64 runes
  bool LowConf = false;     // page below 1 or score below 0.45

  bool operator==(const SidecarEntry&) const = default;
};

struct SidecarManifest {
  int64_t Version = kSidecarVersion;
  std::string SourceDocx;   // file name of the document the blocks came from
  std::string SourcePDF;    // the PDF aligned to, or empty
  std::string ConvertedBy;  // source kind of the pages
  int64_t BlockCount = 0;
  int64_t MappedCount = 0;   // entries with a page of 1 or more
  double CoveragePct = 0;    // MappedCount / BlockCount * 100, not rounded; 0 without entries
  int64_t MaxPage = 0;       // set by the block-page builder only
  std::vector<SidecarEntry> Entries;  // one per non-empty block, in block order
  std::vector<SidecarEntry> Samples;  // up to 20 copies of entries

  bool operator==(const SidecarManifest&) const = default;
};

// Parses the PDF with the PDF parser (its engine switch and its OCR fallback
// apply) and aligns the blocks to its blocks; SourcePDF is the path, ConvertedBy
// kConvertedByPageIndex. The parser's error is returned unchanged.
Result<SidecarManifest> BuildSidecarFromPDF(const CancelToken& ctx, const std::vector<parse::Block>& blocks,
                                            const std::string& pdfPath);

// The alignment of the document blocks to the PDF blocks; source fields and
// MaxPage stay empty. Blocks that match nothing get page 0, PDF index -1, score 0
// and low confidence.
SidecarManifest BuildSidecar(const std::vector<parse::Block>& blocks, const std::vector<parse::Block>& pdfBlocks);

// The blocks' own pages (a page below 1 becomes 1), score 1 each; ConvertedBy is
// kind and MaxPage the largest page.
SidecarManifest BuildSidecarFromBlockPages(const std::vector<parse::Block>& blocks, std::string_view kind);

// ---- JSON form ------------------------------------------------------------------
// Keys in the order of the fields; "zone", "pdfBlockIndex", "lowConfidence" and
// "maxPage" are left out when empty; an empty list is written as null.

using json::ToJson;

TENDRA_JSON_RECORD(SidecarEntry, "sidecar entry",
                   json::Field("blockId", &R::BlockID),
                   json::Field("index", &R::Index),
                   json::Field("type", &R::Type),
                   json::Field("zone", &R::Zone).OmitEmpty(),
                   json::Field("page", &R::Page),
                   json::Field("pdfBlockIndex", &R::PDFBlockIdx).OmitEmpty(),
                   json::Field("score", &R::Score),
                   json::Field("textPreview", &R::TextPreview),
                   json::Field("matchText", &R::MatchText),
                   json::Field("lowConfidence", &R::LowConf).OmitEmpty())

TENDRA_JSON_RECORD(SidecarManifest, "sidecar manifest",
                   json::Field("version", &R::Version),
                   json::Field("sourceDocx", &R::SourceDocx),
                   json::Field("sourcePdf", &R::SourcePDF),
                   json::Field("convertedBy", &R::ConvertedBy),
                   json::Field("blockCount", &R::BlockCount),
                   json::Field("mappedCount", &R::MappedCount),
                   json::Field("coveragePct", &R::CoveragePct),
                   json::Field("maxPage", &R::MaxPage).OmitEmpty(),
                   json::Field("entries", &R::Entries).OrNull(),
                   json::Field("samples", &R::Samples).OrNull())

// A manifest without a version reads as version 0, not a current one. A member
// of the wrong type is an error ("decode sidecar manifest.<key>: ...").
Result<SidecarManifest> SidecarManifestFromJson(const Json& j);

// ---- inner steps, exposed for tests and the benchmark ------------------------------

// Letters and numbers only, lower-cased.
std::string norm(std::string_view text);

// Similarity of two texts' normalised forms, 0 to 1: 1 when equal, the length
// ratio when the shorter is contained in the longer, k / length(longer) when the
// longer contains the first k = min(length(shorter), 48) >= 8 bytes of the shorter.
double textScore(std::string_view a, std::string_view b);
// The same over texts already normalised.
double normTextScore(std::string_view na, std::string_view nb);

// The PDF's pages in ascending order and each page's trimmed, non-empty block
// texts joined by line feeds.
struct PageIndex {
  std::vector<int64_t> Pages;
  std::vector<std::string> Texts;
};
PageIndex buildPDFPageIndex(const std::vector<parse::Block>& pdfBlocks);

struct SeqMatch {
  int64_t Index = -1;  // PDF block, -1 for none
  int64_t Page = 0;
  size_t NextCursor = 0;
  double Score = 0;
};
// The best partner among the 32 PDF blocks from the cursor on.
SeqMatch alignSequential(std::string_view text, const std::vector<parse::Block>& pdfBlocks, size_t cursor);

struct PageMatch {
  int64_t Index = -1;  // 0 when a page was found, -1 otherwise
  int64_t Page = 0;
  double Score = 0;
};
// The page whose text holds the block's text, or the longest of its prefixes of
// 48, 24, 12, 8 and 4 bytes.
PageMatch alignBlockToPages(std::string_view text, const PageIndex& pages);

// Up to limit entries, distinct by block id: first the confident body entries on
// page 2 or later, then the low-confidence ones, then any.
std::vector<SidecarEntry> pickSidecarSamples(const std::vector<SidecarEntry>& entries, size_t limit);

}  // namespace tendra::preview

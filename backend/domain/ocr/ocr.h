// Optical character recognition of scanned PDFs and pictures through the external
// Tesseract program, run as a child process (argv only, never a shell).
//
// SelectedProvider decides from the environment of the moment whether OCR is on
// and which engine runs; the TryOCR* functions turn recognised page texts into a
// ParsedDocument of paragraph blocks without a tree (no structure pass).
//
// Environment (read at the moment of use; values trimmed unless noted):
//   VARNEL_OCR_ENGINE      "off"/"none"/"noop" switch OCR off; "auto"/"tess"/
//                          "tesseract" switch it on (any case)
//   VARNEL_OCR_HOME        a non-empty value (untrimmed test) switches OCR on when
//                          VARNEL_OCR_ENGINE decides nothing; engine <home>/tesseract
//   VARNEL_TESSERACT       a non-empty value (untrimmed test) switches OCR on when
//                          VARNEL_OCR_ENGINE decides nothing
//   VARNEL_TESSERACT_BIN   the engine's path, before every other location
//   VARNEL_TESSDATA_PREFIX the language data folder, before the one beside the engine
//   VARNEL_OCR_LANG        the engine's languages, "chi_sim+eng" when empty
// Without VARNEL_TESSERACT_BIN or VARNEL_OCR_HOME the engine is <program folder>/
// ocr/tesseract when that file exists, else "tesseract" from the absolute entries
// of $PATH.
//
// A language data folder is only used when it (or its "tessdata" subfolder) holds
// *.traineddata files; otherwise the engine keeps its own built-in data folder.
// A used folder is passed as "--tessdata-dir" and as TESSDATA_PREFIX.
//
// Scanned PDFs: the engine cannot read PDF input, so the pages are rendered to
// pictures in a private temporary folder, which is removed before the call
// returns, whatever the outcome; nothing is written beside the user's file.
//
// Thread safety: every function may be called from several threads at once. The
// only shared state is the process-wide availability cache (engine path and data
// folder to a usable flag), which is filled once per key and never emptied.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/domain/parse/model.h"
#include "backend/domain/parse/pdf/pdf_parser.h"
#include "backend/platform/process/process.h"

namespace tendra::ocr {

// The two shared errors, always the same values.
const Error& ErrEngineUnavailable();  // "ocr: 引擎不可用"
const Error& ErrNoText();             // "ocr: 未识别到文本"
bool IsEngineUnavailable(const Error& err);
bool IsNoText(const Error& err);

// The longest the "--version" check may take; an engine that hangs is unusable.
inline constexpr std::chrono::milliseconds kVersionCheckTimeout{10'000};
// Scanned PDFs: pages beyond this are refused ("[ERR_TOO_LARGE] ..."), pages are
// rendered at kRenderDpi (or their scan's own resolution, scanRenderDpi; lowered
// for pages whose picture would pass kMaxPagePixels), and one engine run reads at
// most kPagesPerRun pages.
inline constexpr int64_t kMaxPdfPages = 1000;
inline constexpr double kRenderDpi = 300;
inline constexpr uint64_t kMaxPagePixels = 40'000'000;
inline constexpr int64_t kPagesPerRun = 8;
// A page that is one scanned picture is rendered at the picture's own resolution,
// kept between kMinScanDpi and kRenderDpi: more pixels than the scan holds cost
// the engine time and gain nothing.
inline constexpr double kMinScanDpi = 150;
// The ParseVersion of recognition results.
inline constexpr int64_t kOCRParseVersion = 2;

struct PageResult {
  int64_t Page = 0;  // from 1
  std::string Text;
  double Confidence = 0;  // 0.6 for recognised pages; read by nothing
};

// An OCR engine.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual bool Available() const = 0;
  virtual std::string Name() const = 0;
  // The recognised, trimmed text of one picture.
  virtual Result<std::string> RecognizeImage(const CancelToken& ctx, const std::string& path) const = 0;
  // The non-blank pages of a PDF, in order.
  virtual Result<std::vector<PageResult>> RecognizePDF(const CancelToken& ctx, const std::string& path) const = 0;
};
using ProviderPtr = std::shared_ptr<const Provider>;

// Never available; both recognitions fail at once with ErrEngineUnavailable.
class NoopProvider final : public Provider {
 public:
  bool Available() const override { return false; }
  std::string Name() const override { return "noop"; }
  Result<std::string> RecognizeImage(const CancelToken& ctx, const std::string& path) const override;
  Result<std::vector<PageResult>> RecognizePDF(const CancelToken& ctx, const std::string& path) const override;
};

// The Tesseract program. Immutable once made.
class TesseractProvider final : public Provider {
 public:
  std::string Binary;       // the engine's path as configured or found
  std::string Lang;         // "chi_sim+eng" by default
  std::string TessdataDir;  // language data folder; may be empty
  bool Bundled = false;     // the engine beside the program was chosen (recorded only)

  // False for a blank Binary, or an absolute one that does not exist (not cached);
  // otherwise the cached result of "Binary --version" ending with status 0 within
  // kVersionCheckTimeout. The cache's lock is not held while the engine runs.
  bool Available() const override;
  std::string Name() const override { return "tesseract"; }
  // Runs: Binary <path> stdout -l <Lang> --psm 6 [--tessdata-dir D]. Errors:
  // ErrEngineUnavailable, "tesseract image: %w" for a failed run, ErrNoText.
  Result<std::string> RecognizeImage(const CancelToken& ctx, const std::string& path) const override;
  // Renders the pages and reads them in small batches of consecutive pages (at
  // most kPagesPerRun) with the picture command above, whose input is then a list
  // of page pictures; its output is split at form feeds, one piece per page.
  // Batches run at once in ocrWorkerCount engine processes, each with
  // OMP_THREAD_LIMIT=1; the pages come back in order with their own numbers.
  // Errors: ErrEngineUnavailable, the open or render error of the PDF
  // ("tesseract: ..."), "tesseract: %w (%s)" with a failed run's error and error
  // output (the first failed batch's, in page order), ErrNoText.
  Result<std::vector<PageResult>> RecognizePDF(const CancelToken& ctx, const std::string& path) const override;

  // The child process: Binary with args, the environment plus TESSDATA_PREFIX=
  // TessdataDir when that folder exists. Output streams are the caller's to set.
  process::Command command(std::vector<std::string> args) const;
  // args followed by "--tessdata-dir" TessdataDir when that folder exists.
  std::vector<std::string> tessArgs(std::vector<std::string> args) const;
  // Binary, NUL, TessdataDir.
  std::string availKey() const;
};

// The resolution to render a page at: its full-page picture's own (imageDpi, from
// PageRenderer::FullPageImageDpi) within kMinScanDpi..kRenderDpi, else kRenderDpi.
double scanRenderDpi(std::optional<double> imageDpi);
// Engine processes for a scan of this many batches: one per core, at most one per batch.
int64_t ocrWorkerCount(int64_t batches);

struct Runtime {
  std::string Binary;
  std::string TessdataDir;
  bool Bundled = false;
};

// The provider to use now (never nullptr): NoopProvider unless the environment
// switches OCR on and the engine found is available.
ProviderPtr SelectedProvider();
TesseractProvider NewTesseractProvider();
// Where the engine and its language data are; all empty when no engine is found.
Runtime ResolveRuntime();

// OCR results of a PDF and of a picture: ParserName "pdf-ocr-"/"image-ocr-" +
// provider name, ParseVersion 1, paragraph blocks, the raw keys format_source,
// force_ocr, block_source, ocr_engine, block_count and page_count. A nullptr or
// unavailable provider gives ErrEngineUnavailable; recognition errors are
// returned as they are; no block gives ErrNoText.
Result<parse::ParsedDocumentPtr> TryOCRParse(const CancelToken& ctx, const std::string& path, const ProviderPtr& provider);
Result<parse::ParsedDocumentPtr> TryOCRImage(const CancelToken& ctx, const std::string& path, const ProviderPtr& provider);
// The PDF parser's scan reader: TryOCRParse with the provider selected at the
// moment of each read, so the OCR switches keep working while the program runs.
parse::pdf::ScanReaderPtr SelectedScanReader();

// By extension (case ignored): ".pdf" to TryOCRParse; ".png", ".jpg", ".jpeg",
// ".tif", ".tiff", ".bmp", ".webp" to TryOCRImage; any other gives
// "[ERR_UNSUPPORTED_FORMAT] 扫描件仅支持 PDF/图片: <ext>".
Result<parse::ParsedDocumentPtr> TryOCRParseForce(const CancelToken& ctx, const std::string& path,
                                                  const ProviderPtr& provider);

// Paragraph blocks ("b%04d" of a running index across pages) and the plain text
// (paragraphs joined by blank lines) of the pages.
std::pair<std::vector<parse::Block>, std::string> BlocksFromPages(const std::vector<PageResult>& pages);
// A page text's paragraphs: split at blank lines (the engine's text blocks),
// then the lines of each block joined into paragraphs by the rules that join a
// PDF page's text rows (soft wraps joined, headings alone, long paragraphs cut
// at sentence ends), so a scan reads paragraph by paragraph like its text twin.
std::vector<std::string> splitOCRParagraphs(std::string_view text);
// The non-blank pieces of engine output split at form feeds, numbered from
// firstPage in order (blank pieces keep their number), trimmed, confidence 0.6.
std::vector<PageResult> pagesFromFormFeeds(std::string_view output, int64_t firstPage);

}  // namespace tendra::ocr

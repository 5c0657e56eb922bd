/*
 * Finds a Tesseract engine, runs it as a child process on pictures and scanned PDFs, and turns its
 * text into a ParsedDocument of paragraph blocks. SelectedProvider reads the environment and
 * returns a Tesseract provider whose engine passed a version check, or else a no-op one. The
 * TryOCR functions check the provider, let it recognise the file, cut the pages into blocks and
 * label the document with the provider's name. PDF pages are rendered to PNG files and read in
 * batches by several threads, which coordinate through a batch counter and a failure flag.
 * Version-check results are kept for the whole process.
 */
#include "backend/domain/ocr/ocr.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/base/heartbeat.h"
#include "backend/base/paths.h"
#include "backend/base/text.h"
#include "backend/domain/parse/pdf/engines.h"
#include "backend/platform/pdf/render.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::ocr {

namespace {

namespace fs = std::filesystem;

constexpr const char* kEngineFile = "tesseract";
constexpr const char* kDefaultLang = "chi_sim+eng";
// Recognised text is small; an engine writing more than this is broken.
constexpr size_t kMaxEngineOutput = 16u << 20;

std::string Trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }
std::string EnvTrimmed(std::string_view name) { return Trimmed(env::Get(name)); }

// Separators and dot segments normalised, no trailing separator (except "/").
std::string CleanPath(std::string_view p) {
  if (p.empty()) return ".";
  // Works on the text of the path alone, without touching the disk: "a//b/../c/" becomes "a/c/"
  // here and "a/c" after the loop.
  std::string s = fs::path(p).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

// A path given to the engine never starts with "-", where it would be an option.
std::string EngineArgPath(std::string_view p) {
  // Cleaning has to come before the test, because it drops a leading "./": "./-scan.png" turns
  // into "-scan.png" and gets its "./" back below.
  std::string cleaned = CleanPath(p);
  if (cleaned.starts_with("-")) return "./" + cleaned;
  return cleaned;
}

bool fileExists(const std::string& p) {
  // The error_code overloads report a path that cannot be read as missing instead of throwing.
  std::error_code ec;
  return !p.empty() && fs::exists(p, ec) && !fs::is_directory(p, ec);
}

bool dirExists(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

std::string exeDir() { return paths::ProgramDir().string(); }

bool hasTrainedData(const std::string& dir) {
  if (!dirExists(dir)) return false;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  // Stepped with error codes: a folder that fails mid-listing is no data folder,
  // not an exception.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    std::error_code entryEc;
    // A folder that happens to be named like a language file does not count.
    if (it->is_directory(entryEc)) continue;
    if (text::AsciiLower(it->path().filename().string()).ends_with(".traineddata")) return true;
  }
  return false;
}

// A data folder counts only when it holds language files: the folder itself or
// its "tessdata" subfolder. Anything else would point the engine at a folder
// without data and make every language fail to load, where its built-in folder
// would have served.
std::string normalizeTessdataDir(std::string_view dir) {
  std::string d = Trimmed(dir);
  if (d.empty()) return "";
  d = CleanPath(d);
  if (hasTrainedData(d)) return d;
  std::string sub = (fs::path(d) / "tessdata").string();
  if (hasTrainedData(sub)) return sub;
  return "";
}

// VARNEL_TESSDATA_PREFIX decides alone when it is set: if it holds no language files the result is
// "", and the engine's own folder is not tried. An empty result makes the provider pass no data
// folder, so the engine uses its built-in one.
std::string tessdataBeside(const std::string& engine) {
  std::string prefix = EnvTrimmed("VARNEL_TESSDATA_PREFIX");
  if (!prefix.empty()) return normalizeTessdataDir(prefix);
  if (engine.empty()) return "";
  std::string dir = fs::path(engine).parent_path().string();
  // A bare program name has no parent folder, so the current folder is searched for data.
  return normalizeTessdataDir(dir.empty() ? "." : dir);
}

// Does not check that the program exists. ResolveRuntime does so for the bundled folder, and
// otherwise Available() finds out.
Runtime runtimeFromHome(const std::string& home, bool bundled) {
  std::string cleaned = CleanPath(home);
  Runtime rt;
  rt.Binary = (fs::path(cleaned) / kEngineFile).string();
  std::string prefix = EnvTrimmed("VARNEL_TESSDATA_PREFIX");
  rt.TessdataDir = normalizeTessdataDir(prefix.empty() ? cleaned : prefix);
  rt.Bundled = bundled;
  return rt;
}

// "tesseract" in the absolute entries of $PATH only: a relative entry (or an
// empty one, the working folder) could plant a program.
std::string LookPathAbsolute(std::string_view name) {
  const std::string searchPath = env::Get("PATH");
  for (std::string_view dir : text::Split(searchPath, ":")) {
    // For a PATH of "bin::/usr/bin" only "/usr/bin" is searched. The first folder with a match
    // wins.
    if (dir.empty() || dir.front() != '/') continue;
    if (auto found = paths::LookPath((fs::path(dir) / name).string())) return found->string();
  }
  return "";
}

// Results of the version check by availKey(), shared by the providers of the process. Hold mu for
// each access to known.
struct AvailabilityCache {
  std::mutex mu;
  std::map<std::string, bool> known;
};

AvailabilityCache& Cache() {
  // Allocated once and never destroyed, so a thread still running at process exit cannot meet a
  // dead mutex or map.
  static AvailabilityCache* cache = new AvailabilityCache();
  return *cache;
}

std::string EngineFailure(const Error& err, std::string_view output) {
  return "tesseract: " + err.Text() + " (" + Trimmed(output) + ")";
}

parse::ParsedDocumentPtr OcrDocument(std::string_view formatSource, std::string_view parserPrefix,
                                     const std::string& providerName, std::vector<parse::Block> blocks,
                                     std::string plainText, int64_t pageCount) {
  auto doc = std::make_shared<parse::ParsedDocument>();
  doc->ParserName = std::string(parserPrefix) + providerName;
  doc->ParseVersion = kOCRParseVersion;
  doc->PlainText = std::move(plainText);
  doc->RawMetadata = {
      {"format_source", std::string(formatSource)},
      {"force_ocr", "1"},
      {"block_source", "ocr-" + providerName},
      {"ocr_engine", providerName},
      {"block_count", std::to_string(blocks.size())},
      {"page_count", std::to_string(pageCount)},
  };
  // Moved only now, because block_count above is read from blocks.
  doc->Blocks = std::move(blocks);
  return doc;
}

// The part of the path from its last "." after the last separator, lower-cased.
std::string ExtensionOf(std::string_view path) {
  // Both separators are cut off first, so a dot in a folder name is not taken for an extension:
  // "scan.v2/page" gives "", and "a/B.PDF" gives ".pdf".
  size_t sep = path.find_last_of("/\\");
  std::string_view base = sep == std::string_view::npos ? path : path.substr(sep + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return "";
  return unicode::ToLower(base.substr(dot));
}

}  // namespace

// The error is never destroyed, so the returned reference stays valid during process exit.
const Error& ErrEngineUnavailable() {
  static const Error* err = new Error("ocr: 引擎不可用");
  return *err;
}

const Error& ErrNoText() {
  static const Error* err = new Error("ocr: 未识别到文本");
  return *err;
}

// Compares the text of the root error, so an error wrapped with more context on its way up is
// still recognised. The texts of the two sentinel errors must therefore stay different.
bool IsEngineUnavailable(const Error& err) { return err.Root().Text() == ErrEngineUnavailable().Text(); }
bool IsNoText(const Error& err) { return err.Root().Text() == ErrNoText().Text(); }

// ---- NoopProvider -------------------------------------------------------------

Result<std::string> NoopProvider::RecognizeImage(const CancelToken&, const std::string&) const {
  return Fail(ErrEngineUnavailable());
}

Result<std::vector<PageResult>> NoopProvider::RecognizePDF(const CancelToken&, const std::string&) const {
  return Fail(ErrEngineUnavailable());
}

// ---- TesseractProvider ----------------------------------------------------------

std::string TesseractProvider::availKey() const { return Binary + std::string(1, '\0') + TessdataDir; }

// Builds the call shared by the version check and both recognitions. The arguments go to the
// process as a list, with Binary first, so a space in a path needs no quoting.
process::Command TesseractProvider::command(std::vector<std::string> args) const {
  process::Command cmd;
  cmd.argv.reserve(args.size() + 1);
  cmd.argv.push_back(Binary);
  for (auto& a : args) cmd.argv.push_back(std::move(a));
  // Tesseract 4 and later take TESSDATA_PREFIX as the data folder itself.
  if (!TessdataDir.empty() && dirExists(TessdataDir)) cmd.extraEnv.emplace_back("TESSDATA_PREFIX", TessdataDir);
  cmd.maxOutputBytes = kMaxEngineOutput;
  return cmd;
}

// Appends the data folder behind the given arguments, because Tesseract expects the input and the
// output name ahead of its options. Without a usable folder the arguments come back unchanged.
std::vector<std::string> TesseractProvider::tessArgs(std::vector<std::string> args) const {
  if (!TessdataDir.empty() && dirExists(TessdataDir)) {
    args.push_back("--tessdata-dir");
    args.push_back(TessdataDir);
  }
  return args;
}

// Tells whether the engine can be started, by running it once with "--version" and remembering the
// answer, a failure included, until the process ends. It does not show that the data for Lang is
// there.
bool TesseractProvider::Available() const {
  if (text::TrimSpace(Binary).empty()) return false;
  // Answered before the cache is consulted and not stored in it, so an engine that appears at this
  // path later is still found, and one that has been deleted is noticed.
  if (fs::path(Binary).is_absolute() && !fileExists(Binary)) return false;
  const std::string key = availKey();
  AvailabilityCache& cache = Cache();
  {
    std::lock_guard lock(cache.mu);
    if (auto it = cache.known.find(key); it != cache.known.end()) return it->second;
  }
  // Runs without the lock, so a slow engine does not hold up checks of other engines. Two threads
  // may both run the first check for a key; each stores its own result and the later one stays.
  process::Command cmd = command({"--version"});
  cmd.stdoutMode = process::Stream::kDiscard;
  cmd.stderrMode = process::Stream::kDiscard;
  cmd.timeout = kVersionCheckTimeout;
  auto res = process::Run(cmd);
  const bool ok = res && res->Succeeded();
  {
    std::lock_guard lock(cache.mu);
    cache.known[key] = ok;
  }
  return ok;
}

Result<std::string> TesseractProvider::RecognizeImage(const CancelToken& ctx, const std::string& path) const {
  if (!Available()) return Fail(ErrEngineUnavailable());
  // "stdout" as the output name makes Tesseract print the text instead of writing a file, and
  // "--psm 6" has it treat the picture as one uniform block of text.
  process::Command cmd = command(tessArgs({EngineArgPath(path), "stdout", "-l", Lang, "--psm", "6"}));
  cmd.stderrMode = process::Stream::kDiscard;
  auto res = process::Run(cmd, ctx);
  if (!res) return WrapFail("tesseract image", res.error());
  // Run succeeding only means that the process was started and ended; Check looks at how it ended.
  // Both failures get the same prefix.
  if (auto st = res->Check(); !st) return WrapFail("tesseract image", st.error());
  std::string out = Trimmed(res->out);
  if (out.empty()) return Fail(ErrNoText());
  return out;
}

// Picks the resolution for rendering a page. A page without a full-page picture gets kRenderDpi.
// Otherwise the picture's own resolution is used within the two limits, since rendering above it
// adds pixels but no detail. kMinScanDpi must not exceed kRenderDpi, or std::clamp is undefined.
double scanRenderDpi(std::optional<double> imageDpi) {
  if (!imageDpi) return kRenderDpi;
  return std::clamp(*imageDpi, kMinScanDpi, kRenderDpi);
}

int64_t ocrWorkerCount(int64_t batches) {
  // hardware_concurrency may return 0 when the number is unknown, which counts as one core here.
  const int64_t cores = std::max<int64_t>(1, static_cast<int64_t>(std::thread::hardware_concurrency()));
  // With 8 cores, 3 batches give 3 workers and 20 give 8. Zero batches still give 1, so the result
  // can be used as a divisor.
  return std::clamp<int64_t>(batches, 1, cores);
}

namespace {

// One engine run over a few consecutive pages, and what it gave.
struct PageBatch {
  // Page numbers count from 1, and last belongs to the batch.
  int64_t first = 0, last = 0;
  std::vector<PageResult> pages;
  // Set by the worker that took the batch, and read only after the workers have been joined.
  std::optional<Error> err;
};

}  // namespace

// Renders the pages, lets several engine processes read them and returns the pages that hold text,
// in page order. A failed batch fails the whole call, so a caller never gets a document with a gap
// in it. A PDF without pages or without text ends in ErrNoText.
Result<std::vector<PageResult>> TesseractProvider::RecognizePDF(const CancelToken& ctx, const std::string& path) const {
  if (!Available()) return Fail(ErrEngineUnavailable());
  const std::string pdfPath = CleanPath(path);
  auto doc = pdf::PageRenderer::Open(pdfPath, kMaxPdfPages);
  if (!doc) return WrapFail("tesseract", doc.error());

  // Page pictures live only in this folder, which goes with it on every return.
  fileio::TempDir work("tendra-ocr");
  if (!work.Ok()) return Fail("tesseract: cannot create a temporary folder");
  std::error_code ec;
  // The list file names the pictures by full path, so they are found whatever folder the engine
  // runs in. An absolute path also cannot begin with "-".
  const fs::path dir = fs::absolute(work.Path(), ec);
  if (ec) return Fail("tesseract: cannot create a temporary folder");

  // Pages are read by as many engine processes as there are cores, each limited
  // to one thread of its own: the engine's own threads gain far less than
  // separate processes on separate pages. Batches stay small so that the work
  // spreads over every process.
  const int64_t pageCount = doc->PageCount();
  // Division rounded up: 10 pages on 4 cores give (10 + 4 - 1) / 4 = 3 pages per worker.
  // kPagesPerRun then caps that, and the lower bound of 1 keeps the loop below moving when there
  // are no pages.
  const int64_t perWorker = (pageCount + ocrWorkerCount(pageCount) - 1) / ocrWorkerCount(pageCount);
  const int64_t batchSize = std::clamp<int64_t>(perWorker, 1, kPagesPerRun);
  std::vector<PageBatch> batches;
  for (int64_t first = 1; first <= pageCount; first += batchSize) {
    // With a batch size of 3, 10 pages give 1-3, 4-6, 7-9 and 10-10. The vector must not grow once
    // the workers run, because they hold references into it.
    batches.push_back(PageBatch{first, std::min(pageCount, first + batchSize - 1), {}, std::nullopt});
  }
  // Each worker takes the next free index from here, so a batch goes to exactly one thread and its
  // fields need no lock.
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  // Every page rendered and every batch read shows the scan still advances.
  Heartbeat* const progress = CurrentHeartbeat();
  auto advanced = [progress] {
    if (progress) progress->Beat();
  };

  // Renders one batch, has the engine read it and stores the pages in the batch. Cancelling is
  // checked at the start and again through ctx while the engine runs.
  auto runBatch = [&](const pdf::PageRenderer& renderer, PageBatch& batch) -> Status {
    if (auto st = CheckCancelled(ctx); !st) return WrapFail("tesseract", st.error());
    std::string list;
    std::vector<fs::path> pictures;
    auto cleanup = [&] {
      std::error_code rmEc;
      for (const auto& picture : pictures) fs::remove(picture, rmEc);
    };
    for (int64_t page = batch.first; page <= batch.last; ++page) {
      fs::path picture = dir / fmt::format("page-{:04d}.png", page);
      // Noted before rendering, so that cleanup also removes a half-written picture when the
      // rendering fails.
      pictures.push_back(picture);
      if (auto st = renderer.RenderPagePng(page, scanRenderDpi(renderer.FullPageImageDpi(page)), kMaxPagePixels, picture);
          !st) {
        cleanup();
        return WrapFail("tesseract", st.error());
      }
      advanced();
      // Tesseract accepts a text file with one picture path per line as its input and reads the
      // pictures in that order, which is what ties its output to page numbers.
      list += picture.string() + "\n";
    }
    const fs::path listFile = dir / fmt::format("pages-{:04d}.txt", batch.first);
    pictures.push_back(listFile);
    if (auto st = fileio::WriteFileAtomic(listFile, list); !st) {
      cleanup();
      return WrapFail("tesseract", st.error());
    }
    process::Command cmd = command(tessArgs({listFile.string(), "stdout", "-l", Lang, "--psm", "6"}));
    cmd.extraEnv.emplace_back("OMP_THREAD_LIMIT", "1");
    auto res = process::Run(cmd, ctx);
    // The pictures go as soon as the engine is done and before its result is examined, so the
    // folder holds only the batches in progress, not the whole document.
    cleanup();
    if (!res) return Fail(EngineFailure(res.error(), ""));
    // Here stderr is kept, unlike for a single picture, and ends up in the error message.
    if (auto st = res->Check(); !st) return Fail(EngineFailure(st.error(), res->err));
    for (auto& p : pagesFromFormFeeds(res->out, batch.first)) {
      // Pages beyond the batch would carry numbers that belong to the next one. Blank extra pieces
      // do not get this far, because pagesFromFormFeeds drops them.
      if (p.Page > batch.last) {
        return Fail(fmt::format("tesseract: the engine returned more pages than the {} it was given",
                                batch.last - batch.first + 1));
      }
      batch.pages.push_back(std::move(p));
    }
    advanced();
    return Ok();
  };

  // Takes batches until none are left or one has failed. A null argument means that the worker
  // opens its own renderer, and does so only after getting a batch, so a thread that comes too
  // late opens no file.
  auto worker = [&](const pdf::PageRenderer* shared) {
    // A renderer serves one thread at a time: each worker but the first opens its own.
    std::optional<pdf::PageRenderer> own;
    const pdf::PageRenderer* renderer = shared;
    while (!failed.load()) {
      // The counter may run past the end, once for each worker that finds nothing left.
      const size_t i = next.fetch_add(1);
      if (i >= batches.size()) return;
      if (renderer == nullptr) {
        auto opened = pdf::PageRenderer::Open(pdfPath, kMaxPdfPages);
        if (!opened) {
          batches[i].err = Error("tesseract: " + opened.error().Text());
          failed.store(true);
          return;
        }
        own.emplace(std::move(*opened));
        renderer = &*own;
      }
      if (auto st = runBatch(*renderer, batches[i]); !st) {
        batches[i].err = st.error();
        // Stops the other workers from taking new batches; those already being read run to their
        // end.
        failed.store(true);
        return;
      }
    }
  };

  const int64_t workers = ocrWorkerCount(static_cast<int64_t>(batches.size()));
  {
    // The calling thread is itself a worker and uses the renderer opened above, so one thread
    // fewer is started. Leaving this block joins the threads, which must happen before the batches
    // are read below.
    std::vector<std::jthread> threads;
    for (int64_t w = 1; w < workers; ++w) threads.emplace_back(worker, nullptr);
    worker(&*doc);
  }

  std::vector<PageResult> pages;
  for (auto& batch : batches) {
    // Goes by page order, not by time: when several batches failed, the error of the earliest
    // pages is returned.
    if (batch.err) return Fail(*batch.err);
  }
  for (auto& batch : batches) {
    // Batches were finished in no fixed order, but they lie in page order in the vector, so
    // joining them needs no sorting.
    for (auto& p : batch.pages) pages.push_back(std::move(p));
  }
  if (pages.empty()) return Fail(ErrNoText());
  return pages;
}

// ---- selection and runtime -----------------------------------------------------

ProviderPtr SelectedProvider() {
  static const ProviderPtr noop = std::make_shared<NoopProvider>();
  // The environment is read on each call, so a changed setting counts from the next call on.
  const std::string engine = unicode::ToLower(EnvTrimmed("VARNEL_OCR_ENGINE"));
  // Tested first, so switching off wins even when an engine folder is configured.
  if (engine == "off" || engine == "none" || engine == "noop") return noop;
  const bool on = engine == "auto" || engine == "tess" || engine == "tesseract" ||
                  !env::Get("VARNEL_OCR_HOME").empty() || !env::Get("VARNEL_TESSERACT").empty();
  if (!on) return noop;
  auto tess = std::make_shared<TesseractProvider>(NewTesseractProvider());
  // Callers always get a provider, never null: an engine that cannot run is replaced by the no-op
  // one, which fails with ErrEngineUnavailable.
  if (tess->Available()) return tess;
  return noop;
}

TesseractProvider NewTesseractProvider() {
  Runtime rt = ResolveRuntime();
  TesseractProvider p;
  p.Binary = rt.Binary;
  p.TessdataDir = rt.TessdataDir;
  p.Bundled = rt.Bundled;
  p.Lang = EnvTrimmed("VARNEL_OCR_LANG");
  if (p.Lang.empty()) p.Lang = kDefaultLang;
  return p;
}

// Looks for the engine in a fixed order: the configured program, the configured home folder, the
// "ocr" folder beside this program, then PATH. The two configured places are taken without
// checking them, so a wrong setting makes the provider unavailable instead of quietly starting
// another engine.
Runtime ResolveRuntime() {
  if (std::string bin = EnvTrimmed("VARNEL_TESSERACT_BIN"); !bin.empty()) {
    Runtime rt;
    rt.Binary = CleanPath(bin);
    rt.TessdataDir = tessdataBeside(bin);
    return rt;
  }
  if (std::string home = EnvTrimmed("VARNEL_OCR_HOME"); !home.empty()) return runtimeFromHome(home, false);
  if (std::string dir = exeDir(); !dir.empty()) {
    Runtime rt = runtimeFromHome((fs::path(dir) / "ocr").string(), true);
    // Unlike the configured places this one is only a guess, so a missing file moves the search on
    // to PATH.
    if (fileExists(rt.Binary)) return rt;
  }
  if (std::string found = LookPathAbsolute(kEngineFile); !found.empty()) {
    Runtime rt;
    rt.Binary = found;
    rt.TessdataDir = tessdataBeside(found);
    return rt;
  }
  // No engine found: the blank Binary makes Available() answer false.
  return {};
}

// ---- documents -------------------------------------------------------------------

std::vector<std::string> splitOCRParagraphs(std::string_view textIn) {
  // The engine's blank lines part its text blocks; inside a block its lines are
  // the printed lines of the page, which join as a PDF page's text rows do.
  std::vector<std::string> out;
  for (std::string_view block : text::Split(textIn, "\n\n"))
    for (std::string& p : parse::pdf::splitPageParagraphs(block)) out.push_back(std::move(p));
  return out;
}

// Cuts the engine's output at the form feeds that Tesseract writes after each page. Blank pieces
// are left out but still counted, so the numbers stay right: with firstPage 5, "A\f\fB\f" gives A
// as page 5 and B as page 7.
std::vector<PageResult> pagesFromFormFeeds(std::string_view output, int64_t firstPage) {
  std::vector<PageResult> pages;
  int64_t page = firstPage;
  for (std::string_view piece : text::Split(output, "\f")) {
    std::string trimmed = Trimmed(piece);
    if (!trimmed.empty()) pages.push_back(PageResult{page, std::move(trimmed), 0.6});
    ++page;
  }
  return pages;
}

// Turns pages into paragraph blocks and joins the same texts, in the same order, into the plain
// text with blank lines between them. Blocks are numbered through the whole document: two
// paragraphs on page 1 and one on page 3 get the indexes 0, 1 and 2.
std::pair<std::vector<parse::Block>, std::string> BlocksFromPages(const std::vector<PageResult>& pages) {
  std::vector<parse::Block> blocks;
  std::string plain;
  int64_t index = 0;
  for (const auto& page : pages) {
    std::string pageText = Trimmed(page.Text);
    if (pageText.empty()) continue;
    for (const auto& para : splitOCRParagraphs(pageText)) {
      std::string t = Trimmed(para);
      // Skipped before index moves on, so the numbering has no gaps.
      if (t.empty()) continue;
      parse::Block b;
      b.BlockID = parse::BlockIDFor(index);
      b.Type = parse::kBlockParagraph;
      b.Text = t;
      b.Page = page.Page;
      b.Index = index;
      blocks.push_back(std::move(b));
      if (!plain.empty()) plain += "\n\n";
      plain += t;
      ++index;
    }
  }
  return {std::move(blocks), std::move(plain)};
}

Result<parse::ParsedDocumentPtr> TryOCRParse(const CancelToken& ctx, const std::string& path, const ProviderPtr& provider) {
  if (!provider || !provider->Available()) return Fail(ErrEngineUnavailable());
  auto pages = provider->RecognizePDF(ctx, path);
  // Passed on without added context, so callers can still tell a missing engine or an empty scan
  // from other failures.
  if (!pages) return Fail(pages.error());
  auto [blocks, plain] = BlocksFromPages(*pages);
  // Recognised pages can still yield no paragraph, and a document without blocks is not returned.
  if (blocks.empty()) return Fail(ErrNoText());
  return OcrDocument("pdf", "pdf-ocr-", provider->Name(), std::move(blocks), std::move(plain),
                     static_cast<int64_t>(pages->size()));
}

Result<parse::ParsedDocumentPtr> TryOCRImage(const CancelToken& ctx, const std::string& path, const ProviderPtr& provider) {
  if (!provider || !provider->Available()) return Fail(ErrEngineUnavailable());
  auto textOut = provider->RecognizeImage(ctx, path);
  if (!textOut) return Fail(textOut.error());
  // A picture counts as page 1 of a single page, so it goes through the same splitting as a PDF.
  auto [blocks, plain] = BlocksFromPages({PageResult{1, std::move(*textOut), 0.6}});
  if (blocks.empty()) return Fail(ErrNoText());
  return OcrDocument("image", "image-ocr-", provider->Name(), std::move(blocks), std::move(plain), 1);
}

// Chooses the path by extension alone, without looking at the content. The provider is checked
// first, so without an engine even an unsupported file reports the engine as unavailable.
Result<parse::ParsedDocumentPtr> TryOCRParseForce(const CancelToken& ctx, const std::string& path,
                                                  const ProviderPtr& provider) {
  if (!provider || !provider->Available()) return Fail(ErrEngineUnavailable());
  const std::string ext = ExtensionOf(path);
  if (ext == ".pdf") return TryOCRParse(ctx, path, provider);
  for (const char* image : {".png", ".jpg", ".jpeg", ".tif", ".tiff", ".bmp", ".webp"}) {
    // ext is already lower-cased and has its dot, so "A.TIFF" matches ".tiff".
    if (ext == image) return TryOCRImage(ctx, path, provider);
  }
  return Fail("[ERR_UNSUPPORTED_FORMAT] 扫描件仅支持 PDF/图片: " + ext);
}

namespace {

// Lets the PDF parser read scans through this code. The provider is chosen anew for each scan, so
// a long-lived reader follows changes in the settings.
class SelectedProviderScanReader final : public parse::pdf::ScanReader {
 public:
  Result<parse::ParsedDocumentPtr> ReadScan(const CancelToken& ctx, const std::string& path) const override {
    return TryOCRParse(ctx, path, SelectedProvider());
  }
};

}  // namespace

// Never null, even when OCR is off; in that case ReadScan fails with ErrEngineUnavailable.
parse::pdf::ScanReaderPtr SelectedScanReader() { return std::make_shared<const SelectedProviderScanReader>(); }

}  // namespace tendra::ocr

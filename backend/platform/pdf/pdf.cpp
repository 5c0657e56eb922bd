/*
 * Reads text, layout and page labels from PDF files through poppler, in two ways. Document works
 * on poppler's core classes and returns blocks, lines and words with fonts and positions;
 * TextDocument takes laid-out text and rows from poppler-cpp. Both open through OpenCore, which
 * sets poppler up first, and both give up on a page when the caller cancels or the glyph cap is
 * passed. Since poppler-cpp cannot be bounded, TextDocument keeps a second, core copy of the file
 * and counts a page's glyphs there before asking for its text. Public page numbers start at 1, and
 * positions are measured upwards from the bottom of the page as displayed.
 */
#include "backend/platform/pdf/pdf.h"

#include <Error.h>
#include <GlobalParams.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <Page.h>
#include <TextOutputDev.h>
#include <UTF.h>
#include <XRef.h>
#include <goo/GooString.h>
#include <goo/gmem.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <poppler-rectangle.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "backend/base/utf8.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::pdf {

namespace fs = std::filesystem;

namespace {

// Both handlers drop poppler's messages; callers learn of failures from the returned results
// instead.
void QuietCoreError(ErrorCategory, Goffset, const char*) {}
void QuietCppError(const std::string&, void*) {}

// Bytes as they stand when they are UTF-8, otherwise each byte as the Latin-1
// character of that value, so distinct names stay distinct and the text stays valid.
std::string BytesToUtf8(std::string_view bytes) {
  if (utf8::Valid(bytes)) return std::string(bytes);
  std::string out;
  // A Latin-1 character takes at most two bytes in UTF-8, so this reservation is enough.
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) utf8::AppendRune(out, c);
  return out;
}

// A PDF text string (UTF-16BE after a byte-order mark, else PDFDocEncoding).
std::string TextStringToUtf8(const GooString& s) {
  Unicode* ucs4 = nullptr;
  // The call allocates the array and leaves it to the caller, so it is released with gfree once
  // the characters have been copied.
  int n = TextStringToUCS4(s.toStr(), &ucs4);
  std::string out;
  for (int i = 0; i < n; ++i) utf8::AppendRune(out, static_cast<char32_t>(ucs4[i]));
  gfree(ucs4);
  return out;
}

std::string DescribeOpenError(const PDFDoc& doc) {
  switch (doc.getErrorCode()) {
    case errOpenFile: {
      int e = doc.getFopenErrno();
      // The system's message is added only when poppler kept an error number; 0 would otherwise
      // read as success.
      return std::string("cannot open the file") +
             (e ? ": " + std::error_code(e, std::generic_category()).message() : std::string());
    }
    case errEncrypted:
      return std::string(kEncryptedReason);
    case errBadCatalog:
    case errDamaged:
      return "the file is damaged or not a PDF";
    default:
      return "the file cannot be read as a PDF (error " + std::to_string(doc.getErrorCode()) + ")";
  }
}

// Poppler is set up before a PDFDoc is made, which makes this the common gate for both readers. A
// returned document has opened without error and has at least one page.
Result<std::unique_ptr<PDFDoc>> OpenCore(const fs::path& path) {
  EnsurePopplerReady();
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    // The second lookup just picks the wording, telling a directory or device from a path where
    // nothing exists.
    return Fail("open pdf: " + path.string() + ": " + (fs::exists(path, ec) ? "not a regular file" : "no such file"));
  }
  try {
    auto doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path.string()));
    if (!doc->isOk()) return Fail("open pdf: " + DescribeOpenError(*doc));
    if (doc->getNumPages() <= 0) return Fail("open pdf: the file is damaged: it has no pages");
    return doc;
  } catch (const std::exception& e) {
    return Fail(std::string("open pdf: ") + e.what());
  }
}

// Brings an angle to 0, 90, 180 or 270: -90 becomes 270 and 450 becomes 90. An angle between
// quarter turns is rounded down, so 100 gives 90.
int NormalizeRotation(int r) {
  r %= 360;
  if (r < 0) r += 360;
  return (r / 90) * 90;
}

Box ToBox(const PDFRectangle* r) {
  if (!r) return {};
  // A PDF rectangle may name its two opposite corners in either order; taking the smaller and
  // larger values keeps width and height from going negative.
  return Box{std::min(r->x1, r->x2), std::min(r->y1, r->y2), std::max(r->x1, r->x2), std::max(r->y1, r->y2)};
}

// Takes a page number counted from 1. The page returned belongs to the document, so the caller
// must not delete it or use it after the document is gone.
Result<::Page*> CorePage(PDFDoc& doc, int pageNumber) {
  if (pageNumber < 1 || pageNumber > doc.getNumPages()) {
    return Fail("read page " + std::to_string(pageNumber) + ": no such page (the document has " +
                std::to_string(doc.getNumPages()) + ")");
  }
  ::Page* page = doc.getPage(pageNumber);
  if (!page || !page->isOk()) return Fail("read page " + std::to_string(pageNumber) + ": the page object is damaged");
  return page;
}

PageInfo InfoOf(::Page& page) {
  PageInfo info;
  info.mediaBox = ToBox(page.getMediaBox());
  info.cropBox = ToBox(page.getCropBox());
  info.rotation = NormalizeRotation(page.getRotate());
  return info;
}

// Stops the page's content from being drawn once the cap is passed or the caller
// cancels; poppler asks this between content operators.
struct AbortState {
  // Both pointers are borrowed. The flag lives inside the output device, so device and token must
  // outlive the displayPage call that uses this state.
  const CancelToken* cancel = nullptr;
  const bool* overflow = nullptr;
};

// True tells poppler to stop drawing. displayPage then returns as usual, so callers must look at
// the token and the flag themselves to know that the page is incomplete.
bool AbortCheck(void* data) {
  auto* st = static_cast<AbortState*>(data);
  return (st->cancel && st->cancel->stop_requested()) || (st->overflow && *st->overflow);
}

// A text device that stops collecting glyphs past kMaxPageChars, so a hostile
// content stream (a few kilobytes that inflate to gigabytes of text) cannot fill
// memory.
class BoundedTextOutputDev : public TextOutputDev {
 public:
  // With no file name the device keeps the text in memory, where PageBlocks walks it. Physical
  // layout and raw order are both off.
  BoundedTextOutputDev() : TextOutputDev(nullptr, false, 0, false, false) {}
  void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX, double originY, CharCode c,
                int nBytes, const Unicode* u, int uLen) override {
    // The count is raised before the test, so exactly kMaxPageChars glyphs are kept. Poppler may
    // deliver more before it next asks whether to stop, and those are dropped here.
    if (++chars_ > kMaxPageChars) {
      overflow_ = true;
      return;
    }
    TextOutputDev::drawChar(state, x, y, dx, dy, originX, originY, c, nBytes, u, uLen);
  }
  const bool* OverflowFlag() const { return &overflow_; }
  bool Overflowed() const { return overflow_; }

 private:
  int64_t chars_ = 0;
  bool overflow_ = false;
};

// Counts glyphs without keeping them: the guard run before poppler-cpp reads a
// page, since that library offers no way to bound what it collects.
class CountingOutputDev : public OutputDev {
 public:
  bool upsideDown() override { return true; }
  // Makes poppler report glyphs one at a time through drawChar, where they are counted, instead of
  // handing over whole strings.
  bool useDrawChar() override { return true; }
  // Type 3 glyphs, which are small drawings of their own, are reported as characters without
  // running their drawing procedures.
  bool interpretType3Chars() override { return false; }
  // Lets poppler skip work on content that is not text, which a glyph count does not need.
  bool needNonText() override { return false; }
  bool needCharCount() override { return true; }
  void drawChar(GfxState*, double, double, double, double, double, double, CharCode, int, const Unicode*,
                int) override {
    // The flag stays set once raised; drawing ends when poppler next calls AbortCheck.
    if (++chars_ > kMaxPageChars) overflow_ = true;
  }
  void incCharCount(int) override {}
  const bool* OverflowFlag() const { return &overflow_; }
  bool Overflowed() const { return overflow_; }

 private:
  int64_t chars_ = 0;
  bool overflow_ = false;
};

std::string PageError(int pageNumber, std::string_view what) {
  return "read page " + std::to_string(pageNumber) + ": " + std::string(what);
}

std::string TooMuchText(int pageNumber) {
  return PageError(pageNumber, "the page holds more than " + std::to_string(kMaxPageChars) + " characters");
}

// The text device measures y downwards from the top, while the result gives the lower edge
// measured from the bottom. In a frame 792 high, a word from 100 to 112 gets y = 680 and height
// 12.
Word ConvertWord(const TextWord& w, double frameHeight) {
  Word out;
  for (int i = 0; i < w.getLength(); ++i) utf8::AppendRune(out.text, static_cast<char32_t>(*w.getChar(i)));
  double xMin, yMin, xMax, yMax;
  w.getBBox(&xMin, &yMin, &xMax, &yMax);
  out.x = xMin;
  out.y = frameHeight - yMax;
  out.width = xMax - xMin;
  out.height = yMax - yMin;
  if (w.getLength() > 0) {
    // The first character's font stands for the whole word; SetMainFont looks at the characters
    // one by one.
    const GooString* name = w.getFontName(0);
    if (name) out.fontName = BytesToUtf8(name->toStr());
  }
  out.fontSize = w.getFontSize();
  return out;
}

// Counts of characters per (font, size) of a line, in order of first sight.
struct FontTally {
  std::vector<std::pair<std::pair<const GooString*, double>, int64_t>> counts;
  void Add(const GooString* font, double size) {
    for (auto& [key, n] : counts) {
      // Fonts match by name as well as by pointer, because two objects can hold the same name. A
      // missing name matches only another missing one.
      if (key.second == size && (key.first == font || (key.first && font && key.first->cmp(font) == 0))) {
        ++n;
        return;
      }
    }
    counts.push_back({{font, size}, 1});
  }
};

// Picks the font and size that cover the most characters. If the line has Han characters, just
// those are counted, so two Han characters in one font outweigh ten digits in another. A line
// without characters leaves the fields as they were.
void SetMainFont(const TextLine& line, Line& out) {
  FontTally han, all;
  for (const TextWord* w = line.getWords(); w; w = w->getNext()) {
    for (int i = 0; i < w->getLength(); ++i) {
      const GooString* font = w->getFontName(i);
      // The font is asked for per character, but the size is the word's, since a word has a single
      // size here.
      all.Add(font, w->getFontSize());
      if (unicode::IsHan(static_cast<char32_t>(*w->getChar(i)))) han.Add(font, w->getFontSize());
    }
  }
  const FontTally& use = han.counts.empty() ? all : han;
  if (use.counts.empty()) return;
  const auto* best = &use.counts.front();
  for (const auto& c : use.counts) {
    // The strict comparison lets the pair seen first win a tie.
    if (c.second > best->second) best = &c;
  }
  if (best->first.first) out.mainFontName = BytesToUtf8(best->first.first->toStr());
  out.mainFontSize = best->first.second;
}

Line ConvertLine(const TextLine& line, double frameHeight) {
  Line out;
  // Sets the main font by majority; fontName and fontSize below come from the first word and can
  // differ from it.
  SetMainFont(line, out);
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  bool first = true;
  for (const TextWord* w = line.getWords(); w; w = w->getNext()) {
    Word word = ConvertWord(*w, frameHeight);
    out.text += word.text;
    // The last word gets no space after it, so the line's text does not end in one added here.
    if (w->getSpaceAfter() && w->getNext()) out.text += ' ';
    double wx0, wy0, wx1, wy1;
    w->getBBox(&wx0, &wy0, &wx1, &wy1);
    // The first word sets the box. Merging it with the zeros above would stretch the box to the
    // page's corner.
    if (first) {
      xMin = wx0, yMin = wy0, xMax = wx1, yMax = wy1;
      out.fontName = word.fontName;
      out.fontSize = word.fontSize;
      first = false;
    } else {
      xMin = std::min(xMin, wx0), yMin = std::min(yMin, wy0);
      xMax = std::max(xMax, wx1), yMax = std::max(yMax, wy1);
    }
    out.words.push_back(std::move(word));
  }
  out.x = xMin;
  out.y = frameHeight - yMax;
  out.width = xMax - xMin;
  out.height = yMax - yMin;
  return out;
}

// One entry of the /PageLabels number tree: from page index startIndex on, pages
// are labelled prefix + the number firstNumber + (index - startIndex) in style.
struct LabelRange {
  int startIndex = 0;
  char style = 0;  // 'D', 'R', 'r', 'A', 'a', or 0 for prefix only
  std::string prefix;
  int64_t firstNumber = 1;
};

// Bounds on a hostile tree: nesting, entries, and label lengths.
constexpr int kMaxLabelTreeDepth = 32;
constexpr size_t kMaxLabelRanges = 100'000;
// Roman numerals go up to 3999, since 4000 would need four m in a row; larger numbers are written
// in decimal.
constexpr int64_t kMaxRomanLabel = 3999;
// A letter label repeats its letter once more for every 26 numbers, so 2600 is already 100 letters
// long. Larger numbers are written in decimal.
constexpr int64_t kMaxLetterLabel = 26 * 100;

// The tree is evaluated here rather than through poppler's page-label support,
// which counts the first range as starting at page index 0 whatever its key, and
// spells out letter labels of any length.
void CollectLabelRanges(const Object& node, int depth, std::set<Ref>& seen, std::vector<LabelRange>& out) {
  // A node that is too deep or of the wrong type adds nothing and raises no error; ranges found
  // elsewhere in the tree are kept.
  if (depth > kMaxLabelTreeDepth || !node.isDict()) return;
  Object nums = node.dictLookup("Nums");
  if (nums.isArray()) {
    int count = nums.arrayGetLength();
    // Nums alternates keys and values, so the loop goes by pairs and ignores a key left over at
    // the end.
    for (int i = 0; i + 1 < count && out.size() < kMaxLabelRanges; i += 2) {
      Object key = nums.arrayGet(i);
      Object value = nums.arrayGet(i + 1);
      // A malformed pair is skipped without giving up the pairs after it.
      if (!key.isInt() || key.getInt() < 0 || !value.isDict()) continue;
      LabelRange r;
      r.startIndex = key.getInt();
      Object style = value.dictLookup("S");
      if (style.isName()) {
        std::string_view name = style.getName();
        // An unknown style leaves 0, so the label consists of the prefix alone.
        if (name == "D" || name == "R" || name == "r" || name == "A" || name == "a") r.style = name[0];
      }
      Object prefix = value.dictLookup("P");
      if (prefix.isString()) r.prefix = TextStringToUtf8(*prefix.getString());
      Object start = value.dictLookup("St");
      // Numbers start at 1 or above; otherwise the default 1 stays. FormatLabel depends on this,
      // because its letter formula works from v - 1.
      if (start.isInt() && start.getInt() >= 1) r.firstNumber = start.getInt();
      out.push_back(std::move(r));
    }
  }
  Object kids = node.dictLookup("Kids");
  if (!kids.isArray()) return;
  int count = kids.arrayGetLength();
  for (int i = 0; i < count && out.size() < kMaxLabelRanges; ++i) {
    // Looks at the entry without resolving it, so that the reference itself can be remembered. A
    // node referred to twice is visited once, which also ends a loop among the kids.
    const Object& ref = kids.arrayGetNF(i);
    if (ref.isRef() && !seen.insert(ref.getRef()).second) continue;
    Object kid = kids.arrayGet(i);
    CollectLabelRanges(kid, depth + 1, seen, out);
  }
}

// Takes the largest part that still fits and repeats. The table includes the subtractive pairs, so
// 1994 comes out as m, cm, xc, iv without special cases. Zero gives an empty string.
std::string Roman(int64_t v, bool upper) {
  static const std::pair<int, const char*> kParts[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                                                       {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                                                       {5, "v"},    {4, "iv"},   {1, "i"}};
  std::string out;
  for (const auto& [value, letters] : kParts) {
    while (v >= value) {
      out += letters;
      v -= value;
    }
  }
  if (upper) {
    for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string FormatLabel(const LabelRange& r, int pageIndex) {
  // Expects pageIndex to be at or after the range's start, as PageLabels arranges. A range
  // starting at index 4 with number 1 gives page index 6 the number 3. The 64-bit sum cannot
  // overflow, as both parts come from ints.
  int64_t v = r.firstNumber + (pageIndex - r.startIndex);
  std::string number;
  switch (r.style) {
    case 'D':
      number = std::to_string(v);
      break;
    case 'R':
    case 'r':
      number = v <= kMaxRomanLabel ? Roman(v, r.style == 'R') : std::to_string(v);
      break;
    case 'A':
    case 'a':
      // A to Z, then AA to ZZ, and so on.
      if (v <= kMaxLetterLabel) {
        // Number 28 gives (28 - 1) % 26 = 1, the letter B, and 27 / 26 + 1 = 2 copies of it: BB.
        char letter = static_cast<char>((r.style == 'A' ? 'A' : 'a') + (v - 1) % 26);
        number.assign(static_cast<size_t>((v - 1) / 26 + 1), letter);
      } else {
        number = std::to_string(v);
      }
      break;
    default:
      break;
  }
  return r.prefix + number;
}

}  // namespace

// poppler keeps one process-wide GlobalParams. It is made once and never torn
// down, so no document can outlive it, and poppler-cpp (which counts its users of
// the same object) finds it in place and leaves our quiet error handler alone.
void EnsurePopplerReady() {
  // The first caller does the set-up, and threads arriving meanwhile wait until it is finished.
  static std::once_flag once;
  std::call_once(once, [] {
    // Held through a pointer that is not deleted, so no destructor runs at exit.
    static auto* initer = new GlobalParamsIniter(QuietCoreError);
    (void)initer;
    setErrorCallback(QuietCoreError);
    if (globalParams) globalParams->setErrQuiet(true);
    poppler::set_debug_error_function(QuietCppError, nullptr);
  });
}

// A quarter turn swaps the sides: a 612 by 792 media box turned by 90 is shown 792 wide and 612
// high. The test expects the normalized angle that InfoOf stores.
double PageInfo::FrameWidth() const { return rotation == 90 || rotation == 270 ? mediaBox.Height() : mediaBox.Width(); }
double PageInfo::FrameHeight() const {
  return rotation == 90 || rotation == 270 ? mediaBox.Width() : mediaBox.Height();
}

// ---- primary reader ----

struct Document::Impl {
  std::unique_ptr<PDFDoc> doc;
};

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because deleting the Impl needs its complete type, which is known from this point
// on.
Document::~Document() = default;

Result<std::unique_ptr<Document>> Document::Open(const fs::path& path) {
  auto doc = OpenCore(path);
  if (!doc) return std::unexpected(doc.error());
  auto impl = std::make_unique<Impl>();
  impl->doc = std::move(*doc);
  return std::unique_ptr<Document>(new Document(std::move(impl)));
}

int Document::PageCount() const { return impl_->doc->getNumPages(); }

Result<PageInfo> Document::Page(int pageNumber) const {
  try {
    auto page = CorePage(*impl_->doc, pageNumber);
    if (!page) return std::unexpected(page.error());
    return InfoOf(**page);
  } catch (const std::exception& e) {
    return Fail(PageError(pageNumber, e.what()));
  }
}

Result<std::vector<Block>> Document::PageBlocks(int pageNumber, const CancelToken& cancel) const {
  // Checked before the page is touched, so a call that is already cancelled does no work.
  if (auto st = CheckCancelled(cancel); !st) return std::unexpected(st.error());
  try {
    auto page = CorePage(*impl_->doc, pageNumber);
    if (!page) return std::unexpected(page.error());
    double frameHeight = InfoOf(**page).FrameHeight();

    // Owns the flows, blocks, lines and words walked below, so it must stay alive until they have
    // been copied into the result.
    BoundedTextOutputDev dev;
    if (!dev.isOk()) return Fail(PageError(pageNumber, "cannot set up text extraction"));
    AbortState abort{&cancel, dev.OverflowFlag()};
    // At 72 dots per inch one device unit is one PDF point. The media box is selected, matching
    // frameHeight, which comes from that box too. Extra rotation is 0, as the page's own turn is
    // already applied.
    impl_->doc->displayPage(&dev, pageNumber, 72, 72, 0, true, false, false, AbortCheck, &abort);
    // A stopped drawing leaves partial text in the device, so both reasons for stopping are
    // checked before anything is read from it. Cancellation is reported first when both apply.
    if (auto st = CheckCancelled(cancel); !st) return std::unexpected(st.error());
    if (dev.Overflowed()) return Fail(TooMuchText(pageNumber));

    std::vector<Block> blocks;
    for (const TextFlow* flow = dev.getFlows(); flow; flow = flow->getNext()) {
      for (const TextBlock* blk = flow->getBlocks(); blk; blk = blk->getNext()) {
        Block out;
        for (const TextLine* line = blk->getLines(); line; line = line->getNext()) {
          Line l = ConvertLine(*line, frameHeight);
          // The newline goes before a line, not after it, so the text does not end in one. Testing
          // the lines as well keeps the separator when the first line's text is empty.
          if (!out.text.empty() || !out.lines.empty()) out.text += '\n';
          out.text += l.text;
          // The block takes its font from its first line.
          if (out.lines.empty()) {
            out.fontName = l.fontName;
            out.fontSize = l.fontSize;
          }
          out.lines.push_back(std::move(l));
        }
        double xMin, yMin, xMax, yMax;
        blk->getBBox(&xMin, &yMin, &xMax, &yMax);
        out.x = xMin;
        out.y = frameHeight - yMax;
        out.width = xMax - xMin;
        out.height = yMax - yMin;
        blocks.push_back(std::move(out));
      }
    }
    return blocks;
  } catch (const std::exception& e) {
    return Fail(PageError(pageNumber, e.what()));
  }
}

std::optional<std::vector<std::string>> Document::PageLabels() const {
  try {
    PDFDoc& doc = *impl_->doc;
    Object root = doc.getXRef()->getCatalog();
    // No catalog, no label tree and no usable range all give nullopt, which a caller can tell from
    // a list of empty labels.
    if (!root.isDict()) return std::nullopt;
    Object tree = root.dictLookup("PageLabels");
    if (!tree.isDict()) return std::nullopt;
    std::vector<LabelRange> ranges;
    std::set<Ref> seen;
    CollectLabelRanges(tree, 0, seen, ranges);
    if (ranges.empty()) return std::nullopt;
    // The sweep below needs ascending starts, and the tree's order cannot be relied on. Being
    // stable, the sort keeps tree order for equal starts, so the one found last wins.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const LabelRange& a, const LabelRange& b) { return a.startIndex < b.startIndex; });
    int n = doc.getNumPages();
    std::vector<std::string> labels(static_cast<size_t>(std::max(n, 0)));
    size_t next = 0;
    // Points into ranges, which must not change during the loop. Pages before the first range keep
    // an empty label. With roman labels from index 0 and decimal ones from 4, indexes 0 to 3 get i
    // to iv and index 4 gets 1.
    const LabelRange* current = nullptr;
    for (int i = 0; i < n; ++i) {
      while (next < ranges.size() && ranges[next].startIndex <= i) current = &ranges[next++];
      if (current) labels[static_cast<size_t>(i)] = FormatLabel(*current, i);
    }
    return labels;
  } catch (const std::exception&) {
    // Labels are optional, so a failure here counts as having none.
    return std::nullopt;
  }
}

// ---- secondary reader ----

struct TextDocument::Impl {
  std::unique_ptr<PDFDoc> guard;  // the same file through the core, for the glyph count
  std::unique_ptr<poppler::document> doc;
};

TextDocument::TextDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TextDocument::~TextDocument() = default;

Result<std::unique_ptr<TextDocument>> TextDocument::Open(const fs::path& path) {
  // Opening the core copy first also sets poppler up before poppler-cpp is used, and gives both
  // readers the same messages for a missing, damaged or encrypted file.
  auto guard = OpenCore(path);
  if (!guard) return std::unexpected(guard.error());
  try {
    // The library hands over a plain pointer that the caller owns, or null when loading fails.
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
    if (!doc) return Fail("open pdf: the file cannot be read as a PDF");
    if (doc->is_locked()) return Fail("open pdf: " + std::string(kEncryptedReason));
    auto impl = std::make_unique<Impl>();
    impl->guard = std::move(*guard);
    impl->doc = std::move(doc);
    return std::unique_ptr<TextDocument>(new TextDocument(std::move(impl)));
  } catch (const std::exception& e) {
    return Fail(std::string("open pdf: ") + e.what());
  }
}

int TextDocument::PageCount() const { return impl_->doc->pages(); }

namespace {

// Runs the glyph count over the page before poppler-cpp collects its text.
Status GuardPage(PDFDoc& doc, int pageNumber, const CancelToken& cancel) {
  // Returns success only if the page was drawn to its end without a cancel request and within the
  // cap. PageText and PageRows must call it before they create the poppler-cpp page.
  if (auto st = CheckCancelled(cancel); !st) return st;
  auto page = CorePage(doc, pageNumber);
  if (!page) return std::unexpected(page.error());
  CountingOutputDev counter;
  AbortState abort{&cancel, counter.OverflowFlag()};
  // Selects the crop box, unlike PageBlocks, which draws with the media box.
  doc.displayPage(&counter, pageNumber, 72, 72, 0, false, true, false, AbortCheck, &abort);
  if (auto st = CheckCancelled(cancel); !st) return st;
  if (counter.Overflowed()) return Fail(TooMuchText(pageNumber));
  return Ok();
}

std::string UstringToUtf8(const poppler::ustring& s) {
  poppler::byte_array bytes = s.to_utf8();
  // The byte array has no terminator, so its size is passed along; ToValid then makes sure the
  // result is valid UTF-8.
  return utf8::ToValid(std::string_view(bytes.data(), bytes.size()));
}

}  // namespace

Result<std::string> TextDocument::PageText(int pageNumber, const CancelToken& cancel) const {
  try {
    if (auto st = GuardPage(*impl_->guard, pageNumber, cancel); !st) return std::unexpected(st.error());
    // poppler-cpp counts pages from 0, while this interface counts from 1.
    std::unique_ptr<poppler::page> page(impl_->doc->create_page(pageNumber - 1));
    if (!page) return Fail(PageError(pageNumber, "the page object is damaged"));
    // An empty rectangle asks for the whole page, and physical layout keeps columns apart as they
    // stand on the page.
    std::string text = UstringToUtf8(page->text(poppler::rectf(), poppler::page::physical_layout));
    // The page break poppler writes after the page is not part of its text.
    while (!text.empty() && text.back() == '\f') text.pop_back();
    return text;
  } catch (const std::exception& e) {
    return Fail(PageError(pageNumber, e.what()));
  }
}

Result<std::vector<Row>> TextDocument::PageRows(int pageNumber, const CancelToken& cancel) const {
  try {
    if (auto st = GuardPage(*impl_->guard, pageNumber, cancel); !st) return std::unexpected(st.error());
    std::unique_ptr<poppler::page> page(impl_->doc->create_page(pageNumber - 1));
    if (!page) return Fail(PageError(pageNumber, "the page object is damaged"));
    poppler::rectf crop = page->page_rect(poppler::crop_box);
    auto orient = page->orientation();
    // Landscape and seascape are the quarter turns, where the crop box's width becomes the height:
    // a 612 by 792 box gives 612.
    bool turned = orient == poppler::page::landscape || orient == poppler::page::seascape;
    double frameHeight = turned ? crop.width() : crop.height();

    // The key is the lower edge rounded to a whole point, so bottoms at 699.6 and 700.4 share row
    // 700 while 700.6 falls into row 701.
    std::map<int64_t, std::vector<RowItem>, std::greater<>> byY;  // top row first
    for (const poppler::text_box& box : page->text_list()) {
      std::string text = UstringToUtf8(box.text());
      if (text.empty()) continue;
      poppler::rectf r = box.bbox();
      double bottom = frameHeight - (r.y() + r.height());
      // Boxes without a finite position are left out: rounding has no meaningful result for them,
      // and a NaN x would break the ordering that the sort below needs.
      if (!std::isfinite(bottom) || !std::isfinite(r.x())) continue;
      // The clamp keeps the value within the range that llround can return.
      auto y = static_cast<int64_t>(std::llround(std::clamp(bottom, -1e9, 1e9)));
      // A negative or non-finite width becomes 0, so the text is kept even when its width is
      // unusable.
      byY[y].push_back(RowItem{std::move(text), r.x(), std::isfinite(r.width()) ? std::max(0.0, r.width()) : 0.0});
    }
    std::vector<Row> rows;
    rows.reserve(byY.size());
    for (auto& [y, items] : byY) {
      // Orders a row from left to right; items with the same x keep the order in which poppler
      // listed them.
      std::stable_sort(items.begin(), items.end(), [](const RowItem& a, const RowItem& b) { return a.x < b.x; });
      rows.push_back(Row{y, std::move(items)});
    }
    return rows;
  } catch (const std::exception& e) {
    return Fail(PageError(pageNumber, e.what()));
  }
}

}  // namespace tendra::pdf

/*
 * Builds small PDF files on disk, opens them with both readers and compares what comes back with
 * the numbers and strings the files were built from. A test describes its pages in a Spec or edits
 * the finished bytes, the fixture writes them into its temporary folder, and the path goes to
 * Document::Open or TextDocument::Open. Page reads follow only once the open is asserted, since
 * the result is dereferenced. The last two tests read stored sample documents instead, because
 * embedded subset fonts and lines of mixed fonts come from real exporters.
 */
#include "backend/platform/pdf/pdf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "backend/base/fileio.h"
#include "backend/platform/pdf/testing/minimal_pdf.h"

namespace tendra::pdf {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::Font;
using ::testing::HasSubstr;

// GoogleTest makes a new fixture object for each test, so the folder is created anew each time.
// Within one test a second file of the same name replaces the first, so files that must exist
// together need names of their own.
class PdfTest : public ::testing::Test {
 protected:
  // Uses EXPECT because ASSERT can't return from a function that gives a value. A failed write is
  // therefore recorded and the test goes on with a path that may not open.
  fs::path WriteSpec(const testing::Spec& spec, const std::string& name = "doc.pdf") {
    fs::path p = dir_.Path() / name;
    EXPECT_TRUE(testing::Write(p, spec).has_value());
    return p;
  }
  // Takes the file's content as it is, for input a Spec can't describe, such as cut, patched or
  // foreign bytes.
  fs::path WriteBytes(const std::string& bytes, const std::string& name) {
    fs::path p = dir_.Path() / name;
    EXPECT_TRUE(fileio::WriteFileAtomic(p, bytes).has_value());
    return p;
  }
  fileio::TempDir dir_{"pdf-test"};
};

// Sets the texts alone and leaves the page's other fields at their defaults, so a test that needs
// a box, a rotation or extra content changes the returned page.
testing::Page PageWith(std::vector<testing::Text> texts) {
  testing::Page p;
  p.texts = std::move(texts);
  return p;
}

TEST_F(PdfTest, BlocksCarryTextPositionFontAndSizeInReadingOrder) {
  testing::Spec spec;
  // Each text gives x, baseline y, font size, string and font. The body lines are 14 points apart
  // at size 12, close enough to form one block, while title and footer stand well away.
  spec.pages.push_back(PageWith({
      {72, 760, 18, "Tender Document", Font::kHelveticaBold},
      {72, 700, 12, "First line of the body", Font::kHelvetica},
      {72, 686, 12, "second line of the body", Font::kHelvetica},
      {290, 40, 10, "7", Font::kHelvetica},
  }));
  auto doc = Document::Open(WriteSpec(spec));
  ASSERT_TRUE(doc.has_value()) << doc.error().Text();
  ASSERT_EQ((*doc)->PageCount(), 1);
  auto blocks = (*doc)->PageBlocks(1);
  ASSERT_TRUE(blocks.has_value()) << blocks.error().Text();

  std::vector<std::string> lines;
  // Both pointers lead into the vector held by blocks, which must stay alive and unchanged until
  // the last check on them.
  const Line* title = nullptr;
  const Line* footer = nullptr;
  for (const Block& b : *blocks) {
    ASSERT_FALSE(b.lines.empty());
    EXPECT_EQ(b.fontName, b.lines.front().fontName);
    for (const Line& l : b.lines) {
      lines.push_back(l.text);
      if (l.text == "Tender Document") title = &l;
      if (l.text == "7") footer = &l;
    }
  }
  // Compares the lines across block borders, so reading order is checked apart from how the lines
  // are grouped; the grouping of the two body lines has its own check at the end.
  EXPECT_THAT(lines, ElementsAre("Tender Document", "First line of the body", "second line of the body", "7"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->fontName, "Helvetica-Bold");
  EXPECT_NEAR(title->fontSize, 18, 0.01);
  EXPECT_NEAR(title->x, 72, 0.5);
  // y is the bottom of the line box, measured up from the bottom edge: just
  // below the baseline, by the font's descent.
  EXPECT_LT(title->y, 760);
  // The allowance is 18 * 0.35 = 6.3 points, so the bottom must lie between 753.7 and 760.
  EXPECT_GT(title->y, 760 - 18 * 0.35);
  EXPECT_GT(title->height, 12);
  ASSERT_EQ(title->words.size(), 2u);
  EXPECT_EQ(title->words[1].text, "Document");
  ASSERT_NE(footer, nullptr);
  EXPECT_NEAR(footer->fontSize, 10, 0.01);
  EXPECT_GT(footer->y, 35);
  EXPECT_LT(footer->y, 40);
  // The two body lines form one block, its text joined by a line feed.
  bool joined = false;
  for (const Block& b : *blocks) {
    if (b.text == "First line of the body\nsecond line of the body") joined = true;
  }
  EXPECT_TRUE(joined);
}

// Three pages with different frames in one document, so that a frame height carried over from
// another page would show up as a wrong y.
TEST_F(PdfTest, UnicodeTextAndCoordinatesOnRotatedAndOddBoxes) {
  testing::Spec spec;
  // Set on the page tree, not on a page: pages 1 and 3 have no box of their own and must inherit
  // 612 x 792, while page 2 overrides it.
  spec.treeMediaBox = {0, 0, 612, 792};
  spec.pages.push_back(PageWith({{300, 30, 10.5, "第 5 页", Font::kUnicode}}));
  testing::Page landscape = PageWith({{100, 50, 12, "Wide page", Font::kHelvetica}});
  landscape.mediaBox = {0, 0, 842, 595};
  spec.pages.push_back(landscape);
  testing::Page turned = PageWith({{100, 500, 12, "Turned", Font::kHelvetica}});
  turned.rotate = 90;
  spec.pages.push_back(turned);
  auto doc = Document::Open(WriteSpec(spec));
  ASSERT_TRUE(doc.has_value()) << doc.error().Text();

  auto p1 = (*doc)->PageBlocks(1);
  ASSERT_TRUE(p1.has_value());
  ASSERT_EQ(p1->size(), 1u);
  EXPECT_EQ((*p1)[0].text, "第 5 页");
  EXPECT_EQ((*p1)[0].fontName, "TestUnicode");
  EXPECT_NEAR((*p1)[0].x, 300, 0.5);
  EXPECT_NEAR((*p1)[0].fontSize, 10.5, 0.01);

  auto info1 = (*doc)->Page(1);
  ASSERT_TRUE(info1.has_value());
  EXPECT_DOUBLE_EQ(info1->mediaBox.Width(), 612);
  EXPECT_DOUBLE_EQ(info1->FrameHeight(), 792);
  auto info2 = (*doc)->Page(2);
  ASSERT_TRUE(info2.has_value());
  EXPECT_DOUBLE_EQ(info2->mediaBox.right, 842);
  EXPECT_DOUBLE_EQ(info2->mediaBox.top, 595);
  auto p2 = (*doc)->PageBlocks(2);
  ASSERT_TRUE(p2.has_value());
  ASSERT_EQ(p2->size(), 1u);
  // The text's lower edge is some 547 points below the top of this 595-point page, which gives a y
  // near 48. With the inherited height of 792 it would come out near 245.
  EXPECT_GT((*p2)[0].y, 45);
  EXPECT_LT((*p2)[0].y, 50);

  auto info3 = (*doc)->Page(3);
  ASSERT_TRUE(info3.has_value());
  EXPECT_EQ(info3->rotation, 90);
  // The inherited 612 x 792 box is swapped by the quarter turn, giving a frame 792 wide and 612
  // high.
  EXPECT_DOUBLE_EQ(info3->FrameWidth(), 792);
  EXPECT_DOUBLE_EQ(info3->FrameHeight(), 612);
  auto p3 = (*doc)->PageBlocks(3);
  ASSERT_TRUE(p3.has_value());
  ASSERT_EQ(p3->size(), 1u);
  EXPECT_EQ((*p3)[0].text, "Turned");
  // Turned a quarter clockwise, the file's up points right: the baseline at
  // file y 500 is displayed x 500, the glyphs rising to its right, and the line
  // starts 100 points below the displayed top and runs down.
  EXPECT_NEAR((*p3)[0].x + (*p3)[0].width, 500 + 12 * 0.72, 1.5);
  EXPECT_NEAR((*p3)[0].y + (*p3)[0].height, 612 - 100, 1.5);
  // The box must reach below 487, so it is more than about 25 points tall. A 12-point line laid
  // out across the page would not be, which proves that the text runs down.
  EXPECT_LT((*p3)[0].y, 612 - 100 - 25);

  // The numbers just outside the range 1 to 3 are tried, one through each method.
  EXPECT_THAT((*doc)->Page(4).error().Text(), HasSubstr("no such page"));
  EXPECT_THAT((*doc)->PageBlocks(0).error().Text(), HasSubstr("no such page"));
}

// Each case puts a raw label tree into a file and compares the whole list, so a label too many or
// too few fails as well.
TEST_F(PdfTest, PageLabelsFromTheNumberTree) {
  // pageLabels is PDF source text, and an empty one leaves the document without labels. In want,
  // nullopt means that no labels are defined, which differs from a list holding "" for a page
  // before the first range.
  struct Case {
    std::string name;
    std::string pageLabels;
    int pages;
    std::optional<std::vector<std::string>> want;
    std::vector<std::string> extraObjects = {};  // numbered from 12 with two pages
  };
  // The keys in /Nums count pages from 0: a range at 2 starts with page 3, so four pages read i,
  // ii, 1, 2. Letters repeat after Z, so 26, 27, 28 give Z, AA, BB. By that rule 2000000000 would
  // need nearly 77 million letters, hence the decimal fallback, used for roman 5000 too. In the
  // looping tree node 12 lists itself and node 13, which points back; the walk must end and still
  // use the range in node 12.
  std::vector<Case> cases = {
      {"roman then decimal", "<< /Nums [0 << /S /r >> 2 << /S /D /St 1 >>] >>", 4,
       std::vector<std::string>{"i", "ii", "1", "2"}},
      {"prefix and start", "<< /Nums [0 << /P (A-) /S /D /St 8 >>] >>", 2, std::vector<std::string>{"A-8", "A-9"}},
      {"upper roman and letters", "<< /Nums [0 << /S /R /St 4 >> 2 << /S /a >>] >>", 3,
       std::vector<std::string>{"IV", "V", "a"}},
      {"unicode prefix", "<< /Nums [0 << /P " + testing::Utf16Hex("第") + " /S /D >>] >>", 1,
       std::vector<std::string>{"第1"}},
      {"first range after page one", "<< /Nums [1 << /S /D >>] >>", 2, std::vector<std::string>{"", "1"}},
      {"prefix only", "<< /Nums [0 << /P (Cover) >>] >>", 1, std::vector<std::string>{"Cover"}},
      {"huge start numbers stay short", "<< /Nums [0 << /S /A /St 2000000000 >> 1 << /S /r /St 5000 >>] >>", 2,
       std::vector<std::string>{"2000000000", "5000"}},
      {"letters past Z double", "<< /Nums [0 << /S /A /St 26 >>] >>", 3, std::vector<std::string>{"Z", "AA", "BB"}},
      {"kids that loop",
       "<< /Kids [12 0 R] >>",
       2,
       std::vector<std::string>{"3", "4"},
       {"<< /Kids [12 0 R 13 0 R] /Nums [0 << /S /D /St 3 >>] >>", "<< /Kids [12 0 R] >>"}},
      {"none", "", 2, std::nullopt},
      {"not a dictionary", "[0 1 2]", 2, std::nullopt},
  };
  // The cases share one file name. That works because doc is destroyed at the end of each pass,
  // before the next pass writes the file again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Spec spec;
    spec.pageLabels = c.pageLabels;
    spec.extraObjects = c.extraObjects;
    // The page count also shifts the numbers of the extra objects, so the case that refers to
    // objects 12 and 13 depends on having exactly two pages.
    for (int i = 0; i < c.pages; ++i) spec.pages.push_back(PageWith({{72, 700, 12, "x", Font::kHelvetica}}));
    auto doc = Document::Open(WriteSpec(spec));
    ASSERT_TRUE(doc.has_value()) << doc.error().Text();
    EXPECT_EQ((*doc)->PageLabels(), c.want);
  }
}

TEST_F(PdfTest, SecondaryReaderGivesTextAndIntegerRows) {
  testing::Spec spec;
  // Four items on three baselines: the two at 700 must share a row, and 650.4 gives a position
  // that is not a whole number.
  spec.pages.push_back(PageWith({
      {72, 700, 12, "Left", Font::kHelvetica},
      {300, 700, 12, "Right", Font::kHelvetica},
      {72, 650.4, 12, "Lower", Font::kHelvetica},
      {250, 30, 10, "5/20", Font::kHelvetica},
  }));
  spec.pages.push_back(PageWith({{72, 700, 12, "中文第二页", Font::kUnicode}}));
  auto doc = TextDocument::Open(WriteSpec(spec));
  ASSERT_TRUE(doc.has_value()) << doc.error().Text();
  EXPECT_EQ((*doc)->PageCount(), 2);

  auto text = (*doc)->PageText(1);
  ASSERT_TRUE(text.has_value()) << text.error().Text();
  EXPECT_THAT(*text, HasSubstr("Left"));
  EXPECT_THAT(*text, HasSubstr("Right"));
  EXPECT_THAT(*text, HasSubstr("5/20"));
  // Poppler's text output can end a page with a form feed; the reader's text must hold none.
  EXPECT_EQ(text->find('\f'), std::string::npos);

  auto rows = (*doc)->PageRows(1);
  ASSERT_TRUE(rows.has_value()) << rows.error().Text();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_GT((*rows)[0].y, (*rows)[1].y);
  EXPECT_GT((*rows)[1].y, (*rows)[2].y);
  ASSERT_EQ((*rows)[0].items.size(), 2u);
  EXPECT_EQ((*rows)[0].items[0].text, "Left");
  EXPECT_EQ((*rows)[0].items[1].text, "Right");
  EXPECT_NEAR((*rows)[0].items[1].x, 300, 0.5);
  // A width of 0 would mean unknown. In Helvetica "Left" is about 1.67 em wide, some 20 points at
  // size 12.
  EXPECT_GT((*rows)[0].items[0].width, 15);
  // 700 - 12 * 0.21 is 697.48, so with a tolerance of 1 the whole numbers 697 and 698 pass.
  EXPECT_NEAR(static_cast<double>((*rows)[0].y), 700 - 12 * 0.21, 1.0);
  EXPECT_EQ((*rows)[2].items[0].text, "5/20");
  EXPECT_LE((*rows)[2].y, 30);

  auto cjk = (*doc)->PageText(2);
  ASSERT_TRUE(cjk.has_value());
  EXPECT_THAT(*cjk, HasSubstr("中文第二页"));
  EXPECT_FALSE((*doc)->PageRows(3).has_value());
}

TEST_F(PdfTest, BadFilesGiveClearErrors) {
  testing::Spec good;
  good.pages.push_back(PageWith({{72, 700, 12, "Hello", Font::kHelvetica}}));
  std::string bytes = testing::Build(good);

  // Starts from a readable document, so the encryption is the one reason for the refusal. The 64
  // hex digits of each entry make 32 bytes, the length this revision uses.
  testing::Spec locked = good;
  // A standard security handler whose user password is not empty: the checks
  // against /U fail for the empty password.
  locked.encrypt = "<< /Filter /Standard /V 1 /R 2 /Length 40 /P -4 /O <" + std::string(64, 'A') + "> /U <" +
                   std::string(64, 'B') + "> >>";
  testing::Spec empty;

  // want is a part of the primary reader's error. The secondary reader is held only to the common
  // "open pdf: " prefix.
  struct Case {
    std::string name;
    fs::path path;
    std::string want;
  };
  // The files are written while this list is built, so all of them exist before the first open and
  // each needs its own name. The blank after \x04 ends the escape, which would otherwise take in
  // any hex digits that follow.
  std::vector<Case> cases = {
      {"missing", dir_.Path() / "missing.pdf", "no such file"},
      {"folder", dir_.Path(), "not a regular file"},
      {"empty file", WriteBytes("", "empty.pdf"), "open pdf:"},
      {"not a pdf", WriteBytes("PK\x03\x04 this is a zip, not a pdf", "zip.pdf"), "damaged or not a PDF"},
      {"header only", WriteBytes("%PDF-1.7\n%%EOF\n", "header.pdf"), "open pdf:"},
      {"encrypted", WriteSpec(locked, "locked.pdf"), "encrypted and needs a password"},
      {"no pages", WriteSpec(empty, "nopages.pdf"), "no pages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto primary = Document::Open(c.path);
    ASSERT_FALSE(primary.has_value());
    EXPECT_THAT(primary.error().Text(), HasSubstr(c.want));
    EXPECT_THAT(primary.error().Text(), HasSubstr("open pdf: "));
    auto secondary = TextDocument::Open(c.path);
    ASSERT_FALSE(secondary.has_value());
    EXPECT_THAT(secondary.error().Text(), HasSubstr("open pdf: "));
  }
}

// Damaged and hostile files either read or fail; they never crash, hang or
// grow without bound (the sanitizer build checks the memory side).
TEST_F(PdfTest, DamagedAndHostileFilesAreSafe) {
  testing::Spec good;
  good.pages.push_back(PageWith({{72, 700, 12, "Hello", Font::kHelvetica}}));
  std::string bytes = testing::Build(good);

  // An xref entry is a ten-digit offset, a generation and "n". The loop overwrites the last offset
  // digit, turning 0000000015 into 0000000017, so the table keeps its form and length but points a
  // few bytes off.
  std::string wrongOffsets = bytes;
  for (size_t pos = wrongOffsets.find(" 00000 n"); pos != std::string::npos;
       pos = wrongOffsets.find(" 00000 n", pos + 1)) {
    wrongOffsets[pos - 1] = '7';
  }
  std::string selfKids = testing::Build(good);
  // Makes node 2 its own child. Both strings are 13 characters long, so the xref offsets stay
  // right and the loop is the only damage. If the builder numbered the page differently, find
  // would give npos and replace would throw instead of testing an intact file.
  selfKids.replace(selfKids.find("/Kids [8 0 R]"), 13, "/Kids [2 0 R]");
  testing::Spec nested = good;
  // 100,000 arrays opened and none closed. The reader must get through them without exhausting the
  // stack and still return the page's "Hello".
  nested.pages[0].extraContent = std::string(100000, '[') + " 1 Tj\n";
  testing::Spec flood = good;
  // One string of 200,010 characters, ten above the limit before "Hello" is even counted.
  flood.pages[0].extraContent =
      "BT /F1 1 Tf (" + std::string(static_cast<size_t>(kMaxPageChars) + 10, 'x') + ") Tj ET\n";

  const std::string kTooMuch = "read page 1: the page holds more than";
  const std::string kBroken = "read page 1: the page object is damaged";
  // At most one of the two errors is set: a file that must not open has no page to read.
  struct Case {
    std::string name;
    fs::path path;
    std::string openError;  // empty: opens
    std::string pageError;  // empty: page 1 reads
  };
  // The trailer decides whether a file can be rebuilt: without the xref table but with its trailer
  // it opens, cut before the trailer it does not. find("xref") meets the table first, as startxref
  // comes after it.
  std::vector<Case> cases = {
      {"truncated", WriteBytes(bytes.substr(0, bytes.size() / 2), "half.pdf"), "damaged or not a PDF", ""},
      {"no xref table",
       WriteBytes(bytes.substr(0, bytes.find("xref")) + bytes.substr(bytes.find("trailer")), "noxref.pdf"), "", ""},
      {"no trailer", WriteBytes(bytes.substr(0, bytes.find("xref")), "notrailer.pdf"), "damaged or not a PDF", ""},
      {"wrong xref offsets", WriteBytes(wrongOffsets, "xref.pdf"), "", ""},
      {"garbage after eof", WriteBytes(bytes + std::string(5000, '\x9c'), "tail.pdf"), "", ""},
      {"page tree loop", WriteBytes(selfKids, "loop.pdf"), "", kBroken},
      {"deep nesting", WriteSpec(nested, "nested.pdf"), "", ""},
      {"text flood", WriteSpec(flood, "flood.pdf"), "", kTooMuch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both readers open the same file before anything is checked, since they must agree on whether
    // it opens.
    auto doc = Document::Open(c.path);
    auto text = TextDocument::Open(c.path);
    if (!c.openError.empty()) {
      ASSERT_FALSE(doc.has_value());
      EXPECT_THAT(doc.error().Text(), HasSubstr(c.openError));
      EXPECT_FALSE(text.has_value());
      continue;
    }
    ASSERT_TRUE(doc.has_value()) << doc.error().Text();
    ASSERT_TRUE(text.has_value()) << text.error().Text();
    auto blocks = (*doc)->PageBlocks(1);
    auto rows = (*text)->PageRows(1);
    auto pageText = (*text)->PageText(1);
    if (c.pageError.empty()) {
      ASSERT_TRUE(blocks.has_value()) << blocks.error().Text();
      ASSERT_TRUE(rows.has_value()) << rows.error().Text();
      ASSERT_FALSE(blocks->empty());
      EXPECT_EQ(blocks->front().text, "Hello");
    } else {
      ASSERT_FALSE(blocks.has_value());
      // Blocks and rows must fail for the same stated reason in both readers; for the plain text
      // any failure is enough.
      EXPECT_THAT(blocks.error().Text(), HasSubstr(c.pageError));
      ASSERT_FALSE(rows.has_value());
      EXPECT_THAT(rows.error().Text(), HasSubstr(c.pageError));
      EXPECT_FALSE(pageText.has_value());
    }
    (void)(*doc)->PageLabels();
  }
}

TEST_F(PdfTest, CancelledReadsStop) {
  testing::Spec spec;
  spec.pages.push_back(PageWith({{72, 700, 12, "Hello", Font::kHelvetica}}));
  fs::path p = WriteSpec(spec);
  std::stop_source source;
  // Stopping before the read starts makes the outcome independent of timing. Open takes no token,
  // so it must still succeed.
  source.request_stop();
  auto doc = Document::Open(p);
  ASSERT_TRUE(doc.has_value());
  EXPECT_THAT((*doc)->PageBlocks(1, source.get_token()).error().Text(), HasSubstr("ERR_JOB_CANCELLED"));
  auto text = TextDocument::Open(p);
  ASSERT_TRUE(text.has_value());
  EXPECT_THAT((*text)->PageText(1, source.get_token()).error().Text(), HasSubstr("ERR_JOB_CANCELLED"));
}

// Documents made by an office suite: an embedded, subset CJK font.
TEST_F(PdfTest, ReadsChineseDocumentsWithEmbeddedFonts) {
  fs::path p = fs::path(TEST_DOCUMENTS_DIR) / "pdf-zh-report.pdf";
  auto doc = Document::Open(p);
  ASSERT_TRUE(doc.has_value()) << doc.error().Text();
  ASSERT_GE((*doc)->PageCount(), 3);
  auto blocks = (*doc)->PageBlocks(1);
  ASSERT_TRUE(blocks.has_value()) << blocks.error().Text();
  std::string all;
  // Stays empty when no line holds the searched word, and the size check then ends the test before
  // font[6] is read.
  std::string font;
  for (const Block& b : *blocks) {
    all += b.text + "\n";
    for (const Line& l : b.lines) {
      if (l.text.find("投标") != std::string::npos) font = l.fontName;
    }
  }
  EXPECT_THAT(all, HasSubstr("投标文件"));
  // A subset prefix of six capitals and "+".
  ASSERT_GT(font.size(), 7u) << font;
  // In "ABCDEF+SimHei" the plus sign has index 6. The size check above asks for at least 8
  // characters, so some name must follow it.
  EXPECT_EQ(font[6], '+') << font;

  auto text = TextDocument::Open(p);
  ASSERT_TRUE(text.has_value());
  auto pageText = (*text)->PageText(1);
  ASSERT_TRUE(pageText.has_value());
  EXPECT_THAT(*pageText, HasSubstr("投标文件"));
}

// A LibreOffice export sets the Latin letters and digits of a Chinese line in a
// font of their own: a line's main font is that of its Chinese characters
// wherever it starts.
TEST_F(PdfTest, LinesOfMixedFontsHaveOneMainFont) {
  auto doc = Document::Open(fs::path(TEST_DOCUMENTS_DIR) / "pdf_para_indented.pdf");
  ASSERT_TRUE(doc.has_value()) << doc.error().Text();
  // The lines are copied out because each page's blocks end with their pass of the loop. The list
  // no longer changes after that, so pointers into it stay valid.
  std::vector<Line> lines;
  for (int p = 1; p <= (*doc)->PageCount(); ++p) {
    auto blocks = (*doc)->PageBlocks(p);
    ASSERT_TRUE(blocks.has_value()) << blocks.error().Text();
    for (const Block& b : *blocks) lines.insert(lines.end(), b.lines.begin(), b.lines.end());
  }
  // Gives the first line in document order that starts with the text, or nullptr; the assertion
  // below must come before either pointer is used.
  auto find = [&](std::string_view start) -> const Line* {
    for (const Line& l : lines) {
      if (l.text.starts_with(start)) return &l;
    }
    return nullptr;
  };
  const Line* latinFirst = find("17:00");
  const Line* chinese = find("系统上线前");
  ASSERT_TRUE(latinFirst && chinese);
  // This line starts with "17:00", so its first word brings the Latin font, while the count over
  // its Chinese characters must still pick the CJK font.
  EXPECT_THAT(latinFirst->fontName, HasSubstr("DejaVu"));
  EXPECT_THAT(latinFirst->mainFontName, HasSubstr("NotoSerifCJK"));
  EXPECT_THAT(chinese->mainFontName, HasSubstr("NotoSerifCJK"));
  EXPECT_DOUBLE_EQ(latinFirst->mainFontSize, 11);

}

}  // namespace
}  // namespace tendra::pdf

/*
 * Tests the ZIP reader on real files in a temporary directory. Test archives come from WriteZip;
 * the damage tests then cut or alter the bytes of a finished archive and write them back. The
 * cases cover listing and lookup, streamed reading, handle lifetime, the limits, and broken input.
 * Refusals are expected at two points: Archive::Open for the count and total limits, OpenEntry or
 * ReadAll for the limits on one entry.
 */
#include "backend/platform/zip/zip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backend/base/fileio.h"
#include "backend/platform/zip/testing/zip_writer.h"

namespace tendra::zip {
namespace {

using fileio::ReadFile;
using fileio::TempDir;
using fileio::WriteFileAtomic;
using testing::Part;
using testing::WriteZip;

class ZipTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) { return (dir_.Path() / name).string(); }
  std::string Write(const std::string& name, const std::vector<Part>& parts) {
    std::string p = PathOf(name);
    auto ok = WriteZip(p, parts);
    // A non-fatal check, since gtest's ASSERT macros need a void function; after a failed write
    // the path is still returned and the test fails further on as well.
    EXPECT_TRUE(ok) << ok.error().Text();
    return p;
  }
  TempDir dir_{"zip-test"};
};

TEST_F(ZipTest, ListsInArchiveOrderAndFindsExactNames) {
  // footer2 precedes footer1 so that sorted output would fail the order check, and the last name
  // differs from the first only in case. The true on footer1 stores it uncompressed.
  std::string p = Write("a.zip", {{"word/document.xml", "<doc/>"},
                                  {"word/footer2.xml", "<ftr/>"},
                                  {"word/footer1.xml", "<f1/>", true},
                                  {"Word/Document.xml", "<upper/>"}});
  auto ar = Archive::Open(p);
  ASSERT_TRUE(ar) << ar.error().Text();
  std::vector<std::string> names;
  for (const auto& e : ar->Entries()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"word/document.xml", "word/footer2.xml", "word/footer1.xml",
                                             "Word/Document.xml"}));
  EXPECT_EQ(ar->ReadAll("word/document.xml").value(), "<doc/>");
  EXPECT_EQ(ar->ReadAll("Word/Document.xml").value(), "<upper/>");
  EXPECT_EQ(ar->ReadAll("word/footer1.xml").value(), "<f1/>");  // stored entry
  EXPECT_EQ(ar->Find("word/DOCUMENT.xml"), nullptr);
  auto missing = ar->ReadAll("word/styles.xml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "missing word/styles.xml");
}

TEST_F(ZipTest, StreamedReadGivesTheWholeEntryInSmallPieces) {
  std::string big;
  // Gives 308,890 bytes, below the 1 MiB ratio floor, so this very repetitive text is not refused
  // for its compression ratio.
  for (int i = 0; i < 20000; ++i) big += "<w:p>" + std::to_string(i) + "</w:p>";
  std::string p = Write("s.zip", {{"word/document.xml", big}});
  auto ar = Archive::Open(p);
  ASSERT_TRUE(ar);
  auto reader = ar->OpenEntry(*ar->Find("word/document.xml"));
  ASSERT_TRUE(reader) << reader.error().Text();
  std::string got;
  // An odd size, so the pieces do not line up with power-of-two buffers; the entry needs at least
  // 398 reads.
  char buf[777];
  for (;;) {
    auto n = reader->Read(buf, sizeof buf);
    ASSERT_TRUE(n) << n.error().Text();
    if (*n == 0) break;
    got.append(buf, *n);
  }
  EXPECT_TRUE(reader->Close());
  EXPECT_EQ(got, big);
}

TEST_F(ZipTest, ReaderOutlivesItsArchiveObject) {
  std::string p = Write("o.zip", {{"x.txt", "hello"}});
  // Optional because EntryReader has no default constructor and must be declared outside the block
  // that destroys the Archive.
  std::optional<EntryReader> reader;
  {
    auto ar = Archive::Open(p);
    ASSERT_TRUE(ar);
    auto r = ar->OpenEntry(ar->Entries().front());
    ASSERT_TRUE(r);
    reader.emplace(std::move(*r));
  }
  char buf[16];
  // The Archive object is gone by now; the read works because the reader's Impl shares ownership
  // of the libzip handle.
  auto n = reader->Read(buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "hello");
}

// Eight MiB of zeros deflates to a few KiB: far beyond any real document part.
TEST_F(ZipTest, RefusesAZipBombBeforeAllocating) {
  std::string p = Write("bomb.zip", {{"word/document.xml", std::string(8u << 20, '\0')}, {"ok.txt", "fine"}});
  auto ar = Archive::Open(p);
  // The open succeeds because Open checks only the count and the declared total, here 8 MiB and 4
  // bytes; the ratio is tested per entry.
  ASSERT_TRUE(ar) << ar.error().Text();
  const Entry* e = ar->Find("word/document.xml");
  ASSERT_NE(e, nullptr);
  // Confirms that the file really exceeds the default ratio of 200, so the refusal below has the
  // intended cause.
  EXPECT_LT(e->compressedSize * 200, e->size);
  auto all = ar->ReadAll(*e);
  ASSERT_FALSE(all);
  EXPECT_NE(all.error().Text().find("compression ratio"), std::string::npos) << all.error().Text();
  // Streaming is refused too, because ReadAll and OpenEntry share the same check.
  EXPECT_FALSE(ar->OpenEntry(*e));
  EXPECT_EQ(ar->ReadAll("ok.txt").value(), "fine");  // other entries stay readable
}

TEST_F(ZipTest, CapsEntryTotalAndCountLimits) {
  // Two entries of 3,000 bytes, 6,000 in total. The entry cap of 2,000 lets the archive open but
  // refuses "a"; the total cap of 5,000 is passed at the second entry, and the count cap of 1 by
  // having two, so both fail the open. Under the defaults both entries are below the ratio floor,
  // so the repeated letters do no harm.
  std::string p = Write("caps.zip", {{"a", std::string(3000, 'a')}, {"b", std::string(3000, 'b')}});
  struct Case {
    const char* what;
    Limits limits;
    bool opens;
    bool readsA;
  };
  Limits entryCap;
  entryCap.maxEntryBytes = 2000;
  Limits totalCap;
  totalCap.maxTotalBytes = 5000;
  Limits countCap;
  countCap.maxEntries = 1;
  for (const Case& c : {Case{"entry", entryCap, true, false}, Case{"total", totalCap, false, false},
                        Case{"count", countCap, false, false}, Case{"default", Limits{}, true, true}}) {
    auto ar = Archive::Open(p, c.limits);
    EXPECT_EQ(ar.has_value(), c.opens) << c.what;
    if (!ar) continue;
    EXPECT_EQ(ar->ReadAll("a").has_value(), c.readsA) << c.what;
  }
}

TEST_F(ZipTest, TruncatedOrForeignFilesGiveErrors) {
  std::string body;
  for (int i = 0; i < 4000; ++i) body += "line " + std::to_string(i * 7919) + "\n";
  std::string p = Write("t.zip", {{"word/document.xml", body}, {"word/styles.xml", body}});
  auto full = ReadFile(p).value();

  // Cut anywhere, the central directory at the end is gone or damaged: the open fails
  // and says so, or a read fails; nothing reads back whole.
  for (size_t keep : {full.size() / 2, full.size() - 10, size_t{30}, size_t{0}}) {
    std::string cut = PathOf("cut.zip");
    ASSERT_TRUE(WriteFileAtomic(cut, std::string_view(full).substr(0, keep)));
    auto ar = Archive::Open(cut);
    if (!ar) {
      // rfind with position 0 matches only at the start, so this checks the message's prefix, path
      // included.
      EXPECT_EQ(ar.error().Text().rfind("open zip " + cut + ": ", 0), 0u) << ar.error().Text();
      continue;
    }
    // An open that succeeds is accepted as long as the two entries do not both read back.
    EXPECT_FALSE(ar->ReadAll("word/document.xml").has_value() && ar->ReadAll("word/styles.xml").has_value())
        << keep;
  }

  std::string notZip = PathOf("plain.docx");
  ASSERT_TRUE(WriteFileAtomic(notZip, "this is not an archive"));
  auto bad = Archive::Open(notZip);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Text().find("open zip"), std::string::npos);
  EXPECT_FALSE(Archive::Open(PathOf("absent.zip")));
}

TEST_F(ZipTest, CorruptedCompressedDataFailsTheRead) {
  std::string body;
  for (int i = 0; i < 3000; ++i) body += std::to_string(i * 31337) + ",";
  std::string p = Write("c.zip", {{"data.txt", body}});
  std::string bytes = ReadFile(p).value();
  // Local header (30 bytes + name) precedes the data; damage the middle of the data.
  size_t dataStart = 30 + std::string("data.txt").size();
  // The data starts at 30 + 8 = 38, so bytes 138 to 177 change. XOR with a nonzero value alters
  // every one of them, and the central directory at the end stays intact.
  for (size_t i = dataStart + 100; i < dataStart + 140; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  ASSERT_TRUE(WriteFileAtomic(p, bytes));
  auto ar = Archive::Open(p);
  // Open reads the directory and not the entry data, so the damage must surface in ReadAll, as a
  // decompression or CRC error.
  ASSERT_TRUE(ar);
  auto data = ar->ReadAll("data.txt");
  EXPECT_FALSE(data) << "corrupt data was read as valid";
}

}  // namespace
}  // namespace tendra::zip

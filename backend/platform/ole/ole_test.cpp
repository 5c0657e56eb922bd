/*
 * Tests the compound file reader against images that BuildCfb makes in memory. One list of sample
 * entries feeds three kinds of check: reading the streams back whole and in parts, damaging a
 * chosen field and looking for a given error text, and cutting the image at many lengths. A
 * further test lists a long run of nested storages. The damage cases pick streams by their
 * position in SampleEntries and by sector position in the recorded chains, so reordering or
 * shrinking that list changes what they hit.
 */
#include "backend/platform/ole/ole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "backend/base/fileio.h"
#include "backend/platform/ole/testing/cfb_writer.h"

namespace tendra::ole {
namespace {

using testing::BuildCfb;
using testing::CfbEntry;
using testing::CfbImage;

// The i / 251 term keeps the text from repeating every 256 bytes: i * 31 gives bytes 0 and 256 the
// same value, but 256 / 251 adds 1 to the second. A reader that returned the wrong sector of a
// stream would therefore return bytes that compare unequal.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
  return s;
}

// Two big streams (one spanning many sectors), two mini streams, an empty stream
// and a storage holding a stream of the same name as a top-level one.
std::vector<CfbEntry> SampleEntries() {
  // Sizes and positions matter to the damage cases. 9000 bytes take 18 regular sectors, so
  // chains[0][10] exists; 700 bytes take 11 mini sectors, so chains[1][3] exists. The parent 3 of
  // the nested WordDocument is the index of ObjectPool in this list.
  return {
      {"WordDocument", Pattern(9000, 1)},
      {"1Table", Pattern(700, 2)},
      {"Empty", ""},
      {"ObjectPool", "", true},
      {"WordDocument", Pattern(130, 3), false, 3},
      {"Data", Pattern(5000, 4)},
  };
}

// Matching on the parent as well as the name is what tells the two WordDocument streams apart. The
// pointer refers into the file's own entry list, so it is valid while that CompoundFile lives.
const Entry* Find(const CompoundFile& f, std::string_view name, int parent = -1) {
  for (const auto& e : f.Entries()) {
    if (e.name == name && e.parent == parent) return &e;
  }
  return nullptr;
}

TEST(CompoundFileTest, ListsEntriesAndReadsStreamsAtOffsets) {
  auto entries = SampleEntries();
  CfbImage img = BuildCfb(entries);
  fileio::TempDir tmp;
  auto path = tmp.Path() / "sample.cfb";
  ASSERT_TRUE(fileio::WriteFileAtomic(path, img.bytes));
  auto fileInput = FileInput::Open(path);
  ASSERT_TRUE(fileInput) << fileInput.error().Text();
  MemoryInput memInput(img.bytes);

  // Both inputs must give the same results. The casts give the two pointers one common type, which
  // the braced list needs.
  for (const RandomAccessInput* input : {static_cast<const RandomAccessInput*>(fileInput->get()),
                                         static_cast<const RandomAccessInput*>(&memInput)}) {
    auto file = CompoundFile::Open(*input);
    ASSERT_TRUE(file) << file.error().Text();
    const auto& list = (*file)->Entries();
    ASSERT_EQ(list.size(), entries.size());
    const Entry* pool = Find(**file, "ObjectPool");
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->type, EntryType::kStorage);
    // Entry::parent is an index into the listing, so the pointer is turned back into one by
    // subtracting the start of the list.
    const Entry* nested = Find(**file, "WordDocument", static_cast<int>(pool - list.data()));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->size, 130u);

    for (const auto& want : entries) {
      if (want.storage) continue;
      // The sample holds a single storage, so a parent that is not the top level can only be
      // ObjectPool. Its index is taken from the listing, not from the sample list.
      int parent = want.parent < 0 ? -1 : static_cast<int>(pool - list.data());
      const Entry* e = Find(**file, want.name, parent);
      ASSERT_NE(e, nullptr) << want.name;
      EXPECT_EQ(e->size, want.data.size());
      auto whole = (*file)->Read(*e, 0, e->size);
      ASSERT_TRUE(whole) << whole.error().Text();
      EXPECT_EQ(*whole, want.data) << want.name;
      // The shortest stream that gets here has 700 bytes, so the furthest fixed read, 513 up to
      // 663, still fits, and the size minus 200 does not wrap around.
      if (want.data.size() > 600) {
        // Reads that start inside a sector and cross sector (or mini sector) ends.
        for (uint64_t off : {uint64_t{1}, uint64_t{63}, uint64_t{511}, uint64_t{513}, uint64_t{want.data.size() - 200}}) {
          auto part = (*file)->Read(*e, off, 150);
          ASSERT_TRUE(part) << part.error().Text();
          EXPECT_EQ(*part, want.data.substr(off, 150)) << want.name << " at " << off;
        }
      }
    }
    const Entry* doc = Find(**file, "WordDocument");
    // Ten bytes remain and eleven are asked for: a range one byte too long must fail instead of
    // coming back short.
    auto past = (*file)->Read(*doc, doc->size - 10, 11);
    ASSERT_FALSE(past);
    EXPECT_NE(past.error().Text().find("past the end"), std::string::npos);
  }
}

// The name becomes part of the gtest test name, so it must be unique and made of letters, digits
// or underscores.
struct DamageCase {
  const char* name;
  std::function<void(CfbImage&)> damage;
  const char* error;  // part of the expected error text
  bool atOpen;        // fails when opening, not only when the stream is read
};

class CompoundFileDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(CompoundFileDamageTest, FailsWithAClearError) {
  const DamageCase& c = GetParam();
  CfbImage img = BuildCfb(SampleEntries());
  c.damage(img);
  MemoryInput input(img.bytes);
  auto file = CompoundFile::Open(input);
  if (c.atOpen) {
    ASSERT_FALSE(file);
    EXPECT_NE(file.error().Text().find(c.error), std::string::npos) << file.error().Text();
    return;
  }
  ASSERT_TRUE(file) << file.error().Text();
  // One damaged stream leaves others readable, so the errors of all streams are gathered, and the
  // case passes when the expected text is among them.
  std::string failures;
  for (const auto& e : (*file)->Entries()) {
    if (e.type != EntryType::kStream) continue;
    auto data = (*file)->Read(e, 0, e.size);
    if (!data) failures += data.error().Text() + "\n";
  }
  EXPECT_NE(failures.find(c.error), std::string::npos) << failures;
}

// Loops are made by pointing a later link at an earlier sector, as from position 10 of the first
// chain back to position 2. In a directory entry, offset 72 is the right sibling and 120 the
// stream size. Entry 1 already links to entry 2, so pointing 2 back at 1 closes a ring. Header
// offset 44 is the number of FAT sectors.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompoundFileDamageTest,
    ::testing::Values(
        DamageCase{"TooShort", [](CfbImage& i) { i.bytes.resize(100); }, "not a compound file", true},
        DamageCase{"ZipSignature", [](CfbImage& i) { i.bytes.replace(0, 4, "PK\x03\x04"); }, "bad signature", true},
        DamageCase{"SectorLoop", [](CfbImage& i) { i.SetFat(i.chains[0][10], i.chains[0][2]); }, "chain loops",
                   false},
        DamageCase{"SelfLoop", [](CfbImage& i) { i.SetFat(i.chains[5][0], i.chains[5][0]); }, "chain loops", false},
        DamageCase{"LinkOutOfRange", [](CfbImage& i) { i.SetFat(i.chains[0][3], 0x00FFFFFF); }, "leaves the file",
                   false},
        DamageCase{"ChainEndsEarly", [](CfbImage& i) { i.SetFat(i.chains[0][4], 0xFFFFFFFE); }, "ends early",
                   false},
        DamageCase{"Truncated", [](CfbImage& i) { i.bytes.resize(i.bytes.size() - 3000); }, "ole: ", false},
        DamageCase{"HugeDeclaredSize",
                   [](CfbImage& i) { i.Put32(i.DirEntryOffset(1) + 120, 0xFFFFFF00u); }, "larger than the file",
                   false},
        DamageCase{"DirectoryLoop", [](CfbImage& i) { i.Put32(i.DirEntryOffset(2) + 72, 1); }, "directory loops",
                   true},
        DamageCase{"DirectoryEntryOutOfRange", [](CfbImage& i) { i.Put32(i.DirEntryOffset(2) + 72, 5000); },
                   "out of range", true},
        DamageCase{"DirectoryChainLoop",
                   [](CfbImage& i) { i.SetFat(i.directorySector, i.directorySector); }, "directory chain loops",
                   true},
        DamageCase{"FatCountBeyondFile", [](CfbImage& i) { i.Put32(44, 0x10000000); }, "FAT is larger", true},
        DamageCase{"MiniChainLoop",
                   [](CfbImage& i) { i.SetMiniFat(i.chains[1][3], i.chains[1][1]); },
                   "chain loops", false}),
    [](const ::testing::TestParamInfo<DamageCase>& p) { return std::string(p.param.name); });

// Storages nested 20,000 deep are listed without recursing once per level.
TEST(CompoundFileTest, ListsADeepDirectory) {
  std::vector<CfbEntry> deep;
  // Storage i lies inside storage i - 1; for the first one that gives -1, the top level.
  for (int i = 0; i < 20'000; ++i) deep.push_back({"s" + std::to_string(i), "", true, i - 1});
  deep.push_back({"leaf", "data", false, 19'999});
  CfbImage img = BuildCfb(deep);
  // BuildCfb answers with empty bytes when the FAT would need more than 109 sectors. Here 20,002
  // directory entries take 5001 sectors, which 40 FAT sectors cover, so the limit is not reached.
  ASSERT_FALSE(img.bytes.empty());
  MemoryInput input(img.bytes);
  auto file = CompoundFile::Open(input);
  ASSERT_TRUE(file) << file.error().Text();
  const auto& list = (*file)->Entries();
  ASSERT_EQ(list.size(), deep.size());
  EXPECT_EQ(list.back().name, "leaf");
  // With one child per storage, the listing has the same order as the list built above, so the
  // leaf's parent keeps its index.
  EXPECT_EQ(list.back().parent, 19'999);
  auto data = (*file)->Read(list.back(), 0, 4);
  ASSERT_TRUE(data) << data.error().Text();
  EXPECT_EQ(*data, "data");
}

// The end of the last byte of a stream kept in regular sectors, or 0 for one in
// the mini stream (whose bytes lie in the root's chain).
uint64_t StreamEnd(const CfbImage& img, size_t entry, uint64_t size) {
  // A result of 0 makes the cut test below false at every length, so mini streams carry no
  // expectation there.
  if (img.inMini[entry]) return 0;
  uint64_t end = 0;
  const auto& chain = img.chains[entry];
  for (size_t j = 0; j < chain.size(); ++j) {
    // The last sector counts only its used part, 296 bytes for the 9000-byte stream, because a cut
    // in the padding after it loses no stream data.
    const uint64_t used = std::min<uint64_t>(512, size - 512 * j);
    end = std::max(end, CfbImage::SectorOffset(chain[j]) + used);
  }
  return end;
}

// A truncated file fails somewhere, but always with an error and never by reading
// past what the input holds (the sanitizer build checks the latter): a cut that
// takes bytes of a stream makes opening the file or reading that stream fail.
TEST(CompoundFileTest, EveryTruncationFailsCleanly) {
  const auto entries = SampleEntries();
  CfbImage img = BuildCfb(entries);
  int cutsInsideStreams = 0;
  // 97 shares no factor with 512, so the cuts fall at shifting places within the sectors and not
  // just on their borders.
  for (size_t cut = 0; cut < img.bytes.size(); cut += 97) {
    MemoryInput input(img.bytes.substr(0, cut));
    auto file = CompoundFile::Open(input);
    if (file) {
      ASSERT_EQ((*file)->Entries().size(), entries.size()) << "cut at " << cut;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].storage) continue;
      // A cut exactly at the stream's end keeps its last byte, hence the strict comparison.
      const bool cutInside = cut < StreamEnd(img, i, entries[i].data.size());
      if (cutInside) ++cutsInsideStreams;
      if (!file) continue;
      // The sample puts the nested stream right after its storage, so listing order and sample
      // order agree; the name check below confirms it.
      const Entry& e = (*file)->Entries()[i];
      ASSERT_EQ(e.name, entries[i].name);
      auto data = (*file)->Read(e, 0, e.size);
      // The check runs one way: a cut outside the stream may still make the read fail, because the
      // FAT, directory or another part can be gone.
      if (cutInside) {
        EXPECT_FALSE(data) << entries[i].name << " read whole although the file is cut at " << cut;
      }
    }
  }
  // Without this the test could pass with no cut having touched a stream.
  EXPECT_GT(cutsInsideStreams, 0);
}

}  // namespace
}  // namespace tendra::ole

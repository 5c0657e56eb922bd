#include "backend/domain/image/picture_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "backend/base/fileio.h"
#include "backend/domain/image/compare.h"
#include "backend/domain/image/testing/media_fixtures.h"
#include "backend/platform/zip/testing/zip_writer.h"

namespace tendra::image {
namespace {

struct Files {
  fileio::TempDir dir;
  std::string pictures, copy, plain, pdf, broken, doc;
  Files() {
    const auto fx = testing::WriteMediaDocx(dir.Path() / "a.docx");
    pictures = fx.path;
    copy = (dir.Path() / "b.docx").string();
    EXPECT_TRUE(zip::testing::MakeDocx(copy, {{"word/document.xml", zip::testing::DocumentXml("<w:p/>")},
                                              {"word/media/copy.png", fx.png}}));
    plain = (dir.Path() / "c.docx").string();
    EXPECT_TRUE(zip::testing::MakeDocx(plain, {{"word/document.xml", zip::testing::DocumentXml("<w:p/>")}}));
    pdf = testing::WriteMediaPdf(dir.Path() / "d.pdf").path;
    broken = (dir.Path() / "e.docx").string();
    EXPECT_TRUE(fileio::WriteFileAtomic(broken, "not a zip"));
    doc = (dir.Path() / "f.doc").string();
  }
  std::vector<std::string> All() const { return {pictures, copy, plain, pdf, broken, doc}; }
};

// Every pair of every kind of file, in both orders, gets from one shared store
// the summary that reading the pair's two files gives.
TEST(PictureStore, SummariesAsReadingEachPair) {
  const Files f;
  PictureStore store;
  const auto all = f.All();
  for (const auto& a : all) {
    for (const auto& b : all) {
      if (a == b) continue;
      EXPECT_EQ(store.PairSummaryJSON(a, b).value(), ComparePairSummaryJSON(a, b).value()) << a << " / " << b;
    }
  }
  EXPECT_EQ(store.FilesRead(), all.size());
}

TEST(PictureStore, EachFileIsReadOnce) {
  const Files f;
  PictureStore store;
  const std::string first = store.PairSummaryJSON(f.pictures, f.copy).value();
  EXPECT_NE(first.find("\"exactCount\":1"), std::string::npos);
  // The file is gone, yet its pictures as read for the first pair serve the
  // later ones.
  std::filesystem::remove(f.pictures);
  EXPECT_EQ(store.PairSummaryJSON(f.pictures, f.copy).value(), first);
  EXPECT_EQ(ComparePairSummaryJSON(f.pictures, f.copy).value(), "");
  EXPECT_EQ(store.Of(f.pictures)->value().size(), 6u);
  EXPECT_EQ(store.FilesRead(), 2u);
  EXPECT_TRUE(store.HoldsPair(f.copy, f.pictures));
  EXPECT_FALSE(store.HoldsPair(f.pictures, f.plain));
  EXPECT_FALSE(store.HoldsPair(f.pictures, ""));

  // A file that cannot be read fails every pair, and its partner is not read.
  PictureStore other;
  EXPECT_EQ(other.PairSummaryJSON(f.broken, f.plain).value(), "");
  EXPECT_EQ(other.FilesRead(), 1u);
  EXPECT_FALSE(*other.Of(f.broken));
}

// Past its bound a store lets go of the list used longest ago, and reads that
// file again when a pair asks for it; within the bound nothing is read twice.
TEST(PictureStore, ABoundedStoreLetsGoOfTheListUsedLongestAgo) {
  const Files f;
  PictureStore store(6);  // the six pictures of one file
  const std::string want = ComparePairSummaryJSON(f.pictures, f.copy).value();
  EXPECT_EQ(store.PairSummaryJSON(f.pictures, f.copy).value(), want);
  EXPECT_EQ(store.FilesRead(), 2u);
  EXPECT_FALSE(store.HoldsPair(f.pictures, f.copy)) << "seven pictures are past the bound";
  EXPECT_EQ(store.Of(f.copy)->value().size(), 1u);
  EXPECT_EQ(store.FilesRead(), 2u) << "the list used last is still held";
  // The file is read again, and the other list goes in its turn.
  EXPECT_EQ(store.PairSummaryJSON(f.copy, f.pictures).value(), ComparePairSummaryJSON(f.copy, f.pictures).value());
  EXPECT_EQ(store.FilesRead(), 3u);
  std::filesystem::remove(f.copy);
  EXPECT_FALSE(store.HoldsPair(f.pictures, f.copy));
  EXPECT_FALSE(*store.Of(f.copy)) << "a file read again is read as it now is";

  PictureStore roomy(7);
  EXPECT_EQ(roomy.PairSummaryJSON(f.pictures, f.plain).value(), ComparePairSummaryJSON(f.pictures, f.plain).value());
  EXPECT_TRUE(roomy.HoldsPair(f.pictures, f.plain));
  EXPECT_EQ(roomy.FilesRead(), 2u);
}

TEST(PictureStore, ConcurrentPairsShareTheLists) {
  const Files f;
  PictureStore store;
  const std::string want = ComparePairSummaryJSON(f.pictures, f.copy).value();
  std::vector<std::thread> threads;
  std::vector<std::string> got(8);
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = store.PairSummaryJSON(f.pictures, f.copy).value(); });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, want);
  EXPECT_EQ(store.Of(f.pictures).get(), store.Of(f.pictures).get());
  EXPECT_EQ(store.FilesRead(), 2u);
}

}  // namespace
}  // namespace tendra::image

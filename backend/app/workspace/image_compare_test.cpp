// The image comparison of a pair over a real store, DOCX bids written here, a
// private derivative folder and the stored column in both of its shapes.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <stdexcept>
#include <thread>

#include "backend/app/workspace/image_compare.h"
#include "backend/app/workspace/image_test_fixture.h"
#include "backend/base/fileio.h"
#include "backend/domain/image/compare.h"

namespace tendra::app {
namespace {

namespace fs = std::filesystem;

// Looks for the keys themselves in the raw JSON, so a thumbnail key written with an empty value
// still counts. Decoding the column first would hide that.
bool HasThumbKey(const Json& column) {
  for (const auto& m : column["matches"])
    for (const char* k : {"thumbA", "thumbB", "thumbRefA", "thumbRefB"})
      if (m.contains(k)) return true;
  return false;
}

// A side has a thumbnail: inline or by reference.
bool Thumbed(const ImageMatchDTO& m, char side) {
  // Anything but 'a' is read as side B.
  return side == 'a' ? !m.ThumbA.empty() || !m.ThumbRefA.empty() : !m.ThumbB.empty() || !m.ThumbRefB.empty();
}

// Finds the first match whose A digest is the given one, nullptr when there is none. The pointer
// goes into c.Matches, so it holds only while that record lives and its list is not changed.
const ImageMatchDTO* MatchWithA(const ImageCompareDTO& c, const std::string& digest) {
  for (const auto& m : c.Matches)
    if (m.SHA256A == digest) return &m;
  return nullptr;
}

// The first summary of the two files with every page and figure number taken
// out, as a pair stored before the files' pictures were located.
std::string SummaryWithoutLocations(const std::string& a, const std::string& b) {
  auto text = image::ComparePairSummaryJSON(a, b);
  EXPECT_TRUE(text);
  Json j = *ParseJson(*text);
  for (auto& m : j["matches"])
    for (const char* k : {"pageA", "pageB", "figureOrdinalA", "figureOrdinalB"}) m.erase(k);
  return j.dump();
}

class ImageCompareTest : public ImageStoreFixture {
 protected:
  // Views the record as handed in and does not fetch it again. After a view has rewritten the
  // column, a test must load the pair anew to see the stored form through this call.
  ImageCompareDTO View(const compare::PairRecord& pair, bool withThumbs, const std::string& a, const std::string& b) {
    return imageCompareForPair(compare_, pair, a, b, withThumbs);
  }
  Json StoredJson(const std::string& pairId) {
    // Parses the column as the store holds it now. Text that does not parse fails the test and
    // yields a null Json instead of dereferencing an empty result.
    auto j = ParseJson(Column(pairId));
    EXPECT_TRUE(j);
    return j ? *j : Json();
  }
};

TEST_F(ImageCompareTest, FirstSummaryViewedWithThumbnailsIsStoredRewrittenWithoutThem) {
  auto summary = image::ComparePairSummaryJSON(pathA_, pathB_);
  ASSERT_TRUE(summary);
  // Stores the summary as the first comparison wrote it, so whatever the column gains below was
  // added by the view.
  const auto pair = StoredPair(pathA_, pathB_, *summary);
  const ImageCompareDTO r = View(pair, true, pathA_, pathB_);

  EXPECT_EQ(r.ExactCount, 2);  // the shared PNG and the EMF blob
  EXPECT_EQ(r.SimilarCount, 1);
  // The checks below look up one match per picture. A wrong count stops the test here, before any
  // pointer is used.
  ASSERT_EQ(r.Matches.size(), 3u);
  const ImageMatchDTO* shared = MatchWithA(r, Sha(pics_.shared));
  const ImageMatchDTO* near = MatchWithA(r, Sha(pics_.nearA));
  const ImageMatchDTO* emf = MatchWithA(r, Sha(pics_.emf));
  ASSERT_TRUE(shared && near && emf);
  // The EMF match is left out of this loop: it carries a hint in place of thumbnails and is
  // checked on its own below.
  for (const ImageMatchDTO* m : {shared, near}) {
    EXPECT_TRUE(Thumbed(*m, 'a') && Thumbed(*m, 'b')) << m->SHA256A;
    EXPECT_EQ(m->FormatA, "png");
    EXPECT_TRUE(m->PreviewHint.empty());
  }
  // Made thumbnails land in the derivative cache and are sent by reference.
  EXPECT_EQ(shared->ThumbRefA, Sha(pics_.shared));
  // The B picture of the similar match has its own digest, so it needs a cache file of its own,
  // apart from the one of side A.
  EXPECT_TRUE(image::HasDerivJPEG(Sha(pics_.nearB), "t"));
  EXPECT_EQ(emf->PreviewHint, image::UnsupportedEmbedHint("emf"));
  EXPECT_FALSE(Thumbed(*emf, 'a') || Thumbed(*emf, 'b'));

  const Json stored = StoredJson(pair.ID);
  EXPECT_FALSE(HasThumbKey(stored));
  // Shows that the view wrote to the column. The key check above would also pass on an untouched
  // summary.
  EXPECT_NE(stored.dump(), *summary);
  auto decoded = decodeStoredImageCompare(stored.dump());
  ASSERT_TRUE(decoded);
  // The stored record must equal the returned one apart from thumbnails, so formats and hints
  // learnt during the view are kept for later ones.
  EXPECT_EQ(*decoded, withoutThumbs(r));

  // Read back without thumbnails: the stored form as it is.
  auto again = compare_->GetPair({}, pair.ID);
  ASSERT_TRUE(again);
  // The record in pair was made before the view. The newly loaded one carries the rewritten
  // column, which must come back unchanged.
  EXPECT_EQ(View(*again, false, pathA_, pathB_), withoutThumbs(r));
}

TEST_F(ImageCompareTest, NothingStoredAndNothingExtractableStoresZeroCounts) {
  const std::string broken = (dir_.Path() / "broken.docx").string();
  // A .docx name with text inside makes extraction fail on side A, so the comparison cannot be
  // rebuilt from the files.
  ASSERT_TRUE(fileio::WriteFileAtomic(broken, "not a zip archive"));
  // Three ways to have nothing usable stored: no text, text that is not JSON, and valid JSON whose
  // matches is a number instead of a list.
  for (const std::string& column : {std::string(), std::string("{not json"), std::string(R"({"matches":7})")}) {
    const auto pair = StoredPair(broken, pathB_, column);
    const ImageCompareDTO r = View(pair, true, broken, pathB_);
    EXPECT_EQ(r, ImageCompareDTO{}) << column;
    // Compares the whole text, so the order of the keys and the absence of locateVersion in a zero
    // record are held too.
    EXPECT_EQ(Column(pair.ID), R"({"exactCount":0,"similarCount":0,"countA":0,"countB":0,"matches":[]})") << column;
  }
  // An undecodable column is rebuilt from the files.
  const auto rebuilt = StoredPair(pathA_, pathB_, "{not json");
  EXPECT_EQ(View(rebuilt, false, pathA_, pathB_).Matches.size(), 3u);
  EXPECT_EQ(StoredJson(rebuilt.ID)["countA"], 3);
}

TEST_F(ImageCompareTest, DocxPairWithoutPagesIsLocatedAtOnceWithoutThumbnails) {
  // The pair starts with its matches intact but no page or figure number on either side, which is
  // what makes the view locate it.
  const auto pair = StoredPair(pathA_, pathB_, SummaryWithoutLocations(pathA_, pathB_));
  const ImageCompareDTO r = View(pair, false, pathA_, pathB_);
  // No wait comes before this check: without thumbnails the view itself does the locating, and the
  // returned record already has the result.
  EXPECT_EQ(r.LocateVersion, kImageLocateVersion);
  const ImageMatchDTO* near = MatchWithA(r, Sha(pics_.nearA));
  ASSERT_TRUE(near);
  // The similar picture is figure 2 on page 2 in A but figure 1 on page 1 in B. The values differ
  // between the sides, so swapped sides would fail.
  EXPECT_EQ(std::make_pair(near->PageA, near->FigureOrdinalA), std::make_pair(int64_t{2}, int64_t{2}));
  EXPECT_EQ(std::make_pair(near->PageB, near->FigureOrdinalB), std::make_pair(int64_t{1}, int64_t{1}));
  EXPECT_FALSE(Thumbed(*near, 'a'));
  const Json stored = StoredJson(pair.ID);
  // The literal pins the number written to the column, while the check above goes by the constant.
  EXPECT_EQ(stored["locateVersion"], 2);
  // Located once: a later view reads the stored form.
  EXPECT_FALSE(imageLocateMissing(pathA_, pathB_, r));
}

TEST_F(ImageCompareTest, DocxPairWithoutPagesIsLocatedInTheBackgroundWithThumbnails) {
  const auto pair = StoredPair(pathA_, pathB_, SummaryWithoutLocations(pathA_, pathB_));
  const ImageCompareDTO r = View(pair, true, pathA_, pathB_);
  const ImageMatchDTO* near = MatchWithA(r, Sha(pics_.nearA));
  ASSERT_TRUE(near);
  EXPECT_TRUE(Thumbed(*near, 'a') && Thumbed(*near, 'b'));
  // The column is read only after the background task has finished. Without the wait the checks
  // below would race with its write.
  WaitImageLocateIdle();
  // The caller's record is not the task's.
  EXPECT_EQ(r.LocateVersion, 0);
  // With thumbnails the view returns before the locating is done, so its record keeps version 0
  // and page 0 although the column ends up with both.
  EXPECT_EQ(near->PageA, 0);
  const Json stored = StoredJson(pair.ID);
  EXPECT_EQ(stored["locateVersion"], 2);
  // The view handed over a record with thumbnails filled, yet the background write must leave them
  // out as the view's own write does.
  EXPECT_FALSE(HasThumbKey(stored));
  // Shows that the loop reached the match. Without the flag, a column lacking this digest would
  // skip each check and still pass.
  bool found = false;
  for (const auto& m : stored["matches"]) {
    if (m["sha256A"] != Sha(pics_.nearA)) continue;
    found = true;
    EXPECT_EQ(m["pageA"], 2);
    EXPECT_EQ(m["figureOrdinalB"], 1);
    EXPECT_EQ(m["formatB"], "png");
  }
  EXPECT_TRUE(found);
}

TEST_F(ImageCompareTest, PdfPairIsNeverLocatedAndFillsThumbnailsByFullExtraction) {
  const std::string a = (dir_.Path() / "a.pdf").string(), b = (dir_.Path() / "b.pdf").string();
  const auto fx = image::testing::WriteMediaPdf(a);
  // Both sides are the same bytes under two names, so each picture of A has an exact partner in B.
  fs::copy_file(a, b);
  auto summary = image::ComparePairSummaryJSON(a, b);
  ASSERT_TRUE(summary);
  const auto pair = StoredPair(a, b, *summary);
  auto decoded = decodeStoredImageCompare(*summary);
  ASSERT_TRUE(decoded && !decoded->Matches.empty());
  // A PDF pair does not count as lacking locations even though its record has no locate version,
  // so no background task is due for it.
  EXPECT_FALSE(imageLocateMissing(a, b, *decoded));

  // Without thumbnails the view has nothing to add to a PDF pair and returns just what the summary
  // decodes to.
  EXPECT_EQ(View(pair, false, a, b), *decoded);
  EXPECT_EQ(Column(pair.ID), *summary);  // nothing learnt, nothing written

  const ImageCompareDTO r = View(pair, true, a, b);
  WaitImageLocateIdle();
  EXPECT_EQ(r.LocateVersion, kImageLocateVersion);  // from the full extraction
  const ImageMatchDTO* dct = MatchWithA(r, Sha(fx.dct));
  ASSERT_TRUE(dct);
  EXPECT_TRUE(Thumbed(*dct, 'a') && Thumbed(*dct, 'b'));
}

TEST_F(ImageCompareTest, ThumbnailsComeFromTheDerivativeCacheFirst) {
  auto summary = image::ComparePairSummaryJSON(pathA_, pathB_);
  ASSERT_TRUE(summary);
  auto c = decodeStoredImageCompare(*summary);
  ASSERT_TRUE(c);
  // Only the shared picture gets a cached thumbnail. The similar pair stays uncached so that the
  // two cases can be told apart below.
  image::WriteDerivJPEG(Sha(pics_.shared), "t", image::ThumbnailJPEG(pics_.shared).value());
  // Without the files only the cached thumbnail can be had.
  const std::string goneA = (dir_.Path() / "gone-a.docx").string(), goneB = (dir_.Path() / "gone-b.docx").string();
  // Neither path exists, so a thumbnail found after this call can only have come from the cache.
  fillCachedImageThumbs(goneA, goneB, *c);
  const ImageMatchDTO* shared = MatchWithA(*c, Sha(pics_.shared));
  const ImageMatchDTO* near = MatchWithA(*c, Sha(pics_.nearA));
  ASSERT_TRUE(shared && near);
  // An exact match has the same digest on both sides, so the one cached file serves A and B alike.
  EXPECT_EQ(shared->ThumbRefA, Sha(pics_.shared));
  EXPECT_EQ(shared->ThumbRefB, Sha(pics_.shared));
  EXPECT_FALSE(Thumbed(*near, 'a') || Thumbed(*near, 'b'));
  // The locate version is set by an extraction. With cached thumbnails alone there was none, so it
  // stays 0.
  EXPECT_EQ(c->LocateVersion, 0);
}

TEST_F(ImageCompareTest, VectorPictureHintStopsThumbnailFilling) {
  ImageCompareDTO c;
  ImageMatchDTO m;
  // A made-up match with a vector picture on A and an ordinary PNG on B, to see what one side's
  // hint does to the other.
  m.MatchType = "similar";
  m.SHA256A = Sha(pics_.emf);
  m.FileNameA = "image3.emf";
  m.SHA256B = Sha(pics_.shared);
  m.FileNameB = "image2.png";
  c.Matches.push_back(m);
  fillCachedImageThumbs(pathA_, pathB_, c);
  const ImageMatchDTO& got = c.Matches[0];
  // The match came without a format, so "emf" was taken from the ending of image3.emf.
  EXPECT_EQ(got.FormatA, "emf");
  EXPECT_EQ(got.PreviewHint, image::UnsupportedEmbedHint("emf"));
  EXPECT_NE(got.PreviewHint.find("EMF"), std::string::npos);
  // The hint holds for the match as a whole: side B gets no thumbnail either, though its PNG could
  // have had one.
  EXPECT_FALSE(Thumbed(got, 'a') || Thumbed(got, 'b'));
  // The B thumbnail was not made at all, which is stronger than its being missing from the record.
  EXPECT_FALSE(image::HasDerivJPEG(Sha(pics_.shared), "t"));
}

TEST_F(ImageCompareTest, ImageViewTiesMatchesToParagraphsWithoutThumbnailsOnly) {
  auto summary = image::ComparePairSummaryJSON(pathA_, pathB_);
  ASSERT_TRUE(summary);
  const auto pair = StoredPair(pathA_, pathB_, *summary);
  // Side A's figure 1 sits in paragraph 10, side B's figure 2 in paragraph 21.
  auto docOf = [](int base) {
    auto d = std::make_shared<normalize::NormalizedDocument>();
    // Figure n sits in paragraph base + n - 1. With base 20 the paragraphs are 20, 21 and 22, so
    // figure 2 is paragraph 21 with the label "L21".
    for (int i = 0; i < 3; ++i) {
      normalize::Paragraph p;
      p.Index = base + i;
      p.FigureOrdinal = i + 1;
      p.PageLabel = "L" + std::to_string(base + i);
      d->Paragraphs.push_back(p);
    }
    return std::shared_ptr<const normalize::NormalizedDocument>(d);
  };
  int calls = 0;
  bool failB = false;
  // The loader captures by reference, so setting failB or calls between the views below changes
  // what the same loader does and counts.
  const NormalizedLoader load = [&](const std::string& id) -> Result<std::shared_ptr<const normalize::NormalizedDocument>> {
    ++calls;
    if (id == pair.DocBID && failB) return Fail("cannot normalise");
    return docOf(id == pair.DocAID ? 10 : 20);
  };

  auto r = pairImageCompare(compare_, *docs_, pair.ID, false, load);
  ASSERT_TRUE(r) << r.error().Text();
  const ImageMatchDTO* shared = MatchWithA(*r, Sha(pics_.shared));
  ASSERT_TRUE(shared);
  // The shared picture is figure 1 in A and figure 2 in B. The view looks up the paragraph with
  // that figure number on each side, giving 10 and 21.
  EXPECT_EQ(std::make_pair(shared->SegAIndex, shared->SegBIndex), std::make_pair(int64_t{10}, int64_t{21}));
  EXPECT_EQ(shared->PageLabelA, "L10");
  EXPECT_EQ(Column(pair.ID).find("segAIndex"), std::string::npos);  // the tie is not stored
  // One load for each document, however many matches there are to tie.
  EXPECT_EQ(calls, 2);

  failB = true;
  auto untied = pairImageCompare(compare_, *docs_, pair.ID, false, load);
  ASSERT_TRUE(untied);
  // When B cannot be normalised, A is left untied as well, although its own document loads. The
  // view still succeeds, only without paragraph numbers.
  EXPECT_EQ(MatchWithA(*untied, Sha(pics_.shared))->SegAIndex, 0);

  calls = 0;
  auto thumbs = pairImageCompare(compare_, *docs_, pair.ID, true, load);
  ASSERT_TRUE(thumbs);
  // A view with thumbnails must not load the normalised documents at all, so the counter set to 0
  // above stays there.
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(Thumbed(*MatchWithA(*thumbs, Sha(pics_.shared)), 'a'));

  auto missing = pairImageCompare(compare_, *docs_, "no-such-pair", false, load);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), compare::kErrPairNotFound);
}

// A store that fails every call and throws on the column's write, as a broken
// connection or a bug below would: the background task must end quietly.
class ThrowingRepo final : public compare::Repository {
 public:
  // Atomic because the background workers raise it while the test's thread reads it.
  std::atomic<int> writes{0};
  Status CreateJob(CancelToken, const compare::Job&) override { return Fail("x"); }
  Status UpdateJob(CancelToken, const compare::Job&) override { return Fail("x"); }
  Result<compare::Job> GetJob(CancelToken, const std::string&) override { return Fail("x"); }
  Result<std::optional<compare::Job>> GetRunningJobByProject(CancelToken, const std::string&) override {
    return Fail("x");
  }
  Result<std::vector<compare::Job>> ListRunningJobs(CancelToken) override { return Fail("x"); }
  Result<std::optional<compare::Job>> GetQueuedJobByProject(CancelToken, const std::string&) override {
    return Fail("x");
  }
  Result<std::vector<compare::Job>> ListQueuedJobs(CancelToken) override { return Fail("x"); }
  Result<compare::Job> GetLatestCompletedJob(CancelToken, const std::string&) override { return Fail("x"); }
  Result<std::vector<compare::Job>> ListJobsByProject(CancelToken, const std::string&, int) override {
    return Fail("x");
  }
  Result<std::string> LoadL2ResultCache(CancelToken, const std::string&) override { return Fail("x"); }
  Status SaveL2ResultCache(CancelToken, const std::string&, const std::string&) override { return Fail("x"); }
  Result<std::string> LoadCardSummaryCache(CancelToken, const std::string&) override { return Fail("x"); }
  Status SaveCardSummaryCache(CancelToken, const std::string&, const std::string&) override { return Fail("x"); }
  Status SaveJobResults(CancelToken, const std::vector<compare::PairRecord>&,
                        const std::vector<compare::SegmentRecord>&) override {
    return Fail("x");
  }
  Status SavePairs(CancelToken, const std::vector<compare::PairRecord>&) override { return Fail("x"); }
  Status SaveSegments(CancelToken, const std::vector<compare::SegmentRecord>&) override { return Fail("x"); }
  Result<int64_t> CountPairsByJob(CancelToken, const std::string&) override { return Fail("x"); }
  Result<std::vector<compare::PairRecord>> ListPairsByJob(CancelToken, const std::string&) override {
    return Fail("x");
  }
  Result<std::vector<compare::SegmentRecord>> ListSegmentsByPair(CancelToken, const std::string&) override {
    return Fail("x");
  }
  Result<compare::PairRecord> GetPair(CancelToken, const std::string&) override { return Fail("x"); }
  Result<compare::SegmentRecord> GetSegment(CancelToken, const std::string&) override { return Fail("x"); }
  Status ReplacePairResults(CancelToken, const compare::PairRecord*,
                            const std::vector<compare::SegmentRecord>&) override {
    return Fail("x");
  }
  Status UpdatePairImageCompare(CancelToken, const std::string&, const std::string&) override {
    // Counted before the throw, so the number tells how many tasks got as far as the write.
    ++writes;
    throw std::runtime_error("store went away");
  }
  Result<compare::CountByPair> CountSegmentsByPairIDs(CancelToken, const std::vector<std::string>&) override {
    return Fail("x");
  }
  Result<compare::CountByPair> CountFingerprintHintsByPairIDs(CancelToken, const std::vector<std::string>&) override {
    return Fail("x");
  }
  Result<compare::CountByPair> CountEntityReviewsByPairIDs(CancelToken, const std::vector<std::string>&) override {
    return Fail("x");
  }
  Status CountVisibleContentSegmentsByPairIDs(CancelToken, const std::vector<std::string>&) override {
    return Fail("x");
  }
};

TEST_F(ImageCompareTest, BackgroundLocationTaskSwallowsEveryFailure) {
  auto repo = std::make_shared<ThrowingRepo>();
  auto c = decodeStoredImageCompare(SummaryWithoutLocations(pathA_, pathB_));
  // The record must still lack its locations, the state in which a view would schedule this task.
  ASSERT_TRUE(c && imageLocateMissing(pathA_, pathB_, *c));
  scheduleImageLocateFill(repo, "p1", pathA_, pathB_, *c);
  scheduleImageLocateFill(repo, "p2", pathA_, pathB_, *c);
  // The tasks count their writes on other threads, so the total is final only once the queue is
  // idle.
  WaitImageLocateIdle();
  EXPECT_EQ(repo->writes.load(), 2);  // both ran to the write, and the process lives on
}

// More fills than the queue holds while its workers are busy: the caller waits
// for room and every pair is still located.
TEST_F(ImageCompareTest, LocationFillsBeyondTheQueueWaitInsteadOfBeingDropped) {
  auto repo = std::make_shared<ThrowingRepo>();
  auto c = decodeStoredImageCompare(SummaryWithoutLocations(pathA_, pathB_));
  ASSERT_TRUE(c && imageLocateMissing(pathA_, pathB_, *c));
  auto& queue = ImageLocateQueue();
  // The first latch tells the test that each worker is held, and the second lets them all go with
  // a single count.
  std::latch started(kImageLocateWorkers), release(1);
  for (size_t i = 0; i < kImageLocateWorkers; ++i) ASSERT_TRUE(queue.Submit([&] {
    started.count_down();
    release.wait();
  }));
  // A blocker still sitting in the queue would take room meant for the fills. From here each
  // worker has taken its own and the queue is empty.
  started.wait();
  // With the workers held nothing leaves the queue, so six fills more than its capacity cannot all
  // fit and the caller must wait.
  constexpr int kFills = static_cast<int>(kImageLocateQueueCapacity) + 6;
  std::atomic<int> scheduled{0};
  // Scheduling blocks once the queue is full. On the test's own thread that would be a deadlock,
  // as the release further down would never be reached.
  std::thread viewer([&] {
    for (int i = 0; i < kFills; ++i) {
      scheduleImageLocateFill(repo, "p" + std::to_string(i), pathA_, pathB_, *c);
      ++scheduled;
    }
  });
  // The workers stay held until every fill was handed over or the caller waits for room.
  while (scheduled.load() < kFills && queue.Waiting() == 0) std::this_thread::yield();
  release.count_down();
  // Joined before waiting for idle: until the viewer is done it may still add fills, and an idle
  // queue would not yet mean that all have run.
  viewer.join();
  WaitImageLocateIdle();
  EXPECT_EQ(repo->writes.load(), kFills);
}

// The ending after the last dot counts, in lower case, and jpg becomes jpeg: "x.tar.EMZ" gives
// "emz". A dot in a folder name does not count, with either slash, so "dir.v2/name" gives nothing.
TEST(FormatFromFileName, ExtensionRules) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"image5.JPG", "jpeg"}, {"a.jpeg", "jpeg"}, {"b.PNG", "png"},       {"x.tar.EMZ", "emz"},
      {"noext", ""},          {"a.", ""},         {"dir.v2/name", ""},    {"dir.v2\\name", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(formatFromFileName(c.name), c.want) << c.name;
}

// Two routes to a format spell it differently: stamping from an extracted image keeps "jpg", while
// filling from the stored file name gives "jpeg". Code that compares formats has to expect both.
TEST(StampImageFormat, TakesTheFileNameAsItIs) {
  image::EmbeddedImage img;
  img.FileName = "image5.JPG";
  ImageMatchDTO m;
  stampImageFormat(m, 'b', img);
  EXPECT_EQ(m.FormatB, "jpg");  // no "jpeg" here
  EXPECT_EQ(m.FormatA, "");
  img.Format = " gif ";
  stampImageFormat(m, 'b', img);
  EXPECT_EQ(m.FormatB, "jpg");  // a known format stays
  ImageCompareDTO c{.Matches = {ImageMatchDTO{.FileNameA = "image5.JPG"}}};
  stampImageHintsFromFileName(c);
  EXPECT_EQ(c.Matches[0].FormatA, "jpeg");

  image::EmbeddedImage wmz;
  wmz.FileName = "chart.wmz";
  // Side A of the same match was still blank, so it takes its format here. The vector ending also
  // sets the hint, which belongs to the match and not to a side.
  stampImageFormat(m, 'a', wmz);
  EXPECT_EQ(m.FormatA, "wmz");
  EXPECT_EQ(m.PreviewHint, image::UnsupportedEmbedHint("wmz"));
}

// Each row is stamped with an image at figure 2, page 5, label "v". Row one: the figure 0 becomes
// 2, which equals the segment index 2, so that index is reset to -1. Row two: segment 3 differs
// from figure 2 and stays.
TEST(StampImageLocate, FillsFigurePageAndLabel) {
  image::EmbeddedImage img;
  img.ParaIndex = 2;
  img.Page = 5;
  img.PageLabel = "v";
  struct Case {
    int64_t seg, figure, page;
    std::string label;
    int64_t wantSeg, wantFigure;
    std::string wantLabel;
  } cases[] = {
      {2, 0, 0, "", -1, 2, "v"},     // the figure number equals the segment index
      {3, 0, 9, "", 3, 2, "v"},      // the image's page replaces a stored one
      {7, 7, 1, "ii", -1, 7, "ii"},  // a figure number stays; a label too
      {0, 4, 0, "", 0, 4, "v"},
  };
  for (const Case& c : cases) {
    ImageMatchDTO m;
    m.SegBIndex = c.seg;
    m.FigureOrdinalB = c.figure;
    m.PageB = c.page;
    m.PageLabelB = c.label;
    stampImageLocate(m, 'b', img);
    EXPECT_EQ(m.SegBIndex, c.wantSeg) << c.seg;
    EXPECT_EQ(m.FigureOrdinalB, c.wantFigure) << c.seg;
    // The page is the image's in each row, even where 9 or 1 was stored, whereas figure numbers
    // and labels already present are kept.
    EXPECT_EQ(m.PageB, 5) << c.seg;
    EXPECT_EQ(m.PageLabelB, c.wantLabel) << c.seg;
    // Stamping side B must leave side A alone.
    EXPECT_EQ(m.SegAIndex, 0);
  }
}

TEST(ImageCompareFromPairRecord, StoredFormWithoutThumbnails) {
  compare::PairRecord p;
  p.ImageCompareJSON =
      R"({"exactCount":1,"similarCount":0,"countA":2,"countB":3,"locateVersion":2,"matches":[)"
      R"({"matchType":"exact","sha256A":"aa","sha256B":"bb","thumbA":"data:x","thumbRefB":"bb","segAIndex":-1}]})";
  const ImageCompareDTO c = imageCompareFromPairRecord(p);
  EXPECT_EQ(c.CountB, 3);
  EXPECT_EQ(c.LocateVersion, 2);
  ASSERT_EQ(c.Matches.size(), 1u);
  // The -1 of an untied segment is a value of its own and must not turn into 0 on decoding.
  EXPECT_EQ(c.Matches[0].SegAIndex, -1);
  // The text holds an inline thumbnail for A and a reference for B, and both are dropped on
  // reading.
  EXPECT_FALSE(Thumbed(c.Matches[0], 'a') || Thumbed(c.Matches[0], 'b'));
  // Blank text, a list at the top, a string for a count and a fractional page each give an empty
  // record. One bad field discards the whole text, so no half-read record comes back.
  for (const char* bad : {"", "  ", "[1]", R"({"countA":"3"})", R"({"matches":[{"pageA":1.5}]})"}) {
    p.ImageCompareJSON = bad;
    EXPECT_EQ(imageCompareFromPairRecord(p), ImageCompareDTO{}) << bad;
  }
}

}  // namespace
}  // namespace tendra::app

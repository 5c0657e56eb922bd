/*
 * Tests the bounded queue by itself and then the warm-up built on it. The queue tests hold workers
 * on latches, so that full and waiting states are reached for certain and not by timing. The
 * warm-up tests write real documents, compare them, schedule the result and wait for the queue to
 * go idle before looking for derivatives in a temporary cache folder.
 */
#include "backend/domain/image/warmup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

#include "backend/base/fileio.h"
#include "backend/base/hash.h"
#include "backend/domain/image/compare.h"
#include "backend/domain/image/deriv.h"
#include "backend/domain/image/testing/media_fixtures.h"
#include "backend/platform/image/testing/pictures.h"
#include "backend/platform/zip/testing/zip_writer.h"

namespace tendra::image {
namespace {

namespace pt = codec::testing;

TEST(BoundedWorkQueue, AThrowingTaskEndsAloneAndTheQueueIsBounded) {
  // Declared outside the block because tasks still increment it while the queue's destructor runs.
  std::atomic<int> ran{0};
  {
    BoundedWorkQueue q(2, 3);
    ASSERT_TRUE(q.Submit([] { throw std::runtime_error("boom"); }));
    // An int is no std::exception, so this passes only with a handler that catches everything.
    ASSERT_TRUE(q.Submit([] { throw 42; }));
    ASSERT_TRUE(q.Submit([&] { ++ran; }));
    q.WaitIdle();
    EXPECT_EQ(ran, 1);

    // Both workers held: three tasks wait, a fourth is refused.
    std::latch started(2), release(1);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(q.Submit([&] {
      started.count_down();
      release.wait();
    }));
    // Once both have started, neither is in the queue any longer, and all three places are free.
    started.wait();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(q.Submit([&] { ++ran; }));
    EXPECT_FALSE(q.Submit([&] { ++ran; }));
    release.count_down();
    q.WaitIdle();
    // One task from before plus the three accepted here; the refused one never runs.
    EXPECT_EQ(ran, 4);
    // Nothing waits for this task before the block ends, so the fifth count depends on the
    // destructor draining the queue.
    EXPECT_TRUE(q.Submit([&] { ++ran; }));
  }  // the destructor finishes what was queued
  EXPECT_EQ(ran, 5);
}

TEST(BoundedWorkQueue, AWaitingSubmitGetsRoomOnceAWorkerIsFree) {
  std::atomic<int> ran{0};
  BoundedWorkQueue q(1, 1);
  std::latch started(1), release(1);
  ASSERT_TRUE(q.Submit([&] {
    started.count_down();
    release.wait();
  }));
  // Without this wait the first task might still fill the only place, and the next submit would
  // block with no one to release the latch.
  started.wait();
  ASSERT_TRUE(q.SubmitWaiting([&] { ++ran; }));  // room for one
  EXPECT_FALSE(q.Submit([&] { ++ran; }));         // full
  std::thread waiter([&] { EXPECT_TRUE(q.SubmitWaiting([&] { ++ran; })); });
  while (q.Waiting() == 0) std::this_thread::yield();
  // The worker is freed only after the waiter is known to be blocked, so the test really covers
  // waiting for room.
  release.count_down();
  waiter.join();
  q.WaitIdle();
  // The first waiting submit and the waiter's task ran; the refused one did not.
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(q.Waiting(), 0u);
}

// The cache root and the extraction cache outlast a single test, so both are reset around each
// one.
class WarmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetExtractCache();
    SetDerivCacheRoot(derivs_.Path().string());
  }
  void TearDown() override {
    // Must come first: a task still running would otherwise meet a changed cache root, or files
    // already deleted with the temporary folders.
    WaitWarmIdle();
    SetDerivCacheRoot("");
    ResetExtractCache();
  }
  fileio::TempDir files_, derivs_;
};

TEST_F(WarmTest, ThumbnailsOfEveryMatchAndPreviewsOfTheFirst) {
  const auto a = testing::WriteMediaDocx(files_.Path() / "a.docx");
  const auto pdf = testing::WriteMediaPdf(files_.Path() / "b.pdf");
  const std::string b = (files_.Path() / "b.docx").string();
  // The PNG and the JPEG are the same bytes as in the first document, which makes them exact
  // matches under other names.
  ASSERT_TRUE(zip::testing::MakeDocx(b, {{"word/document.xml", zip::testing::DocumentXml("<w:p/>")},
                                         {"word/media/x.png", a.png},
                                         {"word/media/y.jpeg", a.jpeg},
                                         {"word/media/z.emf", " EMF" + std::string(40, '\x01')}}));
  const std::string summary = ComparePairSummaryJSON(a.path, b).value();
  const std::string dPng = hash::Sha256Hex(a.png), dJpeg = hash::Sha256Hex(a.jpeg);
  // The spaces around the path check that scheduling trims it.
  ScheduleWarmMatchDerivs(" " + a.path + " ", b, summary);
  WaitWarmIdle();
  EXPECT_TRUE(HasDerivJPEG(dPng, "t"));
  EXPECT_TRUE(HasDerivJPEG(dJpeg, "t"));
  EXPECT_TRUE(HasDerivJPEG(dPng, "p"));  // the first match
  // The JPEG is a later match, so it gets a thumbnail but no preview.
  EXPECT_FALSE(HasDerivJPEG(dJpeg, "p"));

  // A PDF side is read through the extraction.
  const std::string pdfSummary = ComparePairSummaryJSON(pdf.path, pdf.path).value();
  // The PDF is paired with itself, so its pictures match themselves.
  ScheduleWarmMatchDerivs(pdf.path, pdf.path, pdfSummary);
  WaitWarmIdle();
  EXPECT_TRUE(HasDerivJPEG(hash::Sha256Hex(pdf.dct), "t"));
  EXPECT_TRUE(HasDerivJPEG(hash::Sha256Hex(pdf.dct), "p"));
  EXPECT_TRUE(HasDerivJPEG(hash::Sha256Hex(pdf.flateDct), "t"));
}

TEST_F(WarmTest, NothingToDo) {
  const auto a = testing::WriteMediaDocx(files_.Path() / "a.docx");
  const std::string none = R"({"exactCount":0,"similarCount":0,"countA":0,"countB":0,"matches":[]})";
  // In turn: a valid summary without matches, text that does not parse, and a blank one.
  for (const std::string& js : {none, std::string("not json"), std::string("  ")}) {
    ScheduleWarmMatchDerivs(a.path, a.path, js);
  }
  // Only side A has a digest; the empty one for side B must simply be passed over.
  const std::string one =
      R"({"matches":[{"matchType":"exact","sha256A":")" + hash::Sha256Hex(a.png) + R"(","sha256B":""}]})";
  ScheduleWarmMatchDerivs("", a.path, one);
  WaitWarmIdle();
  EXPECT_TRUE(std::filesystem::is_empty(derivs_.Path()));

  SetDerivCacheRoot("");
  ScheduleWarmMatchDerivs(a.path, a.path, one);
  // The task reads the cache root when it runs, so it must end before the root is set again.
  WaitWarmIdle();
  SetDerivCacheRoot(derivs_.Path().string());
  EXPECT_TRUE(std::filesystem::is_empty(derivs_.Path()));

  // The same call now makes a thumbnail, which shows that the missing root alone kept the folder
  // empty before.
  ScheduleWarmMatchDerivs(a.path, a.path, one);
  WaitWarmIdle();
  EXPECT_TRUE(HasDerivJPEG(hash::Sha256Hex(a.png), "t"));
}

}  // namespace
}  // namespace tendra::image

// The format view of a pair over a real store and real bid files.
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/app/workspace/format_compare.h"
#include "backend/app/workspace/image_test_fixture.h"
#include "backend/domain/document/importer.h"
#include "backend/domain/format/profile.h"

namespace tendra::app {
namespace {

namespace fs = std::filesystem;

class FormatCompareTest : public ImageStoreFixture {
 protected:
  void SetUp() override {
    // The base goes first, because the importer is built from docs_, parseCache_ and normCache_,
    // which belong to the base fixture.
    ImageStoreFixture::SetUp();
    importer_ = std::make_shared<document::Importer>(docs_, parseCache_, normCache_, RealRegistry(), nullptr);
  }
  // Tests work on copies so that one can delete a file without harming the shared fixtures. The
  // copy keeps the fixture's name, so copying the same fixture twice in one test gives the same
  // path, not two files.
  std::string Copy(const std::string& fixture) {
    const fs::path to = dir_.Path() / fixture;
    fs::copy_file(fs::path(TEST_DOCUMENTS_DIR) / fixture, to, fs::copy_options::overwrite_existing);
    return to.string();
  }
  std::shared_ptr<document::Importer> importer_;
};

TEST_F(FormatCompareTest, ComparesBothParsedDocuments) {
  auto pair = StoredPair(Copy("bid_road_original.docx"), Copy("bid_road_edited.docx"), "");
  auto r = pairFormatCompare(*compare_, *docs_, *importer_, pair.ID);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_TRUE(r->HasDetail);
  const Json j = ToJson(*r);
  EXPECT_EQ(j["dimensions"].size(), 6u);
  EXPECT_TRUE(j["docA"]["fonts"].is_array());
  EXPECT_GT(j["overallScore"].get<double>(), 0.0);

  // The same as the engine's own detail of the two parses.
  auto a = importer_->EnsureParsed({}, pair.DocAID);
  // These parses go through the same importer and the stored document ids, so the profiles below
  // are made from the inputs pairFormatCompare used.
  auto b = importer_->EnsureParsed({}, pair.DocBID);
  ASSERT_TRUE(a && b);
  const auto pa = format::ExtractFromParsed(pair.DocAID, a->get());
  const auto pb = format::ExtractFromParsed(pair.DocBID, b->get());
  EXPECT_EQ(j.dump(), ToJson(toFormatCompareDTO(format::ComparePairDetail(&pa, &pb))).dump());
}

TEST_F(FormatCompareTest, UnparsableFileGivesOnlyTheStoredScore) {
  const std::string gone = Copy("bid_road_edited.docx");
  auto pair = StoredPair(Copy("bid_road_original.docx"), gone, "", 0.25);
  // Removed once the pair is stored: the pair and document records still load, and the parse is
  // the step that fails.
  fs::remove(gone);
  auto r = pairFormatCompare(*compare_, *docs_, *importer_, pair.ID);
  ASSERT_TRUE(r) << r.error().Text();
  // The full text pins the wire shape of a record without detail: the stored 0.25 comes back as
  // overallScore, empty lists are written as null rather than left out, and HasDetail does not
  // appear.
  EXPECT_EQ(ToJson(*r).dump(),
            R"({"overallScore":0.25,"dimensions":null,"docA":{"fonts":null,"sizes":null,"headers":null,)"
            R"("footers":null,"tableCount":0,"headingLevels":null,"styledParagraphs":0},"docB":{"fonts":null,)"
            R"("sizes":null,"headers":null,"footers":null,"tableCount":0,"headingLevels":null,)"
            R"("styledParagraphs":0},"sharedFonts":null,"sharedSizes":null})");

  // An unknown pair is an error, unlike the unparsable file above, which still succeeds.
  auto missing = pairFormatCompare(*compare_, *docs_, *importer_, "no-such-pair");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), compare::kErrPairNotFound);
}

}  // namespace
}  // namespace tendra::app

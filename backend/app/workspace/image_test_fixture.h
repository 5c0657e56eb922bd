// Test support for the image views: a real store (StoreFixture) with a compare
// repository, a private derivative folder, and two DOCX bids written in the test
// whose pictures are known: one picture both share, one near match (same look,
// other bytes) and one ".emf"-named blob both share.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "backend/app/workspace/image_compare.h"
#include "backend/app/testing/store_fixture.h"
#include "backend/base/hash.h"
#include "backend/domain/image/deriv.h"
#include "backend/domain/image/extract.h"
#include "backend/domain/image/testing/media_fixtures.h"
#include "backend/infra/storage/compare_repo.h"
#include "backend/platform/image/testing/pictures.h"
#include "backend/platform/zip/testing/zip_writer.h"

namespace tendra::app {

struct BidPictures {
  std::string shared;  // PNG in both files
  std::string nearA;   // PNG only in A
  std::string nearB;   // nearA with one pixel changed: the same perceptual hash
  std::string emf;     // the same blob in both files
};

inline BidPictures MakeBidPictures() {
  namespace pt = codec::testing;
  BidPictures p;
  p.shared = pt::Png(pt::Pattern(48, 32, 1));
  codec::Picture near = pt::Pattern(64, 48, 5);
  p.nearA = pt::Png(near);
  near.rgb[0] ^= 0x01;
  p.nearB = pt::Png(near);
  p.emf = " EMF" + std::string(60, '\x07');
  return p;
}

inline std::string Sha(const std::string& bytes) { return hash::Sha256Hex(bytes); }

// A DOCX with three drawings: first on page 1, the others after a page break
// on page 2. pictures are (media name, bytes) in drawing order.
inline void WriteBidDocx(const std::string& path, const std::vector<std::pair<std::string, std::string>>& pictures) {
  std::string body;
  std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::vector<zip::testing::Part> parts;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const std::string rid = "rId" + std::to_string(i + 1);
    if (i == 1) body += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    body += "<w:p><w:r><w:t>图" + std::to_string(i + 1) + "</w:t></w:r>" + image::testing::Drawing(rid) + "</w:p>";
    rels += "<Relationship Id=\"" + rid + "\" Type=\"image\" Target=\"media/" + pictures[i].first + "\"/>";
    parts.push_back({"word/media/" + pictures[i].first, pictures[i].second});
  }
  rels += "</Relationships>";
  parts.insert(parts.begin(), {{"word/document.xml", zip::testing::DocumentXml(body)},
                               {"word/_rels/document.xml.rels", rels}});
  auto st = zip::testing::MakeDocx(path, parts);
  ASSERT_TRUE(st) << st.error().Text();
}

class ImageStoreFixture : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    compare_ = std::make_shared<storage::SQLiteCompareRepo>(db_);
    derivDir_ = (dir_.Path() / "deriv").string();
    image::SetDerivCacheRoot(derivDir_);
    image::ResetExtractCache();
    pics_ = MakeBidPictures();
    pathA_ = (dir_.Path() / "a.docx").string();
    pathB_ = (dir_.Path() / "b.docx").string();
    WriteBidDocx(pathA_, {{"image1.png", pics_.shared}, {"image2.png", pics_.nearA}, {"image3.emf", pics_.emf}});
    WriteBidDocx(pathB_, {{"image1.png", pics_.nearB}, {"image2.png", pics_.shared}, {"image3.emf", pics_.emf}});
  }
  void TearDown() override {
    WaitImageLocateIdle();  // no background task outlives the folder
    image::SetDerivCacheRoot("");
    image::ResetExtractCache();
    StoreFixture::TearDown();
  }

  std::string StoredDoc(const std::string& path, const std::string& format) {
    return StoreDocument("proj", path, format);
  }
  // A stored pair of two documents, with the given image column and format score.
  compare::PairRecord StoredPair(const std::string& pathA, const std::string& pathB, const std::string& column,
                                 double formatScore = 0) {
    compare::PairRecord p;
    p.ID = NewUuid();
    p.JobID = "job";
    p.DocAID = StoredDoc(pathA, std::string(image::PathExt(pathA)).substr(1));
    p.DocBID = StoredDoc(pathB, std::string(image::PathExt(pathB)).substr(1));
    p.ImageCompareJSON = column;
    p.FormatScore = formatScore;
    EXPECT_TRUE(compare_->SavePairs({}, {p}));
    return p;
  }
  std::string Column(const std::string& pairId) {
    auto p = compare_->GetPair({}, pairId);
    EXPECT_TRUE(p) << p.error().Text();
    return p ? p->ImageCompareJSON : "";
  }

  std::shared_ptr<storage::SQLiteCompareRepo> compare_;
  std::string derivDir_;
  BidPictures pics_;
  std::string pathA_, pathB_;
};

}  // namespace tendra::app

/*
 * Tests the pairing rules on hand-made digests and hashes, the JSON summary on a built comparison
 * and on real files, and the record-based search on a small record type. Most pairing tests go
 * through Img to build pictures and through Summary to flatten the result into one string, so a
 * single comparison checks counts, order, partners and distances. The hash constants are chosen by
 * how many bits they differ from h0, which makes the expected distances easy to work out.
 */
#include "backend/domain/image/compare.h"

#include <gtest/gtest.h>

#include "backend/base/fileio.h"
#include "backend/base/json.h"
#include "backend/domain/image/testing/media_fixtures.h"
#include "backend/platform/image/testing/pictures.h"
#include "backend/platform/zip/testing/zip_writer.h"

namespace tendra::image {
namespace {

namespace pt = codec::testing;

// Sets no picture bytes, which is enough where thumbnails are not asked for; the thumbnail test
// adds them itself.
EmbeddedImage Img(std::string digest, std::string phash, std::string name = "") {
  EmbeddedImage i;
  i.SHA256 = std::move(digest);
  i.PHash = std::move(phash);
  i.FileName = std::move(name);
  return i;
}

// Hashes at known distances from h0.
const std::string h0 = "0000000000000000";
const std::string h5 = "000000000000001f";   // 5 bits
const std::string h3 = "0000000000000007";   // 3 bits
// h10 and h11 lie on either side of the default threshold of 10: the first is still similar to h0,
// the second is not.
const std::string h10 = "00000000000003ff";  // 10 bits
const std::string h11 = "00000000000007ff";  // 11 bits
// Its set bits are all in the upper half and those of the other constants in the lower, so it is
// at least 32 bits from each of them and never pairs with them at threshold 10.
const std::string hFar = "ffffffff00000000";  // 32 bits

// Gives "exact/similar:" and then type(digest A,digest B,distance) for each match. The space comes
// before a match, so no matches gives "0/0:" with nothing after the colon.
std::string Summary(const PairComparison& c) {
  std::string s = std::to_string(c.ExactCount) + "/" + std::to_string(c.SimilarCount) + ":";
  for (const auto& m : c.Matches) s += " " + m.Type + "(" + m.ImageA.SHA256 + "," + m.ImageB.SHA256 + "," +
                                       std::to_string(m.Distance) + ")";
  return s;
}

TEST(ComparePairOptions, Cases) {
  struct Case {
    const char* what;
    std::vector<EmbeddedImage> a, b;
    int threshold;
    std::string want;
  };
  // In the first case d2 is 0 bits from B's d1, but the exact match has used that picture, so d2
  // goes to d3 at 5 bits. In the tie case c and d are both 3 bits from a, and c wins by its
  // smaller index. In the threshold case a and x are both 10 bits from b; a comes first, and c at
  // 11 bits is out of reach for x.
  const Case cases[] = {
      {"d1/d2 against d1/d3", {Img("d1", hFar), Img("d2", h0)}, {Img("d1", h0), Img("d3", h5)}, 10,
       "1/1: exact(d1,d1,0) similar(d2,d3,5)"},
      {"an exact match also finds a similar partner", {Img("d1", h0)}, {Img("d1", h0), Img("d2", h3)}, 10,
       "1/1: exact(d1,d1,0) similar(d1,d2,3)"},
      {"the nearest wins, the earlier on ties", {Img("a", h0)}, {Img("b", h5), Img("c", h3), Img("d", h3)}, 10,
       "0/1: similar(a,c,3)"},
      {"threshold 0 means 10", {Img("a", h0), Img("x", h0)}, {Img("b", h10), Img("c", h11)}, 0,
       "0/1: similar(a,b,10)"},
      {"a B picture is used once", {Img("a", h0), Img("x", h0)}, {Img("b", h3)}, 10, "0/1: similar(a,b,3)"},
      {"no hash, no similar match", {Img("a", "")}, {Img("b", h0), Img("c", "")}, 10, "0/0:"},
      {"a malformed hash is never near", {Img("a", "zz")}, {Img("b", "zz")}, 10, "0/0:"},
  };
  for (const Case& c : cases) {
    const PairComparison got = ComparePairOptions(c.a, c.b, c.threshold, false);
    EXPECT_EQ(Summary(got), c.want) << c.what;
    EXPECT_EQ(got.CountA, static_cast<int>(c.a.size()));
    EXPECT_EQ(got.CountB, static_cast<int>(c.b.size()));
  }
  // With A empty no matching runs, yet the size of B must still be reported.
  const PairComparison empty = ComparePairOptions({}, {Img("a", h0), Img("b", h0)}, 10, false);
  EXPECT_EQ(Summary(empty), "0/0:");
  EXPECT_EQ(empty.CountB, 2);
}

// p1 is nearest to q2 and so is p2: walked in A's order p1 took q2, walked in
// B's order q2 took p2, so the pairs followed which bid was side A.
TEST(ComparePairOptions, ExchangedListsGiveTheSameSimilarPairs) {
  // With h4, p1 and p2 are both 1 bit from q2. The tie goes to p1, whose indices 0 and 1 add up to
  // less than p2's 1 and 1, and p2 is left with q1 at 5 bits. Exchanging the lists leaves these
  // sums as they are, so the same pairs result, listed in the order of the new A side.
  const std::string h4 = "000000000000000f";
  const std::vector<EmbeddedImage> a{Img("p1", h3), Img("p2", h5), Img("p3", hFar)};
  const std::vector<EmbeddedImage> b{Img("q1", h0), Img("q2", h4), Img("p3", hFar)};
  const PairComparison ab = ComparePairOptions(a, b, 10, false);
  const PairComparison ba = ComparePairOptions(b, a, 10, false);
  EXPECT_EQ(Summary(ab), "1/2: exact(p3,p3,0) similar(p1,q2,1) similar(p2,q1,5)");
  EXPECT_EQ(Summary(ba), "1/2: exact(p3,p3,0) similar(q1,p2,5) similar(q2,p1,1)");
}

TEST(ComparePairOptions, ThumbnailsFromTheBytes) {
  // The picture is taken by value, so each call returns its own picture with its own bytes.
  auto withBytes = [](EmbeddedImage i, const std::string& bytes) {
    i.Data = std::make_shared<const std::string>(bytes);
    return i;
  };
  const std::string png = pt::Png(pt::Pattern(40, 20, 1));
  const auto cmp = ComparePairOptions({withBytes(Img("d", h0), png)}, {withBytes(Img("d", h0), png)}, 10, true);
  ASSERT_EQ(cmp.Matches.size(), 1u);
  // rfind with start position 0 can match only at the beginning, so this checks the prefix.
  EXPECT_EQ(cmp.Matches[0].ThumbA.rfind("data:image/jpeg;base64,", 0), 0u);
  EXPECT_EQ(cmp.Matches[0].ThumbA, cmp.Matches[0].ThumbB);
}

TEST(PairSummaryJSON, KeysInOrderAndEmptyOnesLeftOut) {
  PairComparison c;
  c.ExactCount = 1;
  c.CountA = 2;
  c.CountB = 1;
  // The A side fills the optional fields while the B side has no hash, name, ordinal or page, so
  // one match shows both the written and the omitted keys. ParaIndex comes out as figureOrdinalA.
  EmbeddedImage a = Img("aa", "0f", "image1.png");
  a.ParaIndex = 3;
  a.Page = 2;
  c.Matches.push_back(PairMatch{"exact", a, Img("bb", ""), 0, {}, {}});
  EXPECT_EQ(PairSummaryJSON(c),
            R"({"exactCount":1,"similarCount":0,"countA":2,"countB":1,"matches":[{"matchType":"exact",)"
            R"("sha256A":"aa","sha256B":"bb","phashA":"0f","fileNameA":"image1.png","figureOrdinalA":3,"pageA":2}]})");
  EXPECT_EQ(PairSummaryJSON(PairComparison{}),
            R"({"exactCount":0,"similarCount":0,"countA":0,"countB":0,"matches":[]})");
}

TEST(ComparePairSummaryJSON, RealFiles) {
  fileio::TempDir dir;
  const auto docx = testing::WriteMediaDocx(dir.Path() / "a.docx");
  const std::string other = (dir.Path() / "b.docx").string();
  // Stores the PNG of the first document under another name, so the match must come from the
  // content and not from the file name.
  ASSERT_TRUE(zip::testing::MakeDocx(other, {{"word/document.xml", zip::testing::DocumentXml("<w:p/>")},
                                             {"word/media/copy.png", docx.png}}));
  auto js = ComparePairSummaryJSON(docx.path, other);
  ASSERT_TRUE(js);
  auto j = ParseJson(*js).value();
  EXPECT_EQ(j["exactCount"], 1);
  EXPECT_EQ(j["countA"], 6);  // the two equal PNGs count once
  EXPECT_EQ(j["countB"], 1);
  EXPECT_EQ(j["matches"][0]["fileNameA"], "image1.png");
  EXPECT_EQ(j["matches"][0]["fileNameB"], "copy.png");
  EXPECT_EQ(j["matches"][0]["figureOrdinalA"], 1);
  EXPECT_EQ(j["matches"][0]["pageA"], 1);
  // The body of b.docx is one empty paragraph that does not refer to the picture, so there is no
  // ordinal to write.
  EXPECT_FALSE(j["matches"][0].contains("figureOrdinalB"));

  const auto pdfA = testing::WriteMediaPdf(dir.Path() / "a.pdf");
  const auto pdfB = testing::WriteMediaPdf(dir.Path() / "b.pdf");
  auto pdf = ParseJson(ComparePairSummaryJSON(pdfA.path, pdfB.path).value()).value();
  EXPECT_EQ(pdf["exactCount"], 4);
  for (const auto& m : pdf["matches"]) {
    EXPECT_FALSE(m.contains("fileNameA"));
    EXPECT_FALSE(m.contains("figureOrdinalA"));
    EXPECT_FALSE(m.contains("pageA"));
  }

  // Neither .doc file is created, and the expected result is a summary full of zeros. The broken
  // .docx below gives an empty string instead, so callers can tell "nothing to compare" from a
  // failed extraction.
  EXPECT_EQ(ComparePairSummaryJSON((dir.Path() / "x.doc").string(), (dir.Path() / "y.doc").string()).value(),
            R"({"exactCount":0,"similarCount":0,"countA":0,"countB":0,"matches":[]})");
  ASSERT_TRUE(fileio::WriteFileAtomic(dir.Path() / "broken.docx", "not a zip"));
  EXPECT_EQ(ComparePairSummaryJSON((dir.Path() / "broken.docx").string(), other).value(), "");
}

// The least a type needs to satisfy RecordLike. The getters return references because KeyValue
// views the strings inside the record; a getter returning by value would leave those views
// dangling, and the concept rejects it.
struct Rec {
  std::string key, value;
  const std::string& GetKey() const { return key; }
  const std::string& GetValue() const { return value; }
};
static_assert(RecordLike<Rec>);

TEST(FindSimilarPHashPairs, SharedDigestsAreLeftOut) {
  // Besides d1 and d2, the list holds entries that must be ignored: one with no digest before the
  // bar, one with no bar, and one whose key differs in case. The spaces around the first d1 must
  // be trimmed for it to count as shared.
  const std::vector<Rec> a{{"embedded_image_sha256", " d1 "},       {"embedded_image_phash", "d1|" + h0},
                           {"embedded_image_sha256", "d2"},         {"embedded_image_phash", "d2|" + h0},
                           {"embedded_image_phash", "|" + h0},      {"embedded_image_phash", "d9"},
                           {"Embedded_image_phash", "d8|" + h0}};
  const std::vector<Rec> b{{"embedded_image_sha256", "d1"}, {"embedded_image_phash", "d1|" + h0},
                           {"embedded_image_phash", "d3|" + h5}};
  const auto pairs = FindSimilarPHashPairs(a, b, 0);
  // d1 is shared and does not look for a partner; d2 does, and B's d1 entry,
  // 0 bits away, is the nearest.
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0], std::pair(std::string("d2"), std::string("d1")));
  EXPECT_TRUE(HasSimilarPHash(a, b, 10));
  // Without hashes on the B side there is nothing to pair, whatever the threshold.
  EXPECT_FALSE(HasSimilarPHash(a, std::vector<Rec>{}, 10));
  EXPECT_EQ(SharedHashes({"a", "b", "a", "c"}, {"c", "a"}), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(SharedHashes({}, {"a"}).empty());
}

}  // namespace
}  // namespace tendra::image

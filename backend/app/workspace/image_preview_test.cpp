// Image previews of a pair, figures of a document and the serving of image
// derivatives, over a real store, DOCX bids written here and a private
// derivative folder.
#include <httplib.h>

#include <gtest/gtest.h>

#include "backend/app/services/document_service.h"
#include "backend/app/workspace/image_preview.h"
#include "backend/app/workspace/image_test_fixture.h"
#include "backend/base/fileio.h"
#include "backend/domain/image/compare.h"
#include "backend/platform/shell/bridge.h"
#include "backend/platform/shell/dispatch.h"
#include "backend/platform/shell/events.h"

namespace tendra::app {
namespace {

namespace fs = std::filesystem;

// A full 64-digit digest. Its first two digits, "01", name the subfolder of its derivative, and
// its first 16 serve as a short digest of their own.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// Opens with the JPEG marker bytes and is compared byte for byte with what is served. The space
// after \xE0 ends the hex escape; without it the "a" would be read as a further hex digit.
const std::string kJpeg = "\xFF\xD8\xFF\xE0 a small derivative";

// Holds two derivatives: the full digest with kind "t" and its 16-digit prefix with kind "p". The
// full digest has no "p", which the tests use as the well-formed address that finds nothing.
class ImgDerivMiddlewareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    // The cache root is set through a free function and not passed to the middleware, so it must
    // point at the private folder before the writes below.
    image::SetDerivCacheRoot((dir_.Path() / "deriv").string());
    image::WriteDerivJPEG(kDigest, "t", kJpeg);
    image::WriteDerivJPEG(kDigest.substr(0, 16), "p", kJpeg);
  }
  // Drops the root set in SetUp, so that later tests in this process don't go on using this test's
  // folder.
  void TearDown() override { image::SetDerivCacheRoot(""); }
  // The derivative file's path, for planting odd files.
  fs::path FileOf(const std::string& digest, const std::string& kind) {
    // Sixty-four times "e" with kind "t" becomes deriv/ee/ee...e.t.jpg. This must match the layout
    // the cache reads: a file planted elsewhere would also give 404, and the size test would pass
    // without testing sizes.
    return dir_.Path() / "deriv" / digest.substr(0, 2) / (digest + "." + kind + ".jpg");
  }
  fileio::TempDir dir_;
};

// Rows with handled false are requests the middleware must leave to others; their status 0 is
// never compared. The DELETE row has a malformed address and still expects 405, so the method is
// judged before the address. The lengths 15 and 65 stand beside the accepted 16 and 64.
TEST_F(ImgDerivMiddlewareTest, AnswersDerivativeAddressesOnly) {
  std::string upper = kDigest;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string base = "/img-deriv/" + kDigest;
  struct Case {
    std::string method, path;
    bool handled;
    int status;
  } cases[] = {
      {"GET", base + "/t", true, 200},
      {"GET", "/img-deriv/" + upper + "/t", true, 200},
      {"GET", base + "/T", true, 200},
      {"GET", base + "/t/", true, 200},
      {"GET", "/img-deriv/" + kDigest.substr(0, 16) + "/p", true, 200},
      {"GET", "/img-deriv/" + kDigest.substr(0, 15) + "/t", true, 404},
      {"GET", base + "0/t", true, 404},
      {"GET", base + "/x", true, 404},
      {"GET", base + "/p", true, 404},  // no preview was made
      {"GET", base + "/t/extra", true, 404},
      {"GET", "/img-deriv/" + kDigest, true, 404},
      {"GET", "/img-deriv/../img-deriv/" + kDigest + "/t", true, 404},
      {"GET", base + "/../t", true, 404},
      {"GET", "/img-deriv/../../etc/t", true, 404},
      {"GET", "/img-deriv/" + kDigest.substr(0, 62) + "..", true, 404},
      {"POST", base + "/t", true, 405},
      {"DELETE", "/img-deriv/nothing", true, 405},
      {"POST", "/index.html", false, 0},
      {"GET", "/img-deriv", false, 0},
      {"GET", "/img-derivative/" + kDigest + "/t", false, 0},
      {"GET", "/assets/app.js", false, 0},
  };
  const shell::Middleware mw = ImgDerivMiddleware();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    shell::HttpResponse res;
    ASSERT_EQ(mw({c.method, c.path}, res), c.handled);
    // An unhandled request leaves no answer to check.
    if (!c.handled) continue;
    EXPECT_EQ(res.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(res.body, kJpeg);
      EXPECT_EQ(res.contentType, "image/jpeg");
      EXPECT_EQ(res.headers.find("Cache-Control")->second, kDerivCacheControl);
    } else if (c.status == 404) {
      EXPECT_EQ(res.body, "404 page not found\n");
      EXPECT_EQ(res.contentType, "text/plain; charset=utf-8");
      EXPECT_EQ(res.headers.find("X-Content-Type-Options")->second, "nosniff");
    } else {
      EXPECT_TRUE(res.body.empty());
    }
  }
}

// HEAD takes the same way as GET, with the same status and headers, but the body stays empty even
// when the file exists.
TEST_F(ImgDerivMiddlewareTest, HeadAnswersWithoutBody) {
  const shell::Middleware mw = ImgDerivMiddleware();
  shell::HttpResponse present, missing;
  ASSERT_TRUE(mw({"HEAD", "/img-deriv/" + kDigest + "/t"}, present));
  EXPECT_EQ(present.status, 200);
  EXPECT_TRUE(present.body.empty());
  EXPECT_EQ(present.contentType, "image/jpeg");
  EXPECT_EQ(present.headers.count("Cache-Control"), 1u);
  ASSERT_TRUE(mw({"HEAD", "/img-deriv/" + kDigest + "/p"}, missing));
  EXPECT_EQ(missing.status, 404);
}

TEST_F(ImgDerivMiddlewareTest, EmptyAndOversizedFilesAreNotServed) {
  // Both names are valid hex digests, so the 404 below can only come from the file's size and not
  // from the address check.
  const std::string empty(64, 'e'), huge(64, 'f');
  fs::create_directories(FileOf(empty, "t").parent_path());
  ASSERT_TRUE(fileio::WriteFileAtomic(FileOf(empty, "t"), ""));
  fs::create_directories(FileOf(huge, "t").parent_path());
  // One byte above the limit, the smallest size that must be refused.
  ASSERT_TRUE(fileio::WriteFileAtomic(FileOf(huge, "t"), std::string(kMaxServedDerivBytes + 1, 'x')));
  const shell::Middleware mw = ImgDerivMiddleware();
  for (const std::string& d : {empty, huge}) {
    shell::HttpResponse res;
    ASSERT_TRUE(mw({"GET", "/img-deriv/" + d + "/t"}, res));
    EXPECT_EQ(res.status, 404) << d;
  }
}

// Through the bridge: the session check comes first, so no derivative leaves
// without the launch token.
TEST_F(ImgDerivMiddlewareTest, BridgeChecksTheSessionBeforeServing) {
  shell::Dispatcher table;
  shell::EventHub hub;
  const shell::AssetServer assets({});
  // Declared after the table, hub and assets it is built from, so it is destroyed before them.
  shell::Bridge bridge(table, hub, assets, ImgDerivMiddleware());
  ASSERT_TRUE(bridge.Start());
  // The port is asked for only after Start has succeeded.
  httplib::Client c("127.0.0.1", bridge.Port());
  const std::string path = "/img-deriv/" + kDigest + "/t";
  // The derivative exists and the address is right, so the missing token is the only reason for
  // the 403.
  auto refused = c.Get(path.c_str());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  auto served = c.Get(path.c_str(), {{"X-Varnel-Token", bridge.Token()}});
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->body, kJpeg);
  EXPECT_EQ(served->get_header_value("Content-Type"), "image/jpeg");
  auto head = c.Head(path.c_str(), {{"X-Varnel-Token", bridge.Token()}});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());
  // With a valid token the middleware's own 404 must come through the bridge with its body and
  // headers unchanged.
  auto missing = c.Get(("/img-deriv/" + kDigest + "/p").c_str(), {{"X-Varnel-Token", bridge.Token()}});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "404 page not found\n");
  EXPECT_EQ(missing->get_header_value_count("X-Content-Type-Options"), 1u);  // not doubled by the default
  EXPECT_EQ(missing->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  auto post = c.Post(path.c_str(), {{"X-Varnel-Token", bridge.Token()}}, "", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  bridge.Stop();
}

class ImagePreviewTest : public ImageStoreFixture {
 protected:
  Result<ImagePreviewDTO> Preview(const std::string& pairId, int64_t index, const std::string& side) {
    return GetPairImagePreview(*compare_, *docs_, pairId, index, side);
  }
  // The index of the first stored match whose A side has the digest.
  static int64_t IndexOf(const std::string& column, const std::string& digestA) {
    // A column that doesn't parse leaves j false, so the loop is skipped and the result is -1, as
    // for a digest that is not there. Callers assert an index of 0 or more before using it.
    auto j = ParseJson(column);
    for (size_t i = 0; j && i < (*j)["matches"].size(); ++i)
      if ((*j)["matches"][i]["sha256A"] == digestA) return static_cast<int64_t>(i);
    return -1;
  }
};

// The pair is stored with an empty image column. Each bid has three pictures, so index 99 is out
// of range whether matches are read from the column or computed from the files.
TEST_F(ImagePreviewTest, ArgumentsAreCheckedFirst) {
  const auto pair = StoredPair(pathA_, pathB_, "");
  struct Case {
    std::string pair;
    int64_t index;
    std::string side, error;
  } cases[] = {
      {pair.ID, 0, "c", std::string(kErrSideAB)},
      {pair.ID, 0, "", std::string(kErrSideAB)},
      {pair.ID, -1, "a", std::string(kErrMatchIndexRange)},
      {"no-such-pair", 0, "a", std::string(compare::kErrPairNotFound)},
      {pair.ID, 99, "b", std::string(kErrMatchIndexRange)},
  };
  for (const Case& c : cases) {
    auto r = Preview(c.pair, c.index, c.side);
    ASSERT_FALSE(r) << c.side << c.index;
    EXPECT_EQ(r.error().Text(), c.error);
  }
}

TEST_F(ImagePreviewTest, StoredMatchGivesAPreviewReference) {
  auto summary = image::ComparePairSummaryJSON(pathA_, pathB_);
  ASSERT_TRUE(summary);
  const auto pair = StoredPair(pathA_, pathB_, *summary);
  // Looked up by digest, so the test doesn't depend on the order in which the comparison lists its
  // matches.
  const int64_t shared = IndexOf(*summary, Sha(pics_.shared));
  ASSERT_GE(shared, 0);
  // The side is accepted with spaces and in upper case, and comes back as "b".
  auto r = Preview(pair.ID, shared, " B ");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->Side, "b");
  EXPECT_EQ(r->MatchIndex, shared);
  // The reference is the picture's digest and no data URL is sent. The call has also written both
  // the "p" and the "t" derivative, so the reference can be served at once.
  EXPECT_EQ(r->PreviewRef, Sha(pics_.shared));
  EXPECT_TRUE(r->DataURL.empty());
  EXPECT_TRUE(image::HasDerivJPEG(Sha(pics_.shared), "p"));
  EXPECT_TRUE(image::HasDerivJPEG(Sha(pics_.shared), "t"));
  // The empty data URL and empty reason are left out of the JSON altogether.
  EXPECT_EQ(ToJson(*r).dump(),
            R"({"previewRef":")" + Sha(pics_.shared) + R"(","side":"b","matchIndex":)" + std::to_string(shared) + "}");

  // Both bids hold the same blob, so it is a stored match like any other. Its format can't be
  // previewed, which gives a reason in a successful result, not an error.
  const int64_t emf = IndexOf(*summary, Sha(pics_.emf));
  ASSERT_GE(emf, 0);
  auto vec = Preview(pair.ID, emf, "a");
  ASSERT_TRUE(vec);
  EXPECT_EQ(vec->EmptyReason, kReasonUnsupported);
}

TEST_F(ImagePreviewTest, WithoutAStoredMatchTheDocumentsAreComparedAgain) {
  // The column is valid JSON but lists no matches, so index 0 can only be answered from the files.
  const auto pair = StoredPair(pathA_, pathB_, R"({"exactCount":0,"similarCount":0,"countA":0,"countB":0,"matches":[]})");
  auto r = Preview(pair.ID, 0, "a");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_FALSE(r->PreviewRef.empty());
  // The bids have three picture pairs (shared, near and emf), so index 3 lies past them even after
  // the new comparison.
  auto past = Preview(pair.ID, 3, "a");
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().Text(), kErrMatchIndexRange);

  // Two files without extractable pictures: nothing to fall back on.
  const auto docs = StoredPair((dir_.Path() / "a.doc").string(), (dir_.Path() / "b.doc").string(), "");
  auto none = Preview(docs.ID, 0, "a");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), kErrMatchIndexRange);
}

// Each case returns a preview record with a reason, where a bad argument would return an error.
TEST_F(ImagePreviewTest, EmptyReasons) {
  const std::string unknown(64, 'c');
  // The column names a digest that neither bid contains, so both files can be read but no bytes
  // are found for it.
  const std::string column = R"({"exactCount":1,"similarCount":0,"countA":1,"countB":1,"matches":[)"
                             R"({"matchType":"exact","sha256A":")" + unknown + R"(","sha256B":")" + unknown + R"("}]})";
  const auto missing = StoredPair(pathA_, pathB_, column);
  auto noBytes = Preview(missing.ID, 0, "a");
  ASSERT_TRUE(noBytes);
  EXPECT_EQ(noBytes->EmptyReason, kReasonNoBytes);

  const std::string broken = (dir_.Path() / "broken.docx").string();
  ASSERT_TRUE(fileio::WriteFileAtomic(broken, "not a zip archive"));
  // The column is the same as before and only file A differs, which separates a failed extraction
  // from a picture that is missing.
  const auto unreadable = StoredPair(broken, pathB_, column);
  auto failed = Preview(unreadable.ID, 0, "a");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->EmptyReason, kReasonExtractFailed);
  // Side b is readable, but with an empty column both files must be compared again, and the broken
  // A makes that fail.
  auto fallback = Preview(StoredPair(broken, pathB_, "").ID, 0, "b");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->EmptyReason, kReasonExtractFailed);

  image::EmbeddedImage notAPicture;
  notAPicture.Format = "png";
  notAPicture.Data = std::make_shared<const std::string>("garbage that decodes as nothing");
  EXPECT_EQ(previewFromEmbedded(unknown, 2, "a", notAPicture).EmptyReason, kReasonEncodeFailed);
  // These bytes decode no better than the ones before, yet the reason is the size: the limit is
  // checked before decoding.
  notAPicture.Data = std::make_shared<const std::string>(image::kPreviewInputLimit + 1, 'x');
  EXPECT_EQ(previewFromEmbedded(unknown, 2, "a", notAPicture).EmptyReason, kReasonTooLarge);
}

// The service gets the document repository and null for its other dependencies, so tests here must
// keep to calls that don't need those.
class DocumentFigureTest : public ImageStoreFixture {
 protected:
  void SetUp() override {
    // The base goes first: it sets up the store and writes the bids the service reads.
    ImageStoreFixture::SetUp();
    svc_ = std::make_unique<DocumentService>(nullptr, docs_, nullptr, nullptr);
  }
  std::unique_ptr<DocumentService> svc_;
};

// Ordinals count from 1 in drawing order. The data URL carries the original picture bytes, not a
// derivative.
TEST_F(DocumentFigureTest, FiguresByOrdinal) {
  const std::string id = StoredDoc(pathA_, "docx");
  auto first = svc_->GetDocumentFigure(id, 1);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ((*first)["docId"], id);
  EXPECT_EQ((*first)["figureOrdinal"], 1);
  EXPECT_EQ((*first)["mimeType"], "image/png");
  EXPECT_EQ((*first)["dataUrl"], "data:image/png;base64," + text::Base64Encode(pics_.shared));
  EXPECT_EQ((*first)["fileName"], "image1.png");

  auto vec = svc_->GetDocumentFigure(id, 3);
  ASSERT_TRUE(vec) << vec.error().Text();
  EXPECT_EQ(vec->dump(), R"({"docId":")" + id +
                             R"(","figureOrdinal":3,"mimeType":"application/octet-stream","fileName":"image3.emf",)"
                             R"("unsupportedHint":")" + std::string(kVectorFigureHint) + R"("})");

  struct Case {
    std::string doc;
    int64_t ordinal;
    std::string error;
  } errors[] = {
      {id, 0, std::string(kErrFigureOrdinal)},
      {id, -2, std::string(kErrFigureOrdinal)},
      {id, 4, "[ERR_NOT_FOUND] 文档无图序 4"},
      {"no-such-doc", 1, std::string(kErrDocNotFound)},
  };
  for (const Case& c : errors) {
    auto r = svc_->GetDocumentFigure(c.doc, c.ordinal);
    ASSERT_FALSE(r) << c.ordinal;
    EXPECT_EQ(r.error().Text(), c.error);
  }
  const std::string broken = (dir_.Path() / "broken.docx").string();
  ASSERT_TRUE(fileio::WriteFileAtomic(broken, "not a zip archive"));
  auto failed = svc_->GetDocumentFigure(StoredDoc(broken, "docx"), 1);
  ASSERT_FALSE(failed);
  // Only the prefix is fixed; the text after it comes from the failed extraction.
  EXPECT_TRUE(failed.error().Text().starts_with("[ERR_PARSE_FAILED] 提取图片失败: ")) << failed.error().Text();
}

// A compressed vector figure is no PNG: it gets the hint record like EMF and WMF.
TEST_F(DocumentFigureTest, MimeTypesByFormat) {
  // An empty format falls back to the extension in any case, as "b.WMZ" shows. Formats without a
  // type of their own, such as tif and svg, are sent as image/png.
  struct Case {
    std::string format, fileName, mime;
    bool data;
  } cases[] = {
      {"bmp", "a.bmp", "image/bmp", true},     {"GIF", "a.gif", "image/gif", true},
      {"jpg", "a.jpg", "image/jpeg", true},    {"jpeg", "a.jpeg", "image/jpeg", true},
      {"", "a.tif", "image/png", true},        {"svg", "a.svg", "image/png", true},
      {"emf", "a.emf", "application/octet-stream", false},
      {"wmf", "a.wmf", "application/octet-stream", false},
      {"emz", "a.emz", "application/octet-stream", false},
      {"", "b.WMZ", "application/octet-stream", false},
  };
  for (const Case& c : cases) {
    image::EmbeddedImage img;
    img.Format = c.format;
    img.FileName = c.fileName;
    // Three bytes make exactly four base64 characters, so "xyz" becomes "eHl6" without padding.
    img.Data = std::make_shared<const std::string>("xyz");
    const Json j = documentFigureDTO("d", 2, img);
    EXPECT_EQ(j["mimeType"], c.mime) << c.fileName;
    // A record has either the data or the hint, never both.
    EXPECT_EQ(j.contains("dataUrl"), c.data) << c.fileName;
    EXPECT_EQ(j.contains("unsupportedHint"), !c.data) << c.fileName;
    if (c.data) {
      EXPECT_EQ(j["dataUrl"], "data:" + c.mime + ";base64,eHl6");
    }
  }
}

}  // namespace
}  // namespace tendra::app

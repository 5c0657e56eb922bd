// Extraction with digests and perceptual hashes of a generated DOCX and a
// generated PDF of 200 pictures each (JPEG and PNG, 320 x 240), against reading
// the same archive entries and the same stream bytes without decoding them; and
// previews (1280 pixels, quality 72) of 20 pictures of 2400 x 1800, against
// decoding the same pictures alone. A third line sets the PDF extraction
// against decoding its 200 pictures alone, the part of it the hash needs. Each
// pair is timed in the same run (median of several rounds) and the ratio
// printed.
//
// Usage: bench_images [rounds]   (default 7)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "backend/base/fileio.h"
#include "backend/base/hash.h"
#include "backend/domain/image/deriv.h"
#include "backend/domain/image/extract.h"
#include "backend/platform/image/image.h"
#include "backend/platform/image/testing/pictures.h"
#include "backend/platform/pdf/testing/minimal_pdf.h"
#include "backend/platform/zip/testing/zip_writer.h"
#include "backend/platform/zip/zip.h"

namespace {

using namespace tendra;
namespace pt = codec::testing;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double TimeMs(const std::function<void()>& fn) {
  const auto t0 = Clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void Report(const char* what, const char* base, int rounds, const std::function<void()>& work,
            const std::function<void()>& baseline) {
  std::vector<double> w, b;
  for (int r = 0; r <= rounds; ++r) {  // round 0 warms up
    const double tw = TimeMs(work), tb = TimeMs(baseline);
    if (r > 0) {
      w.push_back(tw);
      b.push_back(tb);
    }
  }
  const double mw = Median(w), mb = Median(b);
  std::printf("%-34s %9.2f ms   %-30s %9.2f ms   ratio %.1f\n", what, mw, base, mb, mw / mb);
}

std::string Picture(int i, bool jpeg) {
  const codec::Picture p = pt::Pattern(320, 240, static_cast<uint32_t>(i));
  return jpeg ? pt::Jpeg(p, 80) : pt::Png(p);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  fileio::TempDir dir;
  if (!dir.Ok()) return 1;

  // A DOCX of 200 pictures in word/media.
  std::vector<zip::testing::Part> parts{{"word/document.xml", zip::testing::DocumentXml("<w:p/>")}};
  std::vector<std::string> pictures;
  for (int i = 0; i < 200; ++i) {
    pictures.push_back(Picture(i, i % 2 == 0));
    parts.push_back({"word/media/image" + std::to_string(i) + (i % 2 == 0 ? ".jpeg" : ".png"), pictures.back()});
  }
  const std::string docx = (dir.Path() / "bench.docx").string();
  if (!zip::testing::MakeDocx(docx, parts)) return 1;

  // A PDF of the same 200 pictures: JPEG as DCTDecode streams, PNG bytes stored
  // unfiltered (both are hashed as stored).
  pdf::testing::Spec spec;
  spec.pages.push_back({});
  for (int i = 0; i < 200; ++i) {
    const std::string& data = pictures[static_cast<size_t>(i)];
    spec.extraObjects.push_back(std::string("<< /Type /XObject /Subtype /Image") +
                                (i % 2 == 0 ? " /Filter /DCTDecode" : "") + " /Length " +
                                std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }
  const std::string pdfBytes = pdf::testing::Build(spec);
  const std::string pdf = (dir.Path() / "bench.pdf").string();
  if (!fileio::WriteFileAtomic(pdf, pdfBytes)) return 1;
  std::vector<std::pair<size_t, size_t>> streams;  // offset, length
  for (const std::string& data : pictures) streams.emplace_back(pdfBytes.find(data), data.size());

  size_t sink = 0;
  std::printf("bench_images (%d rounds, median)\n", rounds);
  Report("docx: extract 200 with hashes", "read the 200 entries", rounds,
         [&] { sink += image::ExtractFingerprintsFromPath(docx).value().size(); },
         [&] {
           auto a = zip::Archive::Open(docx).value();
           for (const auto& e : a.Entries())
             if (e.name.starts_with("word/media/")) sink += a.ReadAll(e).value().size();
         });
  Report("pdf: extract 200 with hashes", "read the 200 streams", rounds,
         [&] { sink += image::ExtractFingerprintsFromPath(pdf).value().size(); },
         [&] {
           const int fd = ::open(pdf.c_str(), O_RDONLY | O_CLOEXEC);
           std::string buf;
           for (const auto& [off, len] : streams) {
             buf.resize(len);
             sink += static_cast<size_t>(::pread(fd, buf.data(), len, static_cast<off_t>(off)));
           }
           ::close(fd);
         });

  // Most of an extraction is decoding for the hash: the same pictures decoded.
  Report("pdf: extract 200 with hashes", "decode the 200 alone", rounds,
         [&] { sink += image::ExtractFingerprintsFromPath(pdf).value().size(); },
         [&] {
           for (const auto& p : pictures) sink += codec::Decode(p).value().width;
         });

  std::vector<std::string> large;
  for (int i = 0; i < 20; ++i) large.push_back(pt::Jpeg(pt::Pattern(2400, 1800, static_cast<uint32_t>(i)), 85));
  Report("previews of 20 at 2400 x 1800", "decode the 20 alone", rounds,
         [&] {
           for (const auto& j : large)
             sink += image::PreviewJPEGBounded(j, image::kPreviewSide, image::kPreviewInputLimit,
                                               image::kPreviewOutputLimit)
                         .value_or("")
                         .size();
         },
         [&] {
           for (const auto& j : large) sink += codec::Decode(j).value().rgb.size();
         });
  std::printf("(checksum %zu)\n", sink % 1000);
  return 0;
}

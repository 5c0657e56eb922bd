// EvidenceMatch over 20 generated bids: all 190 pairs, with one worker (the
// baseline, as under memory pressure) and with four, in the same process over
// the same documents. Five bids are near copies of one another (most paragraphs
// and the staff table kept, some edited); the others share only stock phrases.
// Prints pairs per second for both, the speed-up, and the peak resident size.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "backend/base/utf8.h"
#include "backend/domain/similarity/screen_match.h"

namespace {

using tendra::normalize::NormalizedDocument;
using tendra::normalize::Paragraph;
namespace sim = tendra::similarity;

// Bids 0 to 4 are the near-copy group, the original included, so 10 of the 20 * 19 / 2 = 190 pairs
// are close ones.
constexpr int kBids = 20;
constexpr int kCopies = 5;
constexpr int kParagraphs = 150;
constexpr int kTableRows = 12;

// A 64-bit linear congruential generator: the same seed and the same order of calls give the same
// bids. Below returns 0 to n - 1 and needs n above zero.
class Gen {
 public:
  explicit Gen(uint64_t seed) : x_(seed) {}
  uint32_t Below(uint32_t n) {
    x_ = x_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // Takes the high bits, since the low bits of a generator modulo a power of two repeat after
    // short periods.
    return static_cast<uint32_t>((x_ >> 33) % n);
  }

 private:
  uint64_t x_;
};

// Two to four characters from U+4E00 to U+59B7.
std::string Word(Gen& g) {
  std::string w;
  const int n = 2 + static_cast<int>(g.Below(3));
  for (int i = 0; i < n; ++i) tendra::utf8::AppendRune(w, 0x4E00 + g.Below(3000));
  return w;
}

// Adds whole words until the length is reached, so it can overshoot by up to three runes before
// the full stop: 12 gives 13 to 16 in total.
std::string Sentence(Gen& g, int runes) {
  std::string s;
  while (tendra::utf8::RuneCount(s) < static_cast<size_t>(runes)) s += Word(g);
  return s + "。";
}

struct Bid {
  std::vector<std::string> body;
  std::vector<std::vector<std::string>> table;
};

// About one paragraph in ten is a stock phrase, which is what unrelated bids have in common; the
// rest aim at 40 to 119 runes. stock must not be empty, as its size is the divisor in Below.
Bid Fresh(Gen& g, const std::vector<std::string>& stock) {
  Bid b;
  for (int i = 0; i < kParagraphs; ++i) {
    b.body.push_back(g.Below(10) == 0 ? stock[g.Below(static_cast<uint32_t>(stock.size()))]
                                      : Sentence(g, 40 + static_cast<int>(g.Below(80))));
  }
  for (int r = 0; r < kTableRows; ++r) b.table.push_back({Word(g), Word(g) + Word(g), Sentence(g, 12)});
  return b;
}

// On average 10% of the paragraphs are replaced, 20% get a word at each end with the old text
// intact between them, and 70% stay as they are. Two copies of one base are edited independently,
// so only about half of their paragraphs (0.7 * 0.7) are untouched in both.
Bid NearCopy(Gen& g, const Bid& base) {
  Bid b = base;
  for (std::string& p : b.body) {
    const uint32_t roll = g.Below(10);
    if (roll == 0) p = Sentence(g, 60);              // rewritten
    else if (roll < 3) p = Word(g) + p + Word(g);  // a few characters changed
  }
  for (auto& row : b.table) {
    // Only the middle cell changes, so the row keeps its first and last cells.
    if (g.Below(4) == 0) row[1] = Word(g);
  }
  return b;
}

tendra::normalize::NormalizedDocumentPtr ToDoc(const std::string& id, const Bid& b) {
  auto d = std::make_shared<NormalizedDocument>();
  d->DocID = id;
  d->SourceFormat = "docx";
  // Index is the position in the list, shared by body and table: after 150 body paragraphs the
  // first cell gets 150, and row 2, column 1 gets 157.
  auto add = [&](Paragraph p) {
    p.Index = static_cast<int>(d->Paragraphs.size());
    d->Paragraphs.push_back(std::move(p));
  };
  for (const std::string& t : b.body) {
    Paragraph p;
    p.Text = t;
    add(std::move(p));
  }
  for (size_t r = 0; r < b.table.size(); ++r) {
    for (size_t c = 0; c < b.table[r].size(); ++c) {
      Paragraph p;
      p.Text = b.table[r][c];
      p.BlockType = "table";
      p.PathKey = "t/0/r/" + std::to_string(r) + "/c/" + std::to_string(c);
      p.TableRow = static_cast<int>(r);
      p.TableCol = static_cast<int>(c);
      add(std::move(p));
    }
  }
  return d;
}

// On Linux ru_maxrss is in KiB. It is the high-water mark of the whole process, so it covers
// building the documents and both runs together.
double PeakResidentMiB() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

}  // namespace

// Times the same candidates with one worker and then with four, and exits with 1 when matching
// fails or the two runs find different numbers of segments.
int main() {
  Gen g(20261226);
  std::vector<std::string> stock;
  for (int i = 0; i < 40; ++i) stock.push_back(Sentence(g, 50));
  std::vector<Bid> bids;
  bids.push_back(Fresh(g, stock));
  // Each copy derives from bid 0, not from the copy before it, so edits do not pile up along the
  // group.
  for (int i = 1; i < kCopies; ++i) bids.push_back(NearCopy(g, bids[0]));
  while (static_cast<int>(bids.size()) < kBids) bids.push_back(Fresh(g, stock));

  sim::DocumentMap docs;
  std::vector<std::string> ids;
  for (int i = 0; i < kBids; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "bid%02d", i);
    ids.push_back(id);
    docs[id] = ToDoc(id, bids[static_cast<size_t>(i)]);
  }
  std::vector<sim::PairCandidate> candidates;
  for (int i = 0; i < kBids; ++i) {
    // j starts above i, so each pair appears once and no bid meets itself.
    for (int j = i + 1; j < kBids; ++j) candidates.push_back({ids[static_cast<size_t>(i)], ids[static_cast<size_t>(j)], 0.5});
  }
  // The same values as AnalysisMatchOptions with table rows on, except that PairThreads keeps its
  // default.
  sim::MatchOptions o;
  o.MinOverlapRunes = 8;
  o.NgramThreshold = 0.5;
  o.SegmentMatchThreshold = 0.25;
  o.EnableExactRunsPass = true;
  o.EnableTableRowMatch = true;

  const sim::Service service;
  double seconds[2] = {0, 0};
  size_t segments[2] = {0, 0};
  const int workers[2] = {1, 4};
  for (int k = 0; k < 2; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    // The flag is true for the one-worker baseline only. The timer covers this call alone, not the
    // building of documents or the counting of segments.
    auto r = sim::EvidenceMatchWith(service, {}, candidates, docs, nullptr, o, workers[k] == 1, workers[k],
                                    sim::matchOnePair);
    seconds[k] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!r) {
      std::fprintf(stderr, "evidence match failed: %s\n", r.error().Text().c_str());
      return 1;
    }
    for (const sim::PairResult& p : *r) segments[k] += p.Segments.size();
  }
  const double pairs = static_cast<double>(candidates.size());
  std::printf("pairs: %zu, segments: %zu (1 worker) / %zu (4 workers)\n", candidates.size(), segments[0], segments[1]);
  std::printf("1 worker (baseline): %.3f s, %.1f pairs/s\n", seconds[0], pairs / seconds[0]);
  std::printf("4 workers:           %.3f s, %.1f pairs/s\n", seconds[1], pairs / seconds[1]);
  std::printf("speed-up: %.2fx\n", seconds[0] / seconds[1]);
  std::printf("peak resident size: %.1f MiB\n", PeakResidentMiB());
  // Compares totals only, so equal counts do not show that the segments themselves are the same.
  return segments[0] == segments[1] ? 0 : 1;
}

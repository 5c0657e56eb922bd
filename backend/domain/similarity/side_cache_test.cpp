#include "backend/domain/similarity/side_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stop_token>
#include <string>
#include <tuple>
#include <vector>

#include "backend/base/utf8.h"
#include "backend/pkg/memguard/memguard.h"

namespace tendra::similarity {
namespace {

using Doc = std::vector<normalize::Paragraph>;

// A side of random Han texts over a small alphabet (so that grams recur and
// the frequency ceiling and low-frequency keys both come into play), some too
// short to index, and a stretch every document shares.
Doc RandomDoc(uint64_t seed, int first) {
  uint64_t x = seed;
  auto next = [&](uint32_t n) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>((x >> 33) % n);
  };
  Doc d;
  for (int i = 0; i < 120; ++i) {
    std::u32string r;
    const uint32_t len = next(6) == 0 ? 3 : 8 + next(50);
    for (uint32_t k = 0; k < len; ++k) r.push_back(0x4E00 + next(30));
    if (i % 10 == 0) r += U"投标人应当完全响应招标文件的实质性要求";
    normalize::Paragraph p;
    p.Index = first + i;
    p.Text = utf8::FromRunes(r);
    d.push_back(std::move(p));
  }
  return d;
}

IndexOptions Options() {
  IndexOptions o;
  o.MinOverlapRunes = 8;
  o.Threads = 3;
  return o;
}

// Everything a pair index holds that the matcher reads.
struct Seen {
  std::vector<std::tuple<uint64_t, int, int, uint32_t>> main, gram;
  int dfMax = 0, total = 0;
  std::vector<int> counts;
  std::vector<std::vector<int>> candidates;
  friend bool operator==(const Seen&, const Seen&) = default;
};

Seen SeenOf(const InvertedIndex& ix, const Doc& a) {
  Seen s;
  for (const posting& p : ix.sideB->main) s.main.emplace_back(p.h, p.idx, p.at, p.first);
  for (const posting& p : ix.gram) s.gram.emplace_back(p.h, p.idx, p.at, p.first);
  s.dfMax = ix.dfMax;
  s.total = ix.total;
  for (const auto* side : {&ix.sideA->paras, &ix.sideB->paras})
    for (const IndexedParaPtr& p : *side)
      for (const winPos& w : p->grams) s.counts.push_back(ix.Count(w.h));
  for (const normalize::Paragraph& p : a) {
    std::vector<int> windows;
    InvertedIndexStats stats;
    auto c = ix.CandidatesForA({}, p.Index, windows, stats);
    EXPECT_TRUE(c.has_value());
    s.candidates.push_back(c.value_or(std::vector<int>{}));
    s.candidates.push_back(windows);
  }
  return s;
}

// A document's side, built once and read as A in one pair and as B in
// another, gives every pair the index its paragraphs give; so does a cache
// too small to hold anything, which builds every side again.
TEST(SideCacheTest, SharedSidesGiveEveryPairTheIndexOfItsParagraphs) {
  auto a = std::make_shared<const Doc>(RandomDoc(11, 0));
  auto b = std::make_shared<const Doc>(RandomDoc(22, 1000));
  auto c = std::make_shared<const Doc>(RandomDoc(33, 2000));
  const std::vector<std::pair<std::shared_ptr<const Doc>, std::shared_ptr<const Doc>>> pairs = {
      {a, b}, {b, a}, {c, b}, {a, c}, {b, c}};
  for (size_t bound : {size_t{1} << 30, size_t{1}}) {
    SideCache cache(bound);
    auto side = [&](const std::shared_ptr<const Doc>& d) {
      auto got = cache.Get(d, 8, 0, [&] { return BuildIndexedSide({}, *d, Options()); });
      EXPECT_TRUE(got.has_value());
      return *got;
    };
    for (const auto& [x, y] : pairs) {
      auto fresh = BuildInvertedIndexContext({}, *x, *y, Options());
      auto shared = BuildInvertedIndexContext({}, side(x), side(y), Options());
      ASSERT_TRUE(fresh.has_value() && shared.has_value());
      EXPECT_EQ(SeenOf(**shared, *x), SeenOf(**fresh, *x)) << "bound " << bound;
    }
    EXPECT_EQ(cache.Builds(), bound == 1 ? 10 : 3) << "each document's side is built once while it is held";
  }
}

TEST(SideCacheTest, ACancelledBuildKeepsNothingAndTheNextAskBuilds) {
  auto d = std::make_shared<const Doc>(RandomDoc(44, 0));
  SideCache cache;
  std::stop_source stopped;
  stopped.request_stop();
  auto cancelled = cache.Get(d, 8, 0, [&] { return BuildIndexedSide(stopped.get_token(), *d, Options()); });
  EXPECT_FALSE(cancelled.has_value());
  auto built = cache.Get(d, 8, 0, [&] { return BuildIndexedSide({}, *d, Options()); });
  ASSERT_TRUE(built.has_value());
  EXPECT_FALSE((*built)->paras.empty());
  EXPECT_EQ(cache.Builds(), 1);
  // Another minimum overlap is another side.
  auto other = cache.Get(d, 12, 0, [&] {
    IndexOptions o = Options();
    o.MinOverlapRunes = 12;
    return BuildIndexedSide({}, *d, o);
  });
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(other->get(), built->get());
  EXPECT_EQ(cache.Builds(), 2);
  // The memory guard's release lets held sides go; a pair still reading one
  // keeps it, and the next ask builds it again.
  memguard::Release();
  EXPECT_FALSE((*built)->paras.empty());
  ASSERT_TRUE(cache.Get(d, 8, 0, [&] { return BuildIndexedSide({}, *d, Options()); }).has_value());
  EXPECT_EQ(cache.Builds(), 3);
}

TEST(SideCacheTest, EachFigureIsWorkedOutOncePerDocument) {
  auto d = std::make_shared<const Doc>(RandomDoc(55, 0));
  auto e = std::make_shared<const Doc>(RandomDoc(66, 0));
  SideCache cache;
  int computed = 0;
  auto figure = [&](const std::shared_ptr<const Doc>& doc, SideCache::Figure f, uint64_t value) {
    return cache.FigureOf(doc, 8, 0, f, [&] {
      ++computed;
      return value;
    });
  };
  EXPECT_EQ(figure(d, SideCache::Figure::ContentDigest, 7), 7u);
  EXPECT_EQ(figure(d, SideCache::Figure::ContentDigest, 9), 7u);  // kept, not worked out again
  EXPECT_EQ(figure(d, SideCache::Figure::RuneCount, 42), 42u);
  EXPECT_EQ(figure(e, SideCache::Figure::ContentDigest, 8), 8u);
  cache.LetGoAll();  // figures are not let go with the sides
  EXPECT_EQ(figure(d, SideCache::Figure::RuneCount, 0), 42u);
  EXPECT_EQ(computed, 3);
}

// A document's collection figures are held under the bound with its side: past
// it the document used longest ago lets them go (its readers keep theirs) and
// they are worked out again when asked for; another fingerprint is another
// figure, and the memory guard's release lets them go.
TEST(SideCacheTest, CollectionFiguresAreHeldUnderTheBound) {
  auto docOf = [](uint64_t seed) {
    auto d = std::make_shared<normalize::NormalizedDocument>();
    d->Paragraphs = RandomDoc(seed, 0);
    for (const normalize::Paragraph& p : d->Paragraphs) d->FullText += p.Text + "\n";
    return std::shared_ptr<const normalize::NormalizedDocument>(std::move(d));
  };
  const auto d = docOf(77), e = docOf(88);
  const fingerprint::Service service(16);
  auto fpD = service.Compute({}, d.get());
  auto fpE = service.Compute({}, e.get());
  ASSERT_TRUE(fpD.has_value() && fpE.has_value());
  const size_t one = std::max(WorkOutCollectSide(8, d, 0, *fpD)->Bytes, WorkOutCollectSide(8, e, 0, *fpE)->Bytes);
  SideCache cache(one);
  auto ask = [&](const std::shared_ptr<const normalize::NormalizedDocument>& doc,
                 const fingerprint::FingerprintPtr& fp) {
    CollectSidePtr got = cache.Collect(doc, 8, 0, fp.get(), [&] { return WorkOutCollectSide(8, doc, 0, fp); });
    EXPECT_LE(cache.HeldBytes(), one);
    return got;
  };
  const CollectSidePtr first = ask(d, *fpD);
  EXPECT_EQ(ask(d, *fpD), first);
  EXPECT_EQ(cache.CollectBuilds(), 1);
  ask(e, *fpE);  // d's figures go
  EXPECT_FALSE(first->comparable.empty());
  EXPECT_NE(ask(d, *fpD), first);
  EXPECT_EQ(cache.CollectBuilds(), 3);
  const CollectSidePtr other = ask(d, *fpE);
  EXPECT_EQ(other->fingerprint, *fpE);
  EXPECT_EQ(cache.CollectBuilds(), 4);
  memguard::Release();
  EXPECT_EQ(cache.HeldBytes(), 0u);
}

}  // namespace
}  // namespace tendra::similarity

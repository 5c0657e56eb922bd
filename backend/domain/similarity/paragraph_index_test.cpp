#include "backend/domain/similarity/paragraph_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <stop_token>
#include <tuple>

#include "backend/base/fileio.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/domain/parse/pdf/pdf_parser.h"

namespace tendra::similarity {
namespace {

normalize::Paragraph Para(int index, std::string text, bool heading = false) {
  normalize::Paragraph p;
  p.Index = index;
  p.Text = std::move(text);
  p.IsHeading = heading;
  return p;
}

// n distinct Han runes from code point base.
std::string Han(char32_t base, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) utf8::AppendRune(s, base + static_cast<char32_t>(i));
  return s;
}

std::unique_ptr<InvertedIndex> Build(const std::vector<normalize::Paragraph>& a,
                                     const std::vector<normalize::Paragraph>& b, int minOverlap = 8) {
  IndexOptions o;
  o.MinOverlapRunes = minOverlap;
  auto ix = BuildInvertedIndexContext({}, a, b, o);
  EXPECT_TRUE(ix.has_value());
  return std::move(*ix);
}

std::vector<int> Cands(InvertedIndex& ix, int aIdx) {
  auto c = ix.CandidatesForA({}, aIdx);
  EXPECT_TRUE(c.has_value());
  return c.value_or(std::vector<int>{});
}

TEST(WindowTest, RollingHashIsThePolynomialOfEachWindow) {
  const std::u32string r = utf8::ToRunes("投标人应当按照ab1招标文件");
  const std::vector<winPos> w = makeWinPos(r, 4);
  ASSERT_EQ(w.size(), r.size() - 3);
  for (size_t p = 0; p < w.size(); ++p) {
    uint64_t h = 0;
    for (size_t i = 0; i < 4; ++i) h = h * 131 + r[p + i];
    EXPECT_EQ(w[p].h, h) << p;
    EXPECT_EQ(w[p].pos, static_cast<int>(p));
  }
  EXPECT_TRUE(makeWinPos(r, 0).empty());
  EXPECT_TRUE(makeWinPos(utf8::ToRunes("七个汉字的文本"), 8).empty());
  EXPECT_EQ(makeWinPos(utf8::ToRunes("七个汉字的文本"), 4).size(), 4u);
}

TEST(IndexBuildTest, ShortTextsGiveGramsButNoWindowsAndUnderFourNothing) {
  const std::vector<normalize::Paragraph> b{
      Para(0, "七个汉字的标题", true),  // 7 runes: 4 grams, no window
      Para(1, "第三章", true),          // 3 runes: neither; counts as empty
      Para(2, "投标人应当按照招标文件的要求编制投标文件"),
      Para(3, "太短了"),                // not comparable: not indexed
      Para(4, " \t "),                  // nothing left after cleaning
      Para(5, "\xFF\xFE\xFD\xFC\xFB\xFA\xF9\xF8\xF7", true),  // invalid UTF-8 only
  };
  auto ix = Build({}, b);
  ASSERT_EQ(ix->sideB->paras.size(), 3u);
  const IndexedParaPtr seven = ix->ParaB(0);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->clen, 7);
  EXPECT_TRUE(seven->wins.empty());
  EXPECT_EQ(seven->grams.size(), 4u);
  const IndexedParaPtr three = ix->ParaB(1);
  ASSERT_NE(three, nullptr);
  EXPECT_TRUE(three->wins.empty());
  EXPECT_TRUE(three->grams.empty());
  EXPECT_EQ(ix->ParaB(3), nullptr);
  EXPECT_EQ(ix->ParaB(4), nullptr);
  EXPECT_EQ(ix->ParaB(5), nullptr);
  EXPECT_EQ(ix->Stats.IndexedB, 3);
  EXPECT_DOUBLE_EQ(ix->Stats.EmptyRate, 1.0 / 3.0);
  EXPECT_EQ(ix->Stats.Total, 3);
  EXPECT_EQ(ix->Stats.DFMax, 1);
  EXPECT_GE(ix->Stats.PeakAllocMB, 0.0);

  auto none = Build({}, {});
  EXPECT_DOUBLE_EQ(none->Stats.EmptyRate, 0.0);
  EXPECT_TRUE(Cands(*none, 0).empty());
}

TEST(IndexBuildTest, FrequencyCeilingAndLowFrequencyKeys) {
  const std::string three = "共享甲乙";  // in paragraphs 1, 2, 3
  const std::string four = "公用丙丁";   // in paragraphs 0, 1, 2 and 9
  std::vector<normalize::Paragraph> a, b;
  // Ten indexed paragraphs: dfMax = 10 * 20 / 100 + 1 = 3.
  for (int i = 0; i < 4; ++i) {
    std::string text = Han(0x5000 + static_cast<char32_t>(100 * i), 30);
    if (i < 3) text += four;
    if (i > 0) text += three;
    (i % 2 ? a : b).push_back(Para(i, text));
  }
  for (int i = 4; i < 9; ++i) b.push_back(Para(i, Han(0x6000 + static_cast<char32_t>(100 * i), 20)));
  b.push_back(Para(9, four, true));  // a heading made of the common gram alone
  auto ix = Build(a, b);
  ASSERT_EQ(ix->total, 10);
  EXPECT_EQ(ix->dfMax, 3);
  EXPECT_EQ(ix->Stats.DFMax, 3);

  const uint64_t hThree = makeWinPos(utf8::ToRunes(three), 4)[0].h;
  const uint64_t hFour = makeWinPos(utf8::ToRunes(four), 4)[0].h;
  EXPECT_EQ(ix->Count(hThree), 3);
  EXPECT_EQ(ix->Count(hFour), 4);
  // Paragraphs 0 and 2 are on side B; 2 holds both grams, 0 only the common one.
  std::vector<uint64_t> keys = ix->queryKeys(ix->ParaB(2)->grams);
  EXPECT_TRUE(std::binary_search(keys.begin(), keys.end(), hThree));
  EXPECT_FALSE(std::binary_search(keys.begin(), keys.end(), hFour));
  keys = ix->queryKeys(ix->ParaB(0)->grams);
  EXPECT_FALSE(std::binary_search(keys.begin(), keys.end(), hFour));
  EXPECT_EQ(keys.size(), ix->ParaB(0)->grams.size() - 1);  // every other gram is rare
  // For the heading the common gram is among its k lowest-frequency grams.
  const std::vector<uint64_t> headingKeys = ix->queryKeys(ix->ParaB(9)->grams);
  EXPECT_EQ(headingKeys, std::vector<uint64_t>{hFour});
  EXPECT_TRUE(std::is_sorted(ix->gram.begin(), ix->gram.end(), [](const posting& x, const posting& y) {
    return x.h != y.h ? x.h < y.h : x.idx < y.idx;
  }));
}

TEST(IndexBuildTest, OutlandishOptionsStayDefined) {
  const std::vector<normalize::Paragraph> ps{Para(0, "投标人应当按照招标文件的要求编制投标文件")};
  for (double v : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN()}) {
    IndexOptions o;
    o.KPct = v;
    o.DFPercent = v;
    o.KBottom = -5;
    auto ix = BuildInvertedIndexContext({}, ps, ps, o);
    ASSERT_TRUE(ix.has_value());
    EXPECT_EQ(Cands(**ix, 0), std::vector<int>{0});  // the main window still finds it
  }
}

TEST(IndexBuildTest, KLowestBreaksTiesByHash) {
  GramFrequency df;
  df.Build({9, 5, 11, 5, 9, 7, 5});  // counted in any order: 5 thrice, 9 twice, 7 and 11 once
  EXPECT_EQ(df.Count(5), 3);
  EXPECT_EQ(df.Count(9), 2);
  EXPECT_EQ(df.Count(13), 0);
  const std::vector<winPos> wins{{5, 0}, {7, 1}, {9, 2}, {11, 3}, {11, 4}, {13, 5}};
  EXPECT_EQ(kLowestDF(wins, df, 3), (std::vector<uint64_t>{13, 7, 11}));
  EXPECT_EQ(kLowestDF(wins, df, 0), std::vector<uint64_t>{});
  EXPECT_EQ(kLowestDF(wins, df, 99).size(), 5u);
}

// The index a pair builds on several threads is the one a single thread builds:
// the same paragraphs in the same order, the same postings, frequencies and
// candidates (sides of a few hundred paragraphs, so that every thread takes
// several runs of them).
TEST(IndexBuildTest, AnyNumberOfThreadsBuildsTheSameIndex) {
  uint64_t x = 4242;
  auto next = [&](uint32_t n) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>((x >> 33) % n);
  };
  std::vector<normalize::Paragraph> a, b;
  for (int side = 0; side < 2; ++side) {
    for (int i = 0; i < 300; ++i) {
      std::u32string r;
      const uint32_t len = next(5) == 0 ? 3 : 8 + next(60);  // some too short to index
      for (uint32_t k = 0; k < len; ++k) r.push_back(0x4E00 + next(40));
      (side == 0 ? a : b).push_back(Para(side * 1000 + i, utf8::FromRunes(r)));
    }
  }
  auto build = [&](int threads) {
    IndexOptions o;
    o.MinOverlapRunes = 8;
    o.Threads = threads;
    auto ix = BuildInvertedIndexContext({}, a, b, o);
    EXPECT_TRUE(ix.has_value());
    return std::move(*ix);
  };
  auto idxs = [](const std::vector<IndexedParaPtr>& ps) {
    std::vector<int> out;
    for (const auto& p : ps) out.push_back(p->idx);
    return out;
  };
  auto postings = [](const std::vector<posting>& ps) {
    std::vector<std::tuple<uint64_t, int, int, uint32_t>> out;
    for (const auto& p : ps) out.emplace_back(p.h, p.idx, p.at, p.first);
    return out;
  };
  const auto one = build(1);
  ASSERT_GT(one->sideB->paras.size(), 200u);
  for (int threads : {2, 5}) {
    const auto many = build(threads);
    EXPECT_EQ(idxs(many->sideB->paras), idxs(one->sideB->paras)) << threads;
    EXPECT_EQ(idxs(many->sideA->paras), idxs(one->sideA->paras)) << threads;
    EXPECT_EQ(postings(many->sideB->main), postings(one->sideB->main)) << threads;
    EXPECT_EQ(postings(many->gram), postings(one->gram)) << threads;
    EXPECT_EQ(many->dfMax, one->dfMax);
    EXPECT_EQ(many->Stats.EmptyRate, one->Stats.EmptyRate);
    for (const auto& p : one->sideB->paras)
      for (const auto& w : p->grams) ASSERT_EQ(many->Count(w.h), one->Count(w.h));
    for (const normalize::Paragraph& pa : a) EXPECT_EQ(Cands(*many, pa.Index), Cands(*one, pa.Index)) << pa.Index;
  }
}

TEST(HashRangesTest, FindsEveryKeyAndNothingElse) {
  HashRanges t;
  EXPECT_EQ(t.Get(1), (std::pair<uint32_t, uint32_t>{0, 0}));  // nothing reserved yet
  // Keys that share their low bits, and key 0.
  std::vector<uint64_t> keys{0};
  for (uint64_t i = 1; i < 500; ++i) keys.push_back(i << 40);
  t.Reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) t.Put(keys[i], static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1));
  t.Put(keys[7], 70, 71);  // replaces
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto want = i == 7 ? std::pair<uint32_t, uint32_t>{70, 71}
                             : std::pair<uint32_t, uint32_t>{static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1)};
    ASSERT_EQ(t.Get(keys[i]), want) << i;
  }
  EXPECT_EQ(t.Get(1), (std::pair<uint32_t, uint32_t>{0, 0}));
  EXPECT_EQ(t.Get(501ull << 40), (std::pair<uint32_t, uint32_t>{0, 0}));
}

// Random paragraphs over a small alphabet: every B paragraph sharing an
// 8-rune stretch with an A paragraph is its candidate, and every candidate
// shares an 8-rune stretch or a 4-rune gram at a length ratio in [0.6, 1.4].
TEST(CandidatesTest, CandidatesFollowTheirDefinitionOnRandomTexts) {
  uint64_t x = 77;
  auto next = [&](uint32_t n) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>((x >> 33) % n);
  };
  auto shares = [](const std::u32string& a, const std::u32string& b, size_t n) {
    for (size_t p = 0; p + n <= a.size(); ++p) {
      if (b.find(a.substr(p, n)) != std::u32string::npos) return true;
    }
    return false;
  };
  for (int round = 0; round < 20; ++round) {
    std::vector<normalize::Paragraph> a, b;
    const uint32_t alphabet = 6 + next(20);
    for (int side = 0; side < 2; ++side) {
      for (int i = 0; i < 30; ++i) {
        std::u32string r;
        const uint32_t len = 8 + next(40);
        for (uint32_t k = 0; k < len; ++k) r.push_back(0x4E00 + next(alphabet));
        if (side == 1 && next(2) == 0) {
          // Copy a stretch of 8 to 12 runes from an A paragraph, often shared by several.
          const std::u32string src = utf8::ToRunes(a[next(static_cast<uint32_t>(a.size() / 3))].Text);
          const uint32_t n = std::min<uint32_t>(8 + next(5), static_cast<uint32_t>(src.size()));
          r.insert(next(static_cast<uint32_t>(r.size())), src.substr(next(static_cast<uint32_t>(src.size() - n + 1)), n));
        }
        (side == 0 ? a : b).push_back(Para(side * 100 + i, utf8::FromRunes(r)));
      }
    }
    auto ix = Build(a, b);
    for (const normalize::Paragraph& pa : a) {
      const std::vector<int> got = Cands(*ix, pa.Index);
      const std::u32string ra = utf8::ToRunes(pa.Text);
      for (const normalize::Paragraph& pb : b) {
        const std::u32string rb = utf8::ToRunes(pb.Text);
        const bool isCand = std::binary_search(got.begin(), got.end(), pb.Index);
        if (shares(ra, rb, 8)) {
          EXPECT_TRUE(isCand) << round << ": " << pa.Index << " " << pb.Index;
        } else if (isCand) {
          const double ratio = static_cast<double>(ra.size()) / static_cast<double>(rb.size());
          EXPECT_TRUE(shares(ra, rb, 4) && ratio >= 0.6 && ratio <= 1.4) << round << ": " << pa.Index << " " << pb.Index;
        }
      }
    }
  }
}

TEST(CandidatesTest, SharedWindowFindsTheParagraphAndACollisionDoesNot) {
  // Two 8-rune texts with no rune in common and equal window hashes.
  std::u32string rb;
  for (int i = 0; i < 8; ++i) rb.push_back(0x5000 + static_cast<char32_t>(7 * i));
  std::u32string ra = rb;
  ra[0] += 1;
  for (int i = 1; i < 7; ++i) ra[static_cast<size_t>(i)] -= 130;
  ra[7] -= 131;
  ASSERT_EQ(makeWinPos(ra, 8)[0].h, makeWinPos(rb, 8)[0].h);

  const std::string shared = "投标保证金的金额为人民币";
  const std::vector<normalize::Paragraph> a{Para(0, utf8::FromRunes(ra)), Para(1, "甲方说明" + shared + "整")};
  const std::vector<normalize::Paragraph> b{Para(10, utf8::FromRunes(rb)), Para(11, "乙方" + shared)};
  auto ix = Build(a, b);
  EXPECT_EQ(Cands(*ix, 0), std::vector<int>{});
  EXPECT_EQ(Cands(*ix, 1), std::vector<int>{11});
  EXPECT_EQ(Cands(*ix, 7), std::vector<int>{});  // not indexed
  EXPECT_EQ(ix->Stats.Candidates, 1);
}

TEST(CandidatesTest, GramHitNeedsAComparableLength) {
  const std::string gram = "共享甲乙";
  // Filler paragraphs raise dfMax to 2, so the gram shared by two paragraphs is
  // a key of both.
  const std::vector<normalize::Paragraph> fill{Para(20, Han(0x7000, 20)), Para(21, Han(0x7100, 20)),
                                               Para(22, Han(0x7200, 20))};
  const struct {
    int lenA;
    bool found;
  } cases[] = {{30, false}, {42, true}, {84, true}, {85, false}};
  for (const auto& c : cases) {
    std::vector<normalize::Paragraph> b = fill;
    b.push_back(Para(10, Han(0x5000, 56) + gram));  // 60 runes
    auto ix = Build({Para(0, gram + Han(0x6000, c.lenA - 4))}, b);
    ASSERT_EQ(ix->dfMax, 2);
    EXPECT_EQ(Cands(*ix, 0), c.found ? std::vector<int>{10} : std::vector<int>{}) << c.lenA;
    EXPECT_EQ(ix->Stats.DepthCands, 0);  // 42 of 60 runes: the coverage test needs 50 on both sides
  }
}

TEST(CandidatesTest, DeepGramMatchCountsWhenGramsCoverHalfTheText) {
  // Blocks of 7 shared runes (no shared 8-rune window) between different
  // separators: found through grams, and the shared grams cover most of it.
  std::string a, b;
  for (int i = 0; i < 8; ++i) {
    a += Han(0x5000 + static_cast<char32_t>(16 * i), 7) + Han(0x6000 + static_cast<char32_t>(i), 1);
    b += Han(0x5000 + static_cast<char32_t>(16 * i), 7) + Han(0x6100 + static_cast<char32_t>(i), 1);
  }
  const std::vector<normalize::Paragraph> b2{Para(10, b), Para(20, Han(0x7000, 20)), Para(21, Han(0x7100, 20)),
                                             Para(22, Han(0x7200, 20))};
  auto ix = Build({Para(0, a)}, b2);
  ASSERT_TRUE(ix->ParaB(10)->wins.size() > 0);
  EXPECT_EQ(Cands(*ix, 0), std::vector<int>{10});
  EXPECT_EQ(ix->Stats.DepthCands, 1);
  EXPECT_TRUE(coveragePass(ix->opts, *ix->ParaA(0), *ix->ParaB(10)));

  indexedPara cell = *ix->ParaB(10);
  cell.isTbl = true;
  EXPECT_FALSE(coveragePass(ix->opts, *ix->ParaA(0), cell));
}

TEST(CoverageTest, BlocksMergeAcrossGapsOfUpToThreeRunes) {
  const struct {
    std::vector<int> pos;
    int covered;
  } cases[] = {
      {{0, 3, 8, 20}, 16},  // [0, 12) and [20, 24)
      {{}, 0},
      {{5}, 4},
      {{0, 7}, 11},  // 7 is 3 past the end 4: joined
      {{0, 8}, 8},   // 8 is 4 past: a new block
      {{0, 1, 2}, 6},
  };
  for (const auto& c : cases) EXPECT_EQ(mergeBlocks(c.pos, 4), c.covered);
}

TEST(CandidatesTest, ResultsDoNotDependOnParagraphOrder) {
  std::vector<normalize::Paragraph> a, b;
  const std::vector<std::string> phrases{"投标人应当按照招标文件的要求编制投标文件", "并对招标文件提出的实质性要求和条件作出响应",
                                         "售后服务响应时间不超过两小时", "质量保证期自验收合格之日起计算"};
  for (int i = 0; i < 12; ++i) {
    a.push_back(Para(i, phrases[static_cast<size_t>(i) % 4] + Han(0x5000 + static_cast<char32_t>(i * 9), 6)));
    b.push_back(Para(100 + i, Han(0x6000 + static_cast<char32_t>(i * 9), 5) + phrases[static_cast<size_t>(i * 7) % 4]));
  }
  auto ix1 = Build(a, b);
  std::reverse(a.begin(), a.end());
  std::reverse(b.begin(), b.end());
  auto ix2 = Build(a, b);
  for (int i = 0; i < 12; ++i) {
    const std::vector<int> c = Cands(*ix1, i);
    EXPECT_EQ(c.size(), 3u) << i;
    EXPECT_EQ(c, Cands(*ix2, i)) << i;
  }
  EXPECT_EQ(ix1->Stats.Candidates, ix2->Stats.Candidates);
}

TEST(CandidatesTest, CancellationStopsBuildAndSearch) {
  std::stop_source stop;
  stop.request_stop();
  const std::vector<normalize::Paragraph> ps{Para(0, "投标人应当按照招标文件的要求编制投标文件")};
  auto built = BuildInvertedIndexContext(stop.get_token(), ps, ps, IndexOptions{});
  ASSERT_FALSE(built.has_value());
  EXPECT_TRUE(IsCancellation(built.error()));
  auto ix = Build(ps, ps);
  auto c = ix->CandidatesForA(stop.get_token(), 0);
  ASSERT_FALSE(c.has_value());
  EXPECT_TRUE(IsCancellation(c.error()));
}

// Hand-written normalized documents with a staff table: name cells are indexed
// although short (and have no gram), column titles and excluded paragraphs are
// not, and the copied body paragraph finds its counterpart.
TEST(CandidatesTest, StaffTableFixtures) {
  auto read = [](const char* name) {
    auto raw = fileio::ReadFile(std::string(TEST_DATA_DIR) + "/" + name, 1 << 20);
    EXPECT_TRUE(raw.has_value()) << name;
    auto doc = normalize::UnmarshalNormalizedDocument(raw.value_or(""));
    EXPECT_TRUE(doc.has_value()) << name << ": " << (doc ? "" : doc.error().Text());
    return normalize::ComparableParagraphs(doc ? doc->Paragraphs : std::vector<normalize::Paragraph>{});
  };
  const std::vector<normalize::Paragraph> a = read("staff_bid_a.json");
  const std::vector<normalize::Paragraph> b = read("staff_bid_b.json");
  auto ix = Build(a, b);
  EXPECT_NE(ix->ParaA(3), nullptr);  // 王建国
  EXPECT_EQ(ix->ParaA(2), nullptr);  // 姓名: a stop word
  EXPECT_EQ(ix->ParaA(4), nullptr);  // 高级工程师: five runes, not a name
  EXPECT_EQ(ix->ParaA(5), nullptr);  // excluded
  EXPECT_NE(ix->ParaB(3), nullptr);  // 合计 passes as a name cell
  EXPECT_EQ(ix->Stats.IndexedB, 5);
  EXPECT_DOUBLE_EQ(ix->Stats.EmptyRate, 2.0 / 5.0);  // 王建国 and 合计 have no gram
  EXPECT_EQ(Cands(*ix, 1), std::vector<int>{4});
  EXPECT_EQ(Cands(*ix, 0), std::vector<int>{0});  // the chapter headings share "第三章项目人员"
  EXPECT_EQ(Cands(*ix, 3), std::vector<int>{});   // too short for any window or gram
  EXPECT_EQ(Cands(*ix, 6), std::vector<int>{});
}

// The road bid against its lightly edited PDF copy, through the real parsers
// and the normalizer: nearly every body paragraph of the original finds its
// counterpart among few candidates.
TEST(CandidatesTest, RealBidAgainstItsEditedPdfCopy) {
  auto service = normalize::NewService();
  ASSERT_TRUE(service.has_value());
  auto load = [&](const std::string& name, parse::Parser& parser) {
    auto parsed = parser.Parse({}, std::string(TEST_DOCUMENTS_DIR) + "/" + name);
    EXPECT_TRUE(parsed.has_value()) << name;
    auto doc = normalize::Normalize(**service, {}, name, parsed->get(), {});
    EXPECT_TRUE(doc.has_value()) << name;
    return normalize::ComparableParagraphs((*doc)->Paragraphs);
  };
  parse::docx::Parser docx;
  parse::pdf::Parser pdf;
  const std::vector<normalize::Paragraph> a = load("bid_road_original.docx", docx);
  const std::vector<normalize::Paragraph> b = load("bid_road_edited.pdf", pdf);
  ASSERT_GT(a.size(), 10u);
  auto ix = Build(a, b);
  int withCandidates = 0;
  int bodies = 0;
  size_t most = 0;
  for (const normalize::Paragraph& p : a) {
    const std::vector<int> c = Cands(*ix, p.Index);
    EXPECT_TRUE(std::is_sorted(c.begin(), c.end()));
    if (ix->ParaA(p.Index) == nullptr || p.IsHeading || ix->ParaA(p.Index)->clen < 30) continue;
    ++bodies;
    if (!c.empty()) ++withCandidates;
    most = std::max(most, c.size());
  }
  ASSERT_GT(bodies, 5);
  EXPECT_GE(withCandidates * 10, bodies * 9) << withCandidates << " of " << bodies;
  EXPECT_LE(most * 4, b.size()) << "candidate lists should stay short";
  EXPECT_EQ(ix->Stats.IndexedB, static_cast<int>(ix->sideB->paras.size()));
  EXPECT_GT(ix->Stats.Candidates, 0);
}

}  // namespace
}  // namespace tendra::similarity

#include "backend/domain/similarity/match_pair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/domain/parse/pdf/pdf_parser.h"
#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/side_cache.h"
#include "backend/domain/similarity/test_texts.h"

namespace tendra::similarity {
namespace {

using testing::HanRun;

normalize::NormalizedDocumentPtr Doc(std::string id, std::string format, const std::vector<std::string>& texts) {
  auto d = std::make_shared<normalize::NormalizedDocument>();
  d->DocID = std::move(id);
  d->SourceFormat = std::move(format);
  for (size_t i = 0; i < texts.size(); ++i) {
    normalize::Paragraph p;
    p.Index = static_cast<int>(i);
    p.Text = texts[i];
    d->Paragraphs.push_back(p);
  }
  return d;
}

MatchOptions Defaults() {
  MatchOptions o;
  o.MinOverlapRunes = 8;
  o.NgramThreshold = 0.5;
  o.SegmentMatchThreshold = 0.25;
  o.EnableExactRunsPass = true;
  return o;
}

TEST(CrossFormatTest, FormatPairs) {
  struct Case {
    const char* a;
    const char* b;
    bool cross;
  } cases[] = {{"docx", "pdf", true}, {"", "pdf", true},   {"pdf", "", true},    {"", "docx", false},
               {"docx", "docx", false}, {"doc", "docx", true}, {"", "", false}};
  for (const Case& c : cases) EXPECT_EQ(IsCrossFormat(c.a, c.b), c.cross) << c.a << "/" << c.b;
}

TEST(MatchOnePairTest, OrdersThePairAndScoresIt) {
  const std::string copied = HanRun(0x4E00, 60);
  DocumentMap docs{{"a", Doc("a", "docx", {HanRun(0x5000, 30), HanRun(0x5100, 30), copied})},
                   {"b", Doc("b", "pdf", {copied + "。", HanRun(0x6000, 30)})}};
  const std::optional<PairMatch> r = matchOnePair({}, {}, "b", "a", docs, nullptr, 0.37, Defaults());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Result.Score.DocAID, "a");
  EXPECT_EQ(r->Result.Score.DocBID, "b");
  ASSERT_EQ(r->Result.Segments.size(), 1u);
  EXPECT_EQ(r->Result.Segments[0].SegAIndex, 2);
  EXPECT_EQ(r->Result.Segments[0].SegBIndex, 0);
  EXPECT_EQ(r->Result.Segments[0].EvidenceTier, "red");
  EXPECT_DOUBLE_EQ(r->Result.Score.MinHashJaccard, 0.37) << "without fingerprints the pre-score stays";
  EXPECT_TRUE(r->Result.FingerprintHints.empty());
  EXPECT_TRUE(r->Result.TablePairs.empty());
  EXPECT_TRUE(r->Result.IndexStats.has_value());
  // 60 overlap runes over the mean of 120 and 91 runes.
  EXPECT_DOUBLE_EQ(r->Result.Score.EvidenceScore, 60.0 / 105.0);
  EXPECT_EQ(r->Result.Score.OverallScore, r->Result.Score.EvidenceScore);
  EXPECT_EQ(r->Result.Score.Flag, "low");

  MatchOptions exhaustive = Defaults();
  exhaustive.ExhaustiveCandidatesForDiagnostics = true;
  const std::optional<PairMatch> e = matchOnePair({}, {}, "a", "b", docs, nullptr, 0, exhaustive);
  ASSERT_TRUE(e.has_value());
  EXPECT_FALSE(e->Result.IndexStats.has_value());
  EXPECT_EQ(e->Result.Segments.size(), 1u);
}

TEST(MatchOnePairTest, MissingDocumentOrCancelledTokenGivesNoResult) {
  DocumentMap docs{{"a", Doc("a", "docx", {HanRun(0x4E00, 30)})}, {"c", nullptr}};
  EXPECT_FALSE(matchOnePair({}, {}, "a", "b", docs, nullptr, 0, Defaults()).has_value());
  EXPECT_FALSE(matchOnePair({}, {}, "a", "c", docs, nullptr, 0, Defaults()).has_value());
  docs["b"] = Doc("b", "docx", {HanRun(0x4E00, 30)});
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(matchOnePair({}, stop.get_token(), "a", "b", docs, nullptr, 0, Defaults()).has_value());
  EXPECT_TRUE(matchOnePair({}, {}, "a", "b", docs, nullptr, 0, Defaults()).has_value());
}

// Every field of a pair's segments that the differ's work decides, as text.
std::string SegmentsText(const PairResult& r) {
  std::string out;
  for (const SegmentMatch& m : r.Segments) {
    out += std::to_string(m.SegAIndex) + "/" + std::to_string(m.SegBIndex) + " " + m.EvidenceTier + " " +
           std::to_string(m.Score) + " " + std::to_string(m.IsExactLiteral);
    if (m.Evidence)
      for (const std::string& c : m.Evidence->ReasonCodes) out += " " + c;
    if (m.AnchorEvidence)
      for (const DiffSpan& d : m.AnchorEvidence->DiffStruct())
        out += " " + std::to_string(d.StartA) + "-" + std::to_string(d.EndA) + ":" + std::to_string(d.StartB) + "-" +
               std::to_string(d.EndB);
    out += "\n";
  }
  return out;
}

// Long paragraphs with many scattered edits make the differ work hard; with
// every core kept busy by spinning threads the pair's result is the same, byte
// for byte, as on a quiet machine: its work is bounded by steps, not time.
TEST(MatchOnePairTest, ResultDoesNotDependOnLoad) {
  std::vector<std::string> textsA, textsB;
  uint64_t x = 20261227;
  auto next = [&x](uint32_t n) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>((x >> 33) % n);
  };
  for (int p = 0; p < 4; ++p) {
    std::u32string a, b;
    for (int i = 0; i < 2500; ++i) {
      const char32_t r = 0x4E00 + next(300);
      a.push_back(r);
      b.push_back(next(6) == 0 ? 0x4E00 + next(300) : r);
    }
    textsA.push_back(utf8::FromRunes(a));
    textsB.push_back(utf8::FromRunes(b));
  }
  DocumentMap docs{{"a", Doc("a", "docx", textsA)}, {"b", Doc("b", "docx", textsB)}};
  const std::optional<PairMatch> quiet = matchOnePair({}, {}, "a", "b", docs, nullptr, 0, Defaults());
  ASSERT_TRUE(quiet.has_value());
  ASSERT_FALSE(quiet->Result.Segments.empty());
  const std::string expected = SegmentsText(quiet->Result);

  std::atomic<bool> stop{false};
  std::vector<std::thread> spinners;
  const unsigned n = std::max(2u, 2 * std::thread::hardware_concurrency());
  for (unsigned i = 0; i < n; ++i) {
    spinners.emplace_back([&stop] {
      volatile uint64_t sink = 0;
      while (!stop.load(std::memory_order_relaxed)) sink = sink + 1;
    });
  }
  const std::optional<PairMatch> busy = matchOnePair({}, {}, "a", "b", docs, nullptr, 0, Defaults());
  stop = true;
  for (std::thread& t : spinners) t.join();
  ASSERT_TRUE(busy.has_value());
  EXPECT_EQ(SegmentsText(busy->Result), expected);
}

// Paragraphs over a stock of shared phrases, so that most are candidates of
// many others, with headings; `edited` changes a few runes of every fifth body
// paragraph (drawn from `seed`).
struct PhraseBids {
  std::vector<normalize::Paragraph> original, edited;
};
PhraseBids MakePhraseBids(uint64_t seed) {
  uint64_t x = seed;
  auto next = [&x](uint32_t n) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>((x >> 33) % n);
  };
  std::vector<std::u32string> phrases;
  for (int i = 0; i < 40; ++i) {
    std::u32string ph;
    for (int k = 0; k < 12; ++k) ph.push_back(0x4E00 + next(500));
    phrases.push_back(ph);
  }
  PhraseBids out;
  for (int i = 0; i < 150; ++i) {
    normalize::Paragraph a;
    a.Index = i;
    if (i % 25 == 0) {
      a.IsHeading = true;
      a.HeadingLevel = 1 + i % 2;
      a.Text = utf8::FromRunes(phrases[next(40)].substr(0, 8));
    } else {
      std::u32string t;
      for (int k = 0; k < 6; ++k) t += phrases[next(40)];
      a.Text = utf8::FromRunes(t) + "。";
    }
    normalize::Paragraph b = a;
    if (!a.IsHeading && i % 5 == 0) {
      std::u32string t = utf8::ToRunes(a.Text);
      for (int k = 0; k < 4; ++k) t[next(static_cast<uint32_t>(t.size()))] = 0x7000 + next(50);
      b.Text = utf8::FromRunes(t);
    }
    out.original.push_back(a);
    out.edited.push_back(b);
  }
  return out;
}

normalize::NormalizedDocumentPtr ParagraphsDoc(std::string id, std::string format,
                                               std::vector<normalize::Paragraph> paras) {
  auto d = std::make_shared<normalize::NormalizedDocument>();
  d->DocID = std::move(id);
  d->SourceFormat = std::move(format);
  for (const normalize::Paragraph& p : paras) d->FullText += p.Text + "\n";
  d->Paragraphs = std::move(paras);
  return d;
}

// Everything of a pair's result but its timing and heap figures.
std::string MatchText(const PairMatch& m) {
  const PairResult& r = m.Result;
  std::string out = SegmentsText(r);
  out += "overall " + std::to_string(r.Score.OverallScore) + " hints " + std::to_string(r.FingerprintHints.size());
  for (const SegmentMatch& h : r.FingerprintHints)
    out += " " + std::to_string(h.SegAIndex) + "/" + std::to_string(h.SegBIndex) + ":" + std::to_string(h.WinnowScore);
  if (r.IndexStats) {
    InvertedIndexStats s = *r.IndexStats;
    s.BuildMS = 0;
    s.PeakAllocMB = 0;
    out += " " + ToJson(s).dump();
  }
  return out + " " + ToJson(m.Ledger).dump();
}

// A pair's paragraph work spread over threads gives the result of one thread,
// byte for byte: many blocks of A paragraphs, headings, a stock of shared
// phrases so that most paragraphs are candidates of many others (and the pick
// finds runs for far more matches than one stretch ahead), a PDF side whose
// occupancy exempts later matches, and documents cut by the match limit.
TEST(MatchOnePairTest, ResultDoesNotDependOnThreads) {
  const PhraseBids bids = MakePhraseBids(20261227);
  struct Case {
    const char* name;
    const char* formatB;
    int maxParagraphs;
  } cases[] = {{"same format", "docx", 0}, {"PDF side", "pdf", 0}, {"match limit", "docx", 70}};
  for (const Case& c : cases) {
    DocumentMap docs{{"a", ParagraphsDoc("a", "docx", bids.original)},
                     {"b", ParagraphsDoc("b", c.formatB, bids.edited)}};
    MatchOptions o = Defaults();
    o.MaxCompareParagraphs = c.maxParagraphs;
    o.PairThreads = 1;
    const std::optional<PairMatch> one = matchOnePair({}, {}, "a", "b", docs, nullptr, 0, o);
    ASSERT_TRUE(one.has_value()) << c.name;
    ASSERT_GT(one->Result.Segments.size(), 40u) << c.name;
    ASSERT_GT(one->Result.IndexStats->MainScoredPairs, 1000) << c.name;
    const std::string expected = MatchText(*one);
    for (int threads : {0, 3, 8}) {
      o.PairThreads = threads;
      const std::optional<PairMatch> many = matchOnePair({}, {}, "a", "b", docs, nullptr, 0, o);
      ASSERT_TRUE(many.has_value()) << c.name;
      EXPECT_EQ(MatchText(*many), expected) << c.name << ", " << threads << " threads";
    }
  }
  std::stop_source stop;
  stop.request_stop();
  MatchOptions o = Defaults();
  o.PairThreads = 4;
  DocumentMap docs{{"a", ParagraphsDoc("a", "docx", bids.original)}, {"b", ParagraphsDoc("b", "docx", bids.edited)}};
  EXPECT_FALSE(matchOnePair({}, stop.get_token(), "a", "b", docs, nullptr, 0, o).has_value());
}

// What a document's pairs read of it alone, worked out once and shared
// through a side cache, gives every pair the result worked out on the spot:
// with fingerprints (winnowing hints and their fallback), with documents cut by
// the match limit, a document read as A in one pair and as B in another, and a
// cache whose bound holds one document or nothing, which works figures out
// again and never holds more than its bound.
TEST(MatchOnePairTest, FiguresSharedByAnAnalysisGiveThePairsTheirOwnResults) {
  const PhraseBids first = MakePhraseBids(20261227);
  const PhraseBids second = MakePhraseBids(20261228);
  // Every third paragraph of c is another text; and all three end in texts of
  // their own, which c holds with one rune in eight changed: no window of the
  // minimum overlap is left there, but winnowing hashes are, so those pairs
  // are hints.
  std::vector<normalize::Paragraph> mixed = first.edited;
  for (size_t i = 0; i < mixed.size(); i += 3)
    if (!mixed[i].IsHeading) mixed[i].Text = second.original[i].Text;
  std::vector<normalize::Paragraph> ownA = first.original, ownB = first.edited;
  uint64_t x = 7;
  for (int i = 0; i < 10; ++i) {
    std::u32string t;
    for (int k = 0; k < 80; ++k) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      t.push_back(0x4E00 + static_cast<char32_t>((x >> 33) % 5000));
    }
    normalize::Paragraph p;
    p.Index = static_cast<int>(ownA.size());
    p.Text = utf8::FromRunes(t) + "。";
    ownA.push_back(p);
    ownB.push_back(p);
    for (size_t k = 7; k < t.size(); k += 8) t[k] = 0x9000 + static_cast<char32_t>(k);
    p.Text = utf8::FromRunes(t) + "。";
    mixed.push_back(p);
  }
  // Some paragraphs are table cells, which the pick and the last step read.
  for (auto* list : {&ownA, &ownB, &mixed})
    for (size_t i = 4; i < list->size(); i += 7) (*list)[i].TableCellPara = 1;
  DocumentMap docs{{"a", ParagraphsDoc("a", "docx", ownA)},
                   {"b", ParagraphsDoc("b", "docx", ownB)},
                   {"c", ParagraphsDoc("c", "pdf", mixed)}};
  const fingerprint::Service service(64);
  fingerprint::FingerprintMap fps;
  for (const auto& [id, d] : docs) {
    auto fp = service.Compute({}, d.get());
    ASSERT_TRUE(fp.has_value());
    fps[id] = *fp;
  }
  const std::vector<std::pair<std::string, std::string>> pairs = {{"a", "b"}, {"c", "a"}, {"b", "c"}, {"a", "c"}};
  for (int maxParagraphs : {0, 70}) {
    MatchOptions o = Defaults();
    o.EnableTableRowMatch = true;
    o.MaxCompareParagraphs = maxParagraphs;
    o.PairThreads = 3;
    std::vector<std::string> alone;
    size_t hints = 0;
    for (const auto& pair : pairs) {
      const std::optional<PairMatch> r = matchOnePair({}, {}, pair.first, pair.second, docs, &fps, 0, o);
      ASSERT_TRUE(r.has_value());
      ASSERT_FALSE(r->Result.Segments.empty());
      hints += r->Result.FingerprintHints.size();
      alone.push_back(MatchText(*r));
    }
    ASSERT_GT(hints, 0u);
    size_t oneDocument = 0;
    {
      SideCache probe;
      MatchOptions p = o;
      p.Sides = &probe;
      ASSERT_TRUE(matchOnePair({}, {}, "a", "a", docs, &fps, 0, p).has_value());
      oneDocument = probe.HeldBytes();
      ASSERT_GT(oneDocument, 0u);
    }
    // Worked out as the pairs ask, or warmed for all documents first.
    for (bool warm : {false, true}) {
      for (size_t bound : {size_t{1} << 30, oneDocument, size_t{1}}) {
        SideCache cache(bound);
        MatchOptions shared = o;
        shared.Sides = &cache;
        if (warm) {
          WarmSides({}, {"c", "a", "b", "missing"}, docs, &fps, shared);
          if (bound == size_t{1} << 30) {
            EXPECT_EQ(cache.Builds(), 3);
            EXPECT_EQ(cache.CollectBuilds(), 3);
          }
          if (bound == 1) {
            EXPECT_EQ(cache.CollectBuilds(), 0) << "no room: nothing warmed";
          }
        }
        for (size_t i = 0; i < pairs.size(); ++i) {
          const std::optional<PairMatch> r =
              matchOnePair({}, {}, pairs[i].first, pairs[i].second, docs, &fps, 0, shared);
          ASSERT_TRUE(r.has_value());
          EXPECT_EQ(MatchText(*r), alone[i])
              << "limit " << maxParagraphs << ", bound " << bound << ", warm " << warm << ", pair " << i;
          EXPECT_LE(cache.HeldBytes(), bound);
        }
        if (bound == size_t{1} << 30) {
          EXPECT_EQ(cache.CollectBuilds(), 3) << "once per document while it is held";
          EXPECT_EQ(cache.Builds(), 3);
        }
        if (bound == 1) {
          EXPECT_EQ(cache.CollectBuilds(), 8) << "nothing held, each pair works its own out";
        }
      }
    }
  }
}

// Two bids printing different identity or telephone numbers masked with "*"
// under the same label share only the label and the stars: no match. The same
// label before a number that is there to read, or a paragraph with text of its
// own beside the masked number, is compared as usual.
TEST(MatchOnePairTest, MaskedNumbersAndTheirLabelsAreNoMatch) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    bool match;
  };
  const std::string shared = HanRun(0x4E00, 24);
  const Case cases[] = {
      {"masked identity numbers", "身份证号码：110101********1233", "身份证号码：320102********4410", false},
      {"six stars", "法定代表人身份证号：330106******1234", "法定代表人身份证号：440304******5636", false},
      {"two masked numbers in one paragraph", "身份证号码：110101********1233，手机：139****5678",
       "身份证号码：320102********4410，手机：137****1234", false},
      {"the same label before readable numbers", "法定代表人身份证号码：110101199003071233",
       "法定代表人身份证号码：110101199003071233", true},
  };
  for (const Case& c : cases) {
    DocumentMap docs{{"a", Doc("a", "docx", {HanRun(0x5000, 30), c.a})},
                     {"b", Doc("b", "docx", {HanRun(0x6000, 30), c.b})}};
    const std::optional<PairMatch> r = matchOnePair({}, {}, "a", "b", docs, nullptr, 0, Defaults());
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_EQ(!r->Result.Segments.empty(), c.match) << c.name;
    EXPECT_TRUE(r->Result.FingerprintHints.empty()) << c.name;
  }
  // Text of its own beside a masked number still matches.
  DocumentMap docs{{"a", Doc("a", "docx", {shared + "，身份证号码：110101********1233"})},
                   {"b", Doc("b", "docx", {shared + "，身份证号码：320102********4410"})}};
  const std::optional<PairMatch> r = matchOnePair({}, {}, "a", "b", docs, nullptr, 0, Defaults());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Result.Segments.size(), 1u);
}

// A paragraph copied into a PDF arrives cut into pieces of a few lines; the
// pieces that lie next to each other make one match covering the whole copy,
// whichever side the PDF is on. Pieces apart from each other stay apart.
TEST(MatchOnePairTest, NeighbouringPdfPiecesOfOneParagraphMakeOneMatch) {
  const std::string p1 = HanRun(0x5000, 70) + "，";
  const std::string p2 = HanRun(0x5100, 70) + "，";
  const std::string p3 = HanRun(0x5200, 60) + "。";
  const std::string other = HanRun(0x7000, 40) + "。";
  const std::string whole = p1 + p2 + p3;
  struct Case {
    std::string name;
    std::string pdfId;
    std::vector<std::string> pdfParas;
    int wantSegments;
    std::string wantPdfText;
  };
  const Case cases[] = {
      {"PDF on side B", "z", {other, p1, p2, p3}, 1, p1 + p2 + p3},
      {"PDF on side A", "a", {other, p1, p2, p3}, 1, p1 + p2 + p3},
      {"pieces apart from each other", "z", {p1, other, p3}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string docxId = c.pdfId == "a" ? "m" : "b";
    DocumentMap docs{{docxId, Doc(docxId, "docx", {HanRun(0x6000, 30) + "。", whole})},
                     {c.pdfId, Doc(c.pdfId, "pdf", c.pdfParas)}};
    const std::optional<PairMatch> r = matchOnePair({}, {}, docxId, c.pdfId, docs, nullptr, 0, Defaults());
    ASSERT_TRUE(r.has_value());
    const std::vector<SegmentMatch>& segs = r->Result.Segments;
    ASSERT_EQ(static_cast<int>(segs.size()), c.wantSegments);
    if (c.wantPdfText.empty()) continue;
    const bool pdfIsA = r->Result.Score.DocAID == c.pdfId;
    const SegmentMatch& m = segs.front();
    EXPECT_EQ(pdfIsA ? m.TextA : m.TextB, c.wantPdfText);
    EXPECT_EQ(pdfIsA ? m.TextB : m.TextA, whole);
    EXPECT_EQ(pdfIsA ? m.SegAIndex : m.SegBIndex, 1) << "the first piece names the match";
    EXPECT_GE(m.Score, 0.88);
    EXPECT_EQ(m.EvidenceTier, "red");
  }
}

// The fixture bids through the real parsers, the normalizer and fingerprints.
class FixtureBidsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto service = normalize::NewService();
    ASSERT_TRUE(service.has_value());
    normalize::Options options;
    options.IgnoreFooters = true;
    parse::docx::Parser docx;
    parse::pdf::Parser pdf;
    auto fpService = fingerprint::NewService(fingerprint::kApplicationMinHashSize);
    for (const char* name : {"bid_road_original.docx", "bid_road_edited.pdf", "bid_hospital_other.docx",
                             "bid_road_original_export.pdf"}) {
      const std::string n = name;
      parse::Parser& parser = n.ends_with(".pdf") ? static_cast<parse::Parser&>(pdf) : docx;
      auto parsed = parser.Parse({}, std::string(TEST_DOCUMENTS_DIR) + "/" + n);
      ASSERT_TRUE(parsed.has_value()) << n;
      auto doc = normalize::Normalize(**service, {}, n, parsed->get(), options);
      ASSERT_TRUE(doc.has_value()) << n;
      auto fp = fpService->Compute({}, doc->get());
      ASSERT_TRUE(fp.has_value()) << n;
      docs_[n] = *doc;
      fps_[n] = *fp;
    }
  }
  static DocumentMap docs_;
  static fingerprint::FingerprintMap fps_;
};
DocumentMap FixtureBidsTest::docs_;
fingerprint::FingerprintMap FixtureBidsTest::fps_;

TEST_F(FixtureBidsTest, EditedPdfCopyShowsItsCopiedPassages) {
  const auto r = matchOnePair({}, {}, "bid_road_original.docx", "bid_road_edited.pdf", docs_, &fps_, 0, Defaults());
  ASSERT_TRUE(r.has_value());
  const PairResult& p = r->Result;
  EXPECT_EQ(p.Score.DocAID, "bid_road_edited.pdf");
  EXPECT_NE(p.Score.Flag, "none");
  EXPECT_GT(p.Score.MinHashJaccard, 0.5);
  int bodies = 0;
  for (const SegmentMatch& m : p.Segments) {
    if (m.IsHeadingMatch) {
      EXPECT_EQ(m.EvidenceTier, "blue");
      continue;
    }
    ++bodies;
    EXPECT_TRUE(m.EvidenceTier == "red" || m.EvidenceTier == "orange") << m.TextA;
  }
  EXPECT_GE(bodies, 15);
  for (size_t i = 1; i < p.Segments.size(); ++i) {
    const SegmentMatch& x = p.Segments[i - 1];
    const SegmentMatch& y = p.Segments[i];
    EXPECT_TRUE(x.SegAIndex < y.SegAIndex || (x.SegAIndex == y.SegAIndex && x.SegBIndex < y.SegBIndex));
    EXPECT_NE(x.SegBIndex, y.SegBIndex) << "a DOCX paragraph is matched once";
  }
  const FingerprintPickLedger& l = r->Ledger;
  EXPECT_EQ(l.InputAccounted(), l.InputCandidates);
  EXPECT_EQ(l.PoolAccounted(), l.PoolAfterFilter);
  EXPECT_EQ(l.Output, static_cast<int>(p.FingerprintHints.size()));
  // Equal inputs give equal results.
  const auto again = matchOnePair({}, {}, "bid_road_edited.pdf", "bid_road_original.docx", docs_, &fps_, 0, Defaults());
  ASSERT_TRUE(again.has_value());
  ASSERT_EQ(again->Result.Segments.size(), p.Segments.size());
  for (size_t i = 0; i < p.Segments.size(); ++i) {
    EXPECT_EQ(again->Result.Segments[i].SegAIndex, p.Segments[i].SegAIndex);
    EXPECT_EQ(again->Result.Segments[i].SegBIndex, p.Segments[i].SegBIndex);
    EXPECT_EQ(again->Result.Segments[i].EvidenceTier, p.Segments[i].EvidenceTier);
  }
  EXPECT_EQ(again->Ledger, l);
}

// The bid against its own PDF export: every body paragraph the PDF holds whole is
// one match that covers at least 0.8 of it, though the PDF cuts it into pieces.
TEST_F(FixtureBidsTest, PdfExportFindsEveryCopiedParagraphAsOnePassage) {
  const auto r = matchOnePair({}, {}, "bid_road_original.docx", "bid_road_original_export.pdf", docs_, &fps_, 0,
                              Defaults());
  ASSERT_TRUE(r.has_value());
  const PairResult& p = r->Result;
  ASSERT_EQ(p.Score.DocAID, "bid_road_original.docx");
  auto clean = [](const std::string& t) { return normalize::CleanPlainTextForCompareWithMap(t).text; };
  std::string pdfClean;
  for (const normalize::Paragraph& q : docs_["bid_road_original_export.pdf"]->Paragraphs) pdfClean += clean(q.Text);
  int copied = 0;
  for (const normalize::Paragraph& q : docs_["bid_road_original.docx"]->Paragraphs) {
    const std::string c = clean(q.Text);
    if (q.IsHeading || utf8::RuneCount(c) < 40 || pdfClean.find(c) == std::string::npos) continue;
    ++copied;
    std::vector<const SegmentMatch*> mine;
    for (const SegmentMatch& m : p.Segments)
      if (m.SegAIndex == q.Index && !m.IsTableRowMatch) mine.push_back(&m);
    ASSERT_EQ(mine.size(), 1u) << q.Text;
    const double covered =
        static_cast<double>(utf8::RuneCount(clean(mine.front()->TextB))) / static_cast<double>(utf8::RuneCount(c));
    EXPECT_GE(covered, 0.8) << q.Text;
  }
  EXPECT_GE(copied, 15);
}

TEST_F(FixtureBidsTest, UnrelatedBidIsFlaggedNone) {
  const auto r =
      matchOnePair({}, {}, "bid_road_original.docx", "bid_hospital_other.docx", docs_, &fps_, 0.9, Defaults());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Result.Score.Flag, "none");
  EXPECT_LT(r->Result.Score.EvidenceScore, 0.1);
  EXPECT_LT(r->Result.Score.MinHashJaccard, 0.2) << "the agreement replaces the pre-score";
}

}  // namespace
}  // namespace tendra::similarity

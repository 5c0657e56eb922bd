#include "backend/domain/fingerprint/fingerprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "backend/base/utf8.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/parse/doc/doc_parser.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/domain/parse/pdf/pdf_parser.h"

namespace tendra::fingerprint {
namespace {

using normalize::NormalizedDocument;
using normalize::Paragraph;

// A document whose FullText is the paragraphs joined by two line feeds, with the
// byte spans the normalizer would give them.
NormalizedDocument MakeDoc(const std::string& id, const std::vector<std::string>& texts) {
  NormalizedDocument doc;
  doc.DocID = id;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) doc.FullText += "\n\n";
    Paragraph p;
    p.Index = static_cast<int>(i);
    p.Text = texts[i];
    p.Start = static_cast<int>(doc.FullText.size());
    doc.FullText += texts[i];
    p.End = static_cast<int>(doc.FullText.size());
    doc.Paragraphs.push_back(p);
  }
  return doc;
}

// Deterministic Chinese text with digits: runes drawn from a fixed pool by a
// linear congruential generator, so the test does not depend on a library's
// random distributions.
std::string PseudoText(uint64_t seed, size_t runes) {
  static const std::u32string pool =
      U"投标人应当按照招标文件要求提交资格证明材料本项目采购预算金额为万元供应商须具备独立法人"
      U"资格注册资本不低于近三年内无重大违法记录技术参数服务承诺质量保证售后响应时间小时内到达现场"
      U"0123456789";
  std::string out;
  uint64_t x = seed;
  for (size_t i = 0; i < runes; ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    utf8::AppendRune(out, pool[(x >> 33) % pool.size()]);
    if (i % 97 == 96) out += "\n\n";
  }
  return out;
}

std::vector<std::string> SplitParagraphs(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t next = text.find("\n\n", pos);
    if (next == std::string::npos) next = text.size();
    out.push_back(text.substr(pos, next - pos));
    pos = next + 2;
  }
  return out;
}

// ---- the hash layouts the store and earlier runs depend on ------------------------------
// Expected values come from an independent implementation of the layouts.

TEST(FingerprintHashes, ByteLayoutsAreExact) {
  EXPECT_EQ(hashWithSeed("abc", 1), 0xb60b96e484addb6cULL);
  EXPECT_EQ(hashWithSeed("招标文", 128), 0xaaab713b4bd8a793ULL);
  EXPECT_EQ(hashKGram(U"12345"), 0xb0daaeb19ac96ef4ULL);
  EXPECT_EQ(hashKGram(U"投标人须知"), 0xa79df26ce8d56e72ULL);
  EXPECT_EQ(HashedKGrams("投标人须知", 5), std::vector<uint64_t>{0xa79df26ce8d56e72ULL});

  const std::vector<uint64_t> band{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(bucketKey(3, band.data(), 8), std::string("\x6b\xa2\x78\x26\x1b\x70\xd5\x9a", 8));
  // Only the low byte of the band index enters the key.
  const std::vector<uint64_t> ones(2, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(bucketKey(300, ones.data(), 2), std::string("\xfd\x72\xc8\xb3\x75\x8e\xb6\xfb", 8));
  EXPECT_EQ(bucketKey(300, ones.data(), 2), bucketKey(44, ones.data(), 2));
}

TEST(FingerprintHashes, ComputeMatchesReferenceValues) {
  const std::string text = "第一章 投标须知\n\n1.1 投标人应具备独立法人资格，注册资本不低于500万元。";
  NormalizedDocument doc =
      MakeDoc("doc-1", {"第一章 投标须知", "1.1 投标人应具备独立法人资格，注册资本不低于500万元。"});
  ASSERT_EQ(doc.FullText, text);
  Service svc(4);
  auto fp = svc.Compute({}, &doc);
  ASSERT_TRUE(fp.has_value()) << fp.error().Text();
  EXPECT_EQ((*fp)->DocID, "doc-1");
  EXPECT_EQ((*fp)->SimHash, 0xc273be0e8d7b8490ULL);
  EXPECT_EQ((*fp)->MinHash, (std::vector<uint64_t>{0x2f45e3f2223a185ULL, 0xe7d225c3a8d16aULL, 0x1e79359d755b0f0ULL,
                                                   0x44f66f374cb449dULL}));
  EXPECT_EQ((*fp)->ShingleCount, 37);
  EXPECT_EQ((*fp)->Version, 2);
  EXPECT_EQ((*fp)->UpdatedAt, timefmt::TimePoint{});
  EXPECT_EQ((*fp)->WinnowHashes, DocumentWinnowHashes(text, 5, 4, nullptr));
}

TEST(FingerprintHashes, StoredFormsRoundTrip) {
  const std::vector<uint64_t> values{0, 1, 0x0102030405060708ULL, std::numeric_limits<uint64_t>::max()};
  const std::string bytes = StoredMinHash(values);
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(bytes.substr(16, 8), std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
  auto back = MinHashFromStored(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, values);
  EXPECT_FALSE(MinHashFromStored(bytes.substr(0, 31)).has_value());
  EXPECT_EQ(StoredSimHash(0xffffffffffffffffULL), -1);
  EXPECT_EQ(SimHashFromStored(StoredSimHash(0x8000000000000001ULL)), 0x8000000000000001ULL);
}

// ---- SimHash ----------------------------------------------------------------------------

TEST(FingerprintSimHash, VotesPerBit) {
  EXPECT_EQ(SimHashOf({{0x123456789abcdef0ULL, 1}}), 0x123456789abcdef0ULL);
  // Opposite bits of equal weight tie at 0, and a tie sets the bit (bits 0 and
  // 1); bits clear in both vote -4.
  EXPECT_EQ(SimHashOf({{0x1ULL, 2}, {0x2ULL, 2}}), 0x3ULL);
  // A heavier feature outvotes a lighter one.
  EXPECT_EQ(SimHashOf({{0xf0ULL, 3}, {0x0fULL, 1}}), 0xf0ULL);

  // Two 3-grams with one hash would make one feature of weight 2; distinct
  // 3-grams make features of weight 1.
  charFeatureSet set = newCharFeatureSet("招标文件招标", 3);
  EXPECT_EQ(set.GetFeatures().size(), 4u);
  for (const auto& f : set.GetFeatures()) EXPECT_EQ(f.Weight(), 1);
}

TEST(FingerprintSimHash, Distance) {
  EXPECT_EQ(SimHashDistance(0x0123456789abcdefULL, ~0x0123456789abcdefULL), 64);
  EXPECT_EQ(SimHashDistance(42, 42), 0);
  EXPECT_EQ(SimHashDistance(0b1010, 0b0110), 2);
}

// ---- MinHash ----------------------------------------------------------------------------

TEST(FingerprintMinHash, SlotsAreSeededFromOne) {
  const ngram::ShingleSet set{"ab"};
  auto mh = computeMinHash(set, 3);
  ASSERT_EQ(mh.size(), 3u);
  EXPECT_EQ(mh[0], 0x519e2ac89e064887ULL);
  EXPECT_EQ(mh[2], hashWithSeed("ab", 3));
  EXPECT_TRUE(computeMinHash(set, 0).empty());
  EXPECT_EQ(computeMinHash({}, 2), std::vector<uint64_t>(2, std::numeric_limits<uint64_t>::max()));
}

TEST(FingerprintMinHash, Jaccard) {
  const std::vector<uint64_t> a(128, 7);
  std::vector<uint64_t> b = a;
  EXPECT_DOUBLE_EQ(MinHashJaccard(a, b), 1.0);
  b[0] = 8;
  b[1] = 8;
  EXPECT_DOUBLE_EQ(MinHashJaccard(a, b), 126.0 / 128.0);
  EXPECT_DOUBLE_EQ(MinHashJaccard(a, std::vector<uint64_t>(64, 7)), 0.0);
  EXPECT_DOUBLE_EQ(MinHashJaccard({}, {}), 0.0);
}

// ---- Compute ----------------------------------------------------------------------------

TEST(FingerprintCompute, ShortAndBlankTexts) {
  struct Case {
    std::string text;
    bool ok;
    int shingles;
  };
  const std::vector<Case> cases{
      {"标", true, 1},      {"标书", true, 1}, {"标书a", true, 1}, {"", false, 0},
      {" \t\n ", false, 0}, {" ", false, 0},   {"\n\n", false, 0},
  };
  Service svc(kApplicationMinHashSize);
  for (const auto& c : cases) {
    NormalizedDocument doc = MakeDoc("d", {c.text});
    auto fp = svc.Compute({}, &doc);
    ASSERT_EQ(fp.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ((*fp)->ShingleCount, c.shingles) << c.text;
      EXPECT_EQ((*fp)->MinHash.size(), 128u);
    } else {
      EXPECT_EQ(fp.error().Text(), "empty shingle set");
    }
  }
  EXPECT_FALSE(svc.Compute({}, nullptr).has_value());
}

TEST(FingerprintCompute, ParagraphWinnowKeepsParagraphIndexes) {
  NormalizedDocument doc = MakeDoc("d", {"投标人须知前附表", "目录", "第二章 合同条款", "", "六七八九十"});
  auto fp = Service(8).Compute({}, &doc);
  ASSERT_TRUE(fp.has_value());
  std::vector<int> indexes;
  for (const auto& pw : (*fp)->ParaWinnow) {
    indexes.push_back(pw.Index);
    EXPECT_EQ(pw.Hashes, DocumentWinnowHashes(doc.Paragraphs[static_cast<size_t>(pw.Index)].Text, 5, 4, nullptr));
  }
  EXPECT_EQ(indexes, (std::vector<int>{0, 2, 4}));
  // A five-rune paragraph has exactly one k-gram.
  EXPECT_EQ((*fp)->ParaWinnow.back().Hashes, HashSet{hashKGram(U"六七八九十")});
}

TEST(FingerprintCompute, ZeroMinHashSizeJoinsNoBucket) {
  NormalizedDocument a = MakeDoc("a", {PseudoText(1, 400)});
  NormalizedDocument b = a;
  b.DocID = "b";
  Service svc(0);
  auto fa = svc.Compute({}, &a);
  auto fb = svc.Compute({}, &b);
  ASSERT_TRUE(fa.has_value() && fb.has_value());
  EXPECT_TRUE((*fa)->MinHash.empty());
  EXPECT_TRUE(LSHCandidates({{"a", *fa}, {"b", *fb}}, 16, 8).empty());
  EXPECT_EQ(Service(-5).MinHashSize(), 0);
}

// Compute takes shortcuts over valid text (3-grams as packed runes, shared FNV
// prefixes, vector lanes, paragraph k-grams taken from the full text); it must
// give exactly what the step-by-step definitions give.
void ExpectSameAsDefinitionsOn(int threads, const NormalizedDocument& doc, int size, const std::string& label) {
  auto fp = Service(size).Compute({}, &doc, threads);
  const ngram::ShingleSet shingles = ngram::CharShingles(doc.FullText, 3);
  bool blank = true;
  for (char c : doc.FullText) blank = blank && (c == ' ' || c == '\t' || c == '\n');
  if (shingles.empty() || blank) {
    EXPECT_FALSE(fp.has_value()) << label;
    return;
  }
  ASSERT_TRUE(fp.has_value()) << label;
  EXPECT_EQ((*fp)->SimHash, SimHashOf(newCharFeatureSet(doc.FullText, 3).GetFeatures())) << label;
  EXPECT_EQ((*fp)->MinHash, computeMinHash(shingles, size)) << label;
  EXPECT_EQ((*fp)->ShingleCount, static_cast<int>(shingles.size())) << label;
  auto winnowSet = [](const std::string& t) { return HashSet(Winnow(HashedKGrams(t, 5), 4).hashes); };
  EXPECT_EQ((*fp)->WinnowHashes, winnowSet(doc.FullText)) << label;
  std::vector<ParagraphWinnow> want;
  for (size_t i = 0; i < doc.Paragraphs.size(); ++i) {
    HashSet hashes = winnowSet(doc.Paragraphs[i].Text);
    if (!hashes.empty()) want.push_back({static_cast<int>(i), std::move(hashes)});
  }
  ASSERT_EQ((*fp)->ParaWinnow.size(), want.size()) << label;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*fp)->ParaWinnow[i].Index, want[i].Index) << label;
    EXPECT_EQ((*fp)->ParaWinnow[i].Hashes, want[i].Hashes) << label;
  }
}

// On one thread and on several: the hashing is cut into runs of 3-grams,
// k-grams and paragraphs, and the runs' outcomes must join to the same values.
void ExpectSameAsDefinitions(const NormalizedDocument& doc, int size, const std::string& label) {
  for (int threads : {1, 3, 8}) {
    ExpectSameAsDefinitionsOn(threads, doc, size, label + " on " + std::to_string(threads) + " threads");
  }
}

TEST(FingerprintCompute, SameAsTheStepByStepDefinitions) {
  const std::u32string pool = U"投标人须知报价 \t\n\n0123abcéß😀𠀀，。";
  uint64_t x = 99;
  auto next = [&x](uint64_t n) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return (x >> 33) % n;
  };
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> texts;
    const size_t paras = 1 + next(6);
    for (size_t p = 0; p < paras; ++p) {
      std::u32string r;
      const size_t len = next(round < 20 ? 8 : round < 55 ? 300 : 20000);
      for (size_t i = 0; i < len; ++i) r.push_back(pool[next(pool.size())]);
      texts.push_back(utf8::FromRunes(r));
    }
    NormalizedDocument doc = MakeDoc("d" + std::to_string(round), texts);
    if (round % 7 == 3 && !doc.Paragraphs.empty()) doc.Paragraphs[0].Text += "x";    // not its span any more
    if (round % 7 == 5 && !doc.Paragraphs.empty()) doc.Paragraphs.back().End += 40;  // span past the text
    if (round % 11 == 6) doc.FullText += "\xff\xfe";                                 // invalid UTF-8
    ExpectSameAsDefinitions(doc, round % 5 == 0 ? 7 : 128, "round " + std::to_string(round));
  }
}

// Real documents through the real parsers and the normalizer: the fingerprints
// follow the definitions, and of the bids only the three forms of the road bid
// (an original and a lightly edited copy saved as DOC and as PDF) are screened
// as pairs; the other bid and the other documents pair with nothing.
TEST(FingerprintCompute, RealDocumentsParsedAndNormalized) {
  auto service = normalize::NewService();
  ASSERT_TRUE(service.has_value()) << service.error().Text();
  auto docx = std::make_shared<parse::docx::Parser>();
  auto doc = std::make_shared<parse::doc::Parser>();
  auto pdf = std::make_shared<parse::pdf::Parser>();
  const std::vector<std::pair<std::string, std::shared_ptr<parse::Parser>>> files{
      {"bid_road_original.docx", docx},  {"bid_road_edited.doc", doc},         {"bid_road_edited.pdf", pdf},
      {"bid_hospital_other.docx", docx}, {"docx_sections_toc.docx", docx},     {"docx_tables_merged_nested.docx", docx},
      {"doc_plain_chinese.doc", doc},    {"doc_chinese_table_field.doc", doc},
  };
  FingerprintMap all;
  for (const auto& [name, parser] : files) {
    auto parsed = parser->Parse({}, std::string(TEST_DOCUMENTS_DIR) + "/" + name);
    ASSERT_TRUE(parsed.has_value()) << name << ": " << parsed.error().Text();
    auto normalized = normalize::Normalize(**service, {}, name, parsed->get(), {});
    ASSERT_TRUE(normalized.has_value()) << name << ": " << normalized.error().Text();
    ExpectSameAsDefinitions(**normalized, kApplicationMinHashSize, name);
    auto fp = Service(kApplicationMinHashSize).Compute({}, normalized->get());
    ASSERT_TRUE(fp.has_value());
    EXPECT_EQ((*fp)->DocID, name);
    EXPECT_FALSE((*fp)->ParaWinnow.empty()) << name;
    all[name] = *fp;
  }
  EXPECT_EQ(LSHCandidates(all, 16, 8), (std::vector<DocPair>{{"bid_road_edited.doc", "bid_road_edited.pdf"},
                                                             {"bid_road_edited.doc", "bid_road_original.docx"},
                                                             {"bid_road_edited.pdf", "bid_road_original.docx"}}));
  EXPECT_GT(MinHashJaccard(all["bid_road_original.docx"]->MinHash, all["bid_road_edited.pdf"]->MinHash), 0.7);
  EXPECT_LT(MinHashJaccard(all["bid_road_original.docx"]->MinHash, all["bid_hospital_other.docx"]->MinHash), 0.1);
}

// ---- winnowing --------------------------------------------------------------------------

TEST(FingerprintWinnow, SelectionTable) {
  struct Case {
    std::vector<uint64_t> hashes;
    int w;
    std::vector<uint64_t> want;
    std::vector<int> positions;
  };
  const std::vector<Case> cases{
      // The first 3 leaves at the 8; the other 3 is then selected at its own
      // position, and the repeat of the value is dropped.
      {{5, 3, 3, 7, 9, 8, 6}, 4, {5, 3, 6}, {0, 1, 6}},
      {{5, 3, 3, 7, 9, 8, 6}, 1, {5, 3, 7, 9, 8, 6}, {0, 1, 3, 4, 5, 6}},
      {{5, 3, 3, 7, 9, 8, 6}, 0, {5, 3, 7, 9, 8, 6}, {0, 1, 3, 4, 5, 6}},
      {{5, 3, 3, 7, 9, 8, 6}, -2, {5, 3, 7, 9, 8, 6}, {0, 1, 3, 4, 5, 6}},
      {{}, 4, {}, {}},
      // Equal to the current minimum does not replace it.
      {{4, 4, 4, 4, 4, 4}, 3, {4}, {0}},
      // Strictly decreasing: every hash becomes the new minimum.
      {{9, 8, 7, 6}, 2, {9, 8, 7, 6}, {0, 1, 2, 3}},
      // Increasing with w = 2: the minimum leaves at every step.
      {{1, 2, 3, 4}, 2, {1, 2, 3}, {0, 1, 2}},
      // A window wider than the list.
      {{6, 2, 9}, 8, {6, 2}, {0, 1}},
      // The all-ones value never beats an empty slot.
      {{~0ULL, ~0ULL, 5}, 2, {~0ULL, 5}, {1, 2}},
  };
  for (const auto& c : cases) {
    WinnowResult got = Winnow(c.hashes, c.w);
    EXPECT_EQ(got.hashes, c.want) << "w=" << c.w << " n=" << c.hashes.size();
    EXPECT_EQ(got.positions, c.positions) << "w=" << c.w << " n=" << c.hashes.size();
  }
}

// Winnowing's guarantee: the smallest hash of every full window is selected,
// and each selection names a position that holds its hash.
TEST(FingerprintWinnow, EveryWindowMinimumIsSelected) {
  uint64_t x = 12345;
  for (int round = 0; round < 200; ++round) {
    const int w = 2 + round % 6;
    std::vector<uint64_t> hashes(static_cast<size_t>(10 + round % 40));
    for (auto& h : hashes) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      h = (x >> 60) % (round % 2 == 0 ? 4 : 16);  // many ties
    }
    WinnowResult got = Winnow(hashes, w);
    ASSERT_EQ(got.hashes.size(), got.positions.size());
    std::unordered_set<uint64_t> selected;
    for (size_t i = 0; i < got.hashes.size(); ++i) {
      ASSERT_GE(got.positions[i], 0);
      ASSERT_LT(static_cast<size_t>(got.positions[i]), hashes.size());
      EXPECT_EQ(hashes[static_cast<size_t>(got.positions[i])], got.hashes[i]);
      EXPECT_TRUE(selected.insert(got.hashes[i]).second) << "duplicate selection";
    }
    for (size_t s = 0; s + static_cast<size_t>(w) <= hashes.size(); ++s) {
      const uint64_t m =
          *std::min_element(hashes.begin() + static_cast<long>(s), hashes.begin() + static_cast<long>(s) + w);
      EXPECT_EQ(selected.count(m), 1u) << "round " << round << " window " << s;
    }
  }
}

TEST(FingerprintWinnow, ExclusionsAndParagraphs) {
  const std::string text = "一二三四五六七八九十";
  HashSet all = DocumentWinnowHashes(text, 5, 4, nullptr);
  ASSERT_FALSE(all.empty());
  const uint64_t dropped = *all.begin();
  HashSet exclude{dropped};
  HashSet less = DocumentWinnowHashes(text, 5, 4, &exclude);
  EXPECT_EQ(less.size(), all.size() - 1);
  EXPECT_EQ(less.count(dropped), 0u);

  auto paras = ParagraphWinnowHashes({"短", text, "", text}, 5, 4, nullptr);
  ASSERT_EQ(paras.size(), 2u);
  EXPECT_EQ(paras[0].Index, 1);
  EXPECT_EQ(paras[1].Index, 3);
  // Excluding every hash of a text removes its entry.
  EXPECT_TRUE(ParagraphWinnowHashes({text}, 5, 4, &all).empty());
  EXPECT_TRUE(HashedKGrams(text, 0).empty());
  EXPECT_TRUE(HashedKGrams("一二三四", 5).empty());
  EXPECT_EQ(HashedKGrams(text, 5).size(), 6u);
}

TEST(FingerprintWinnow, Jaccard) {
  EXPECT_DOUBLE_EQ(WinnowJaccard({}, {1, 2}), 0.0);
  EXPECT_DOUBLE_EQ(WinnowJaccard({1, 2}, {}), 0.0);
  EXPECT_DOUBLE_EQ(WinnowJaccard({1, 2, 3}, {2, 3, 4}), 0.5);
  EXPECT_DOUBLE_EQ(WinnowJaccard({1}, {1}), 1.0);
  // From the sizes and the shared count, to the last bit.
  EXPECT_EQ(WinnowJaccardOfShared(3, 3, 2), WinnowJaccard({1, 2, 3}, {2, 3, 4}));
  EXPECT_EQ(WinnowJaccardOfShared(7, 11, 3), 3.0 / 15.0);
  EXPECT_EQ(WinnowJaccardOfShared(0, 4, 0), 0.0);
}

// ---- LSH --------------------------------------------------------------------------------

FingerprintPtr WithMinHash(std::vector<uint64_t> mh) {
  auto fp = std::make_shared<Fingerprint>();
  fp->MinHash = std::move(mh);
  return fp;
}

TEST(FingerprintLSH, BandsAndPairs) {
  std::vector<uint64_t> base(128);
  for (size_t i = 0; i < base.size(); ++i) base[i] = i * 1000003;

  // Identical signatures: one pair, smaller id first, whatever the bands.
  EXPECT_EQ(LSHCandidates({{"zeta", WithMinHash(base)}, {"alpha", WithMinHash(base)}}, 16, 8),
            (std::vector<DocPair>{{"alpha", "zeta"}}));
  EXPECT_TRUE(LSHCandidates({{"only", WithMinHash(base)}}, 16, 8).empty());
  EXPECT_TRUE(LSHCandidates({{"a", WithMinHash(base)}, {"b", nullptr}}, 16, 8).empty());

  // Agreeing only on the last band (positions 120..127): a pair under 16 x 8,
  // also when rows or bands are 0 (both replaced by 16 x 8), but not under 8 x 8.
  std::vector<uint64_t> lastBand(128, 1);
  std::copy(base.begin() + 120, base.end(), lastBand.begin() + 120);
  const FingerprintMap lastPair{{"a", WithMinHash(base)}, {"b", WithMinHash(lastBand)}};
  EXPECT_EQ(LSHCandidates(lastPair, 16, 8).size(), 1u);
  EXPECT_EQ(LSHCandidates(lastPair, 16, 0).size(), 1u);
  EXPECT_EQ(LSHCandidates(lastPair, 0, 3).size(), 1u);
  EXPECT_TRUE(LSHCandidates(lastPair, 8, 8).empty());

  // Equal values in different bands never share a bucket.
  std::vector<uint64_t> shifted(128, 2);
  std::copy(base.begin(), base.begin() + 8, shifted.begin() + 8);
  EXPECT_TRUE(LSHCandidates({{"a", WithMinHash(base)}, {"b", WithMinHash(shifted)}}, 16, 8).empty());
}

TEST(FingerprintLSH, ShortSignaturesStopAtTheirLastWholeBand) {
  std::vector<uint64_t> base(100);
  for (size_t i = 0; i < base.size(); ++i) base[i] = i + 17;
  // Agreement in band 11 (88..95) counts; agreement only in 96..99 does not,
  // as those values never form a whole band.
  std::vector<uint64_t> band11(100, 0);
  std::copy(base.begin() + 88, base.begin() + 96, band11.begin() + 88);
  std::vector<uint64_t> tail(100, 0);
  std::copy(base.begin() + 96, base.end(), tail.begin() + 96);
  EXPECT_EQ(LSHCandidates({{"a", WithMinHash(base)}, {"b", WithMinHash(band11)}}, 16, 8).size(), 1u);
  EXPECT_TRUE(LSHCandidates({{"a", WithMinHash(base)}, {"b", WithMinHash(tail)}}, 16, 8).empty());
  // Huge layouts do not overflow into a band.
  EXPECT_TRUE(LSHCandidates({{"a", WithMinHash(base)}, {"b", WithMinHash(base)}}, 2, 1 << 30).empty());
}

TEST(FingerprintLSH, NearIdenticalDocumentsPairUnrelatedOnesDoNot) {
  const std::string original = PseudoText(7, 3000);
  // About one rune in two hundred replaced: a lightly edited copy.
  std::u32string runes = utf8::ToRunes(original);
  for (size_t i = 50; i < runes.size(); i += 200) runes[i] = U'改';
  const std::string edited = utf8::FromRunes(runes);
  const std::string unrelated = PseudoText(99, 3000);

  Service svc(kApplicationMinHashSize);
  NormalizedDocument a = MakeDoc("bid-a", SplitParagraphs(original));
  NormalizedDocument b = MakeDoc("bid-b", SplitParagraphs(edited));
  NormalizedDocument c = MakeDoc("bid-c", SplitParagraphs(unrelated));
  auto fa = svc.Compute({}, &a);
  auto fb = svc.Compute({}, &b);
  auto fc = svc.Compute({}, &c);
  ASSERT_TRUE(fa.has_value() && fb.has_value() && fc.has_value());

  EXPECT_EQ(LSHCandidates({{"bid-a", *fa}, {"bid-b", *fb}, {"bid-c", *fc}}, 16, 8),
            (std::vector<DocPair>{{"bid-a", "bid-b"}}));
  EXPECT_GT(MinHashJaccard((*fa)->MinHash, (*fb)->MinHash), 0.75);
  EXPECT_LT(MinHashJaccard((*fa)->MinHash, (*fc)->MinHash), 0.05);
  EXPECT_LT(SimHashDistance((*fa)->SimHash, (*fb)->SimHash), SimHashDistance((*fa)->SimHash, (*fc)->SimHash));
  EXPECT_GT(WinnowJaccard((*fa)->WinnowHashes, (*fb)->WinnowHashes), 0.7);
  EXPECT_LT(WinnowJaccard((*fa)->WinnowHashes, (*fc)->WinnowHashes), 0.05);
}

}  // namespace
}  // namespace tendra::fingerprint

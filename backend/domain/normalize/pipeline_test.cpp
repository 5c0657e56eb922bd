/*
 * Checks the normalisation entry points by running Normalize over JSON fixtures, real .doc files
 * and small trees built in memory, then comparing paragraphs, offsets, exclusion marks and error
 * texts with fixed expectations. A parsed document comes from LoadFixture or DocOf, goes through
 * MustNormalize with the shared segmenter service, and its result is searched with FindByKey or
 * serialised, so that two results can be compared as strings. Normalize may write a lifted tree
 * into its input, so tests that start a second case or thread build a fresh document unless reuse
 * is the point. The inner steps and Cut are also called directly.
 */
#include "backend/domain/normalize/pipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "backend/base/fileio.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/normalize/structured_rebuild.h"
#include "backend/domain/normalize/tender_filter.h"
#include "backend/domain/parse/doc/doc_parser.h"
#include "backend/domain/parse/structure_test_util.h"

namespace tendra::normalize {
namespace {

using parse::testing::Para;
using parse::testing::Table;
using ::testing::HasSubstr;

// Gives null on failure, which callers turn into a fatal ASSERT. The checks here are EXPECT
// because gtest's ASSERT macros return without a value and so do not compile in a function with a
// result.
parse::ParsedDocumentPtr LoadFixture(const std::string& name) {
  auto text = fileio::ReadFile(std::string(TEST_DATA_DIR) + "/" + name, 1 << 20);
  EXPECT_TRUE(text) << name;
  if (!text) return nullptr;
  auto doc = parse::DecodeParsedDocument(*text);
  // gtest evaluates the streamed message only when the check fails, so error() is not called on a
  // successful result. MustNormalize and TheService rely on the same.
  EXPECT_TRUE(doc) << doc.error().Text();
  if (!doc) return nullptr;
  (*doc)->HydrateFromTreeCache();
  return *doc;
}

// The static is built once, on first use, and the language makes that safe when several threads
// arrive together. If loading fails, the check reports it and an empty Service takes its place, so
// the dereference stays valid and later tests still run, without a segmenter.
const Service& TheService() {
  static const ServicePtr service = [] {
    auto s = NewService();
    EXPECT_TRUE(s) << s.error().Text();
    return s ? *s : std::make_shared<const Service>();
  }();
  return *service;
}

// Returns null when Normalize fails, so callers assert the result before reading it. Callers may
// pass the pointer of a temporary document: it lives until the end of the full expression, and
// therefore through the call, but is gone when the result is read. The normalized document must
// then not lean on the parsed one.
NormalizedDocumentPtr MustNormalize(parse::ParsedDocument* doc, Options options = {}) {
  auto res = Normalize(TheService(), std::stop_token{}, "doc-1", doc, std::move(options));
  EXPECT_TRUE(res) << res.error().Text();
  return res ? *res : nullptr;
}

// Offsets and copies every fresh document must satisfy.
void ExpectParagraphInvariants(const NormalizedDocument& d) {
  // Byte offset where the next paragraph must begin. Start and End are byte offsets into FullText,
  // while GlobalStart counts runes, so the two drift apart as soon as Chinese text appears.
  size_t expectedStart = 0;
  for (size_t i = 0; i < d.Paragraphs.size(); ++i) {
    const Paragraph& p = d.Paragraphs[i];
    SCOPED_TRACE(p.BlockID);
    EXPECT_EQ(p.Index, static_cast<int>(i));
    EXPECT_EQ(static_cast<size_t>(p.Start), expectedStart);
    EXPECT_EQ(d.FullText.substr(p.Start, p.End - p.Start), p.Text);
    // This holds for inputs whose pages carry no raw text of their own. Pages with separate raw
    // text get different raw spans, as BuildParagraphsFromPages shows.
    EXPECT_EQ(p.RawText, p.Text);
    EXPECT_EQ(p.RawStart, p.Start);
    EXPECT_EQ(p.ParseNodeID, p.PathKey);
    EXPECT_EQ(static_cast<size_t>(p.GlobalStart), utf8::RuneIndexOfByte(d.FullText, p.Start));
    EXPECT_FALSE(p.SectionID.empty());
    EXPECT_FALSE(p.NormalizedID.empty());
    // The 2 stands for the two line feeds that join paragraphs.
    expectedStart = p.End + 2;
  }
  // The separator stands between paragraphs and not after the last one, so the last End must be
  // the size of the whole text.
  if (!d.Paragraphs.empty()) {
    EXPECT_EQ(static_cast<size_t>(d.Paragraphs.back().End), d.FullText.size());
  }
}

// Gives the first paragraph with the key, or null. The pointer refers into d.Paragraphs and is
// valid only while d lives and that vector is not resized.
const Paragraph* FindByKey(const NormalizedDocument& d, const std::string& key) {
  for (const auto& p : d.Paragraphs) {
    if (p.PathKey == key) return &p;
  }
  return nullptr;
}

TEST(Normalize, TablesTocAndHeadingsFromTheTree) {
  auto doc = LoadFixture("pipeline_docx_like.json");
  ASSERT_TRUE(doc);
  auto d = MustNormalize(doc.get());
  ASSERT_TRUE(d);
  ExpectParagraphInvariants(*d);
  EXPECT_EQ(d->DocID, "doc-1");
  EXPECT_EQ(d->SourceFormat, "docx");
  EXPECT_EQ(d->StructureCapability, "full");
  EXPECT_FALSE(d->StructureNote.empty());
  EXPECT_EQ(d->BlockSegMap.size(), d->Paragraphs.size());

  // The vertical-merge continuation is not read; the empty cell's placeholder
  // is dropped with the short pages, its grid cell left unresolved.
  EXPECT_THAT(d->FullText, ::testing::Not(HasSubstr("合并续格残留")));
  for (const auto& p : d->Paragraphs) EXPECT_NE(p.Text, "");
  const Paragraph* first = FindByKey(*d, "t/0/r/0/c/0/p/0");
  ASSERT_TRUE(first && first->TableGrid);
  const auto& rows = first->TableGrid->Rows;
  ASSERT_EQ(rows.size(), 3u);
  // The merged cell in row 1 covers row 2 as well, which is why row 2 has no entry of its own for
  // that column.
  EXPECT_EQ(rows[1][0].RowSpan, 2);
  ASSERT_EQ(rows[2].size(), 2u);
  EXPECT_EQ(rows[1][0].ParaIndex, FindByKey(*d, "t/0/r/1/c/0/p/0")->Index);
  // Positions in a grid row are not column numbers: the merge continuation in column 0 has no
  // entry, so entry 0 of row 2 is the cell with c/1 in its key.
  EXPECT_EQ(rows[2][0].ParaIndex, FindByKey(*d, "t/0/r/2/c/1/p/0")->Index);
  // -1 marks a cell that no paragraph stands for.
  EXPECT_EQ(rows[2][1].ParaIndex, -1);
  EXPECT_TRUE(FindByKey(*d, "t/0/r/1/c/0/p/0")->TableCellMerged);
  // The second paragraph of one cell: the number counts paragraphs within the cell from 0.
  EXPECT_EQ(FindByKey(*d, "t/0/r/2/c/1/p/1")->TableCellPara, 1);
  ASSERT_EQ(d->TableRowViews.size(), 1u);
  EXPECT_EQ(d->TableRowViews[0].TableOrd, 0);

  // The TOC block rides on the info's start line and points at both headings.
  const Paragraph* toc = FindByKey(*d, "p/1");
  ASSERT_TRUE(toc && toc->TocBlock);
  ASSERT_EQ(toc->TocBlock->Entries.size(), 2u);
  EXPECT_EQ(toc->TocBlock->Entries[0].ParaIndex, FindByKey(*d, "p/3")->Index);
  EXPECT_EQ(toc->TocBlock->Entries[1].ParaIndex, FindByKey(*d, "p/6")->Index);

  EXPECT_TRUE(FindByKey(*d, "p/3")->IsHeading);
  EXPECT_TRUE(FindByKey(*d, "p/6")->IsHeading);
  // The headings p/3 and p/6 each open a section. A heading belongs to the section it opens, so
  // p/4 shares its id with p/3 and differs from p/7.
  EXPECT_NE(FindByKey(*d, "p/4")->SectionID, FindByKey(*d, "p/7")->SectionID);
  EXPECT_EQ(FindByKey(*d, "p/4")->SectionID, FindByKey(*d, "p/3")->SectionID);
}

// Takes a document through serialisation, strips the structured parts, and has them rebuilt from
// the tree. Equal serialised strings at the end show that the repair restores what a fresh run
// gives and changes nothing else that is serialised.
TEST(Normalize, CachedCopyIsRepairedFromTheTree) {
  auto doc = LoadFixture("pipeline_docx_like.json");
  ASSERT_TRUE(doc);
  auto d = MustNormalize(doc.get());
  ASSERT_TRUE(d);
  auto cached = UnmarshalNormalizedDocument(MarshalNormalizedDocument(*d));
  ASSERT_TRUE(cached) << cached.error().Text();
  EXPECT_FALSE(NeedsStructuredRebuild(cached->Paragraphs));

  // An older cache entry without the structured reading.
  for (auto& p : cached->Paragraphs) {
    p.TableGrid.reset();
    p.TocBlock.reset();
  }
  ASSERT_TRUE(NeedsStructuredRebuild(cached->Paragraphs));
  // Without a tree there is nothing to rebuild from, so the call must report an error and not pass
  // the stripped paragraphs off as complete.
  auto noTree = EnsureCachedStructuredReading(cached->Paragraphs, nullptr);
  ASSERT_FALSE(noTree);
  EXPECT_TRUE(HasErrorCode(noTree.error(), "ERR_STRUCTURE_REBUILD"));
  auto repaired = EnsureCachedStructuredReading(cached->Paragraphs, doc->Tree.get());
  ASSERT_TRUE(repaired) << repaired.error().Text();
  // The value tells whether a rebuild took place, as distinct from the call merely succeeding.
  EXPECT_TRUE(*repaired);
  EXPECT_EQ(MarshalNormalizedDocument(*cached), MarshalNormalizedDocument(*d));
}

TEST(Normalize, TreelessPdfLinesAreLiftedAsPdf) {
  auto doc = LoadFixture("pipeline_pdf_lines.json");
  ASSERT_TRUE(doc);
  ASSERT_FALSE(doc->Tree);
  auto d = MustNormalize(doc.get());
  ASSERT_TRUE(d);
  ExpectParagraphInvariants(*d);

  // The lift writes into the caller's document, so the tree that was absent before the call is
  // there afterwards.
  ASSERT_TRUE(doc->Tree);
  ASSERT_TRUE(doc->EngineTree);
  EXPECT_EQ(doc->RawMetadata["structure_pass_version"], "sp06");
  EXPECT_FALSE(doc->RawMetadata["structure_capability"].empty());
  // The lift adds no format_source, so the "pdf" below rests on the parser name. The test uses
  // contains because indexing the map would create the missing key.
  EXPECT_FALSE(doc->RawMetadata.contains("format_source"));
  EXPECT_EQ(d->SourceFormat, "pdf");
  EXPECT_EQ(d->StructureCapability, doc->RawMetadata["structure_capability"]);

  std::vector<std::string> ids;
  for (const auto& p : d->Paragraphs) ids.push_back(p.BlockID);
  // Lines of one page join; a sentence cut at a page end does not (PDF rule);
  // the block without a key gets a PDF key, not a DOCX one.
  EXPECT_THAT(ids, ::testing::ElementsAre("pdf/1/0", "pdf/1/1+pdf/1/2", "pdf/1/3", "pdf/2/0", "pdf/2/1", "pdf/2/2",
                                          "pdf/2/7"));
  EXPECT_TRUE(d->Paragraphs[0].IsHeading);
  EXPECT_TRUE(d->Paragraphs[4].IsHeading);
  EXPECT_FALSE(d->Paragraphs[1].IsHeading);
  // One section for each of the two headings, paragraphs 0 and 4.
  EXPECT_EQ(d->Sections.size(), 2u);

  // A second run reads the lifted tree and gives the same document.
  auto again = MustNormalize(doc.get());
  ASSERT_TRUE(again);
  EXPECT_EQ(MarshalNormalizedDocument(*again), MarshalNormalizedDocument(*d));
}

// Parses every doc_*.doc file in the test folder and checks rules that do not depend on the
// content: offsets, key prefix, metadata carried over, and a serialisation that survives a round
// trip unchanged.
TEST(Normalize, RealDocFiles) {
  parse::doc::Parser parser;
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TEST_DOCUMENTS_DIR)) {
    const std::string name = entry.path().filename().string();
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    if (name.rfind("doc_", 0) != 0 || entry.path().extension() != ".doc") continue;
    SCOPED_TRACE(name);
    ++seen;
    auto parsed = parser.Parse(std::stop_token{}, entry.path().string());
    ASSERT_TRUE(parsed) << parsed.error().Text();
    auto d = MustNormalize(parsed->get());
    ASSERT_TRUE(d);
    ExpectParagraphInvariants(*d);
    EXPECT_FALSE(d->Paragraphs.empty());
    EXPECT_EQ(d->SourceFormat, "doc");
    EXPECT_EQ(d->StructureCapability, (*parsed)->RawMetadata["structure_capability"]);
    EXPECT_EQ(d->StructureNote, (*parsed)->RawMetadata["structure_note"]);
    for (const auto& p : d->Paragraphs) EXPECT_EQ(p.PathKey.rfind("doc/", 0), 0u) << p.PathKey;
    auto back = UnmarshalNormalizedDocument(MarshalNormalizedDocument(*d));
    ASSERT_TRUE(back);
    EXPECT_EQ(MarshalNormalizedDocument(*back), MarshalNormalizedDocument(*d));
  }
  // Guards against passing on an empty or wrongly set folder, where the loop would check nothing.
  EXPECT_GE(seen, 3);
}

// A flat tree of paragraphs with ids p/0, p/1, ...
parse::ParsedDocumentPtr DocOf(const std::vector<std::string>& texts) {
  auto doc = std::make_shared<parse::ParsedDocument>();
  doc->ParserName = "docx-xml";
  doc->Tree = std::make_shared<parse::ParseDocument>();
  doc->Tree->StructureCapability = "full";
  for (size_t i = 0; i < texts.size(); ++i) doc->Tree->Nodes.push_back(Para("p/" + std::to_string(i), texts[i]));
  // The node map is made from Nodes, so it has to be rebuilt after the list changes. A test that
  // inserts nodes later must call this again.
  doc->Tree->RebuildNodeMap();
  return doc;
}

// Tests count on these staying three separate paragraphs with indexes 0 to 2: each is a complete
// sentence and long enough not to be dropped as a short page.
const std::vector<std::string> kThree = {"投标人应当具备相应的资质并提供证明材料。", "本项目的服务期限为三年，自合同签订之日起计算。",
                                         "质量保证金为合同金额的百分之五。"};

TEST(Normalize, PicturesKeepTheirFigureOrdinals) {
  // A paragraph holding a picture, and a picture standing alone, as the DOCX
  // parser leaves them in the tree.
  auto doc = DocOf(kThree);
  // A reference, so the edits below change the document's own tree.
  auto& nodes = doc->Tree->Nodes;
  auto image = [](int64_t ordinal, std::string rel) {
    auto i = std::make_shared<parse::ImageData>();
    i->Ordinal = ordinal;
    i->RefID = std::move(rel);
    i->MediaName = "image" + std::to_string(ordinal) + ".png";
    return i;
  };
  nodes[1]->Image = image(1, "rId5");
  auto alone = Para("p/0/img/2", "[图]");
  alone->NodeType = parse::kNodeImage;
  alone->Image = image(2, "rId6");
  // Puts the picture between p/1 and p/2. Its key begins with p/0, yet the result must follow the
  // order of the nodes, not that of the keys.
  nodes.insert(nodes.begin() + 2, alone);
  doc->Tree->RebuildNodeMap();
  auto d = MustNormalize(doc.get());
  ASSERT_TRUE(d);
  std::vector<std::tuple<std::string, int, std::string, std::string>> got;
  for (const auto& p : d->Paragraphs) got.emplace_back(p.PathKey, p.FigureOrdinal, p.ImageRelID, p.BlockType);
  // Ordinal 0 and an empty relation id mean no picture. A paragraph that holds one keeps the type
  // "paragraph"; the picture standing alone becomes "figure".
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, int, std::string, std::string>>{
                     {"p/0", 0, "", "paragraph"},
                     {"p/1", 1, "rId5", "paragraph"},
                     {"p/0/img/2", 2, "rId6", "figure"},
                     {"p/2", 0, "", "paragraph"}}));
  EXPECT_EQ(d->Paragraphs[2].ImageMediaName, "image2.png");
  // The picture alone is a place to show, not text to compare.
  EXPECT_TRUE(SkipCompareParagraph(d->Paragraphs[2]));
  // This paragraph has a picture too, but its own text is still compared.
  EXPECT_FALSE(SkipCompareParagraph(d->Paragraphs[1]));
}

// Each case empties the document at a different stage and compares the whole message, since the
// stage name in it tells the user which exclusion went too far.
TEST(Normalize, StageErrors) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    Options options;
    std::string want;
  };
  // Fills an Options inside the table of cases, so that a case names only the fields it changes.
  auto with = [](auto fill) {
    Options o;
    fill(o);
    return o;
  };
  const std::vector<Case> cases = {
      {"whitelist removes the only page", {"本公司承诺遵守全部条款。"},
       with([](Options& o) { o.WhitelistTexts = {"承诺遵守"}; }),
       "[ERR_INVALID_ARG] 文档 精确/模板排除后无有效段落，请减少排除范围"},
      {"label stands after the code", {"本公司承诺遵守全部条款。"},
       with([](Options& o) {
         o.WhitelistTexts = {"承诺遵守"};
         // The blanks around the label must not reach the message. Without a label the message
         // says "文档" instead.
         o.DocLabel = "  甲公司投标文件.docx ";
       }),
       "[ERR_INVALID_ARG] 甲公司投标文件.docx 精确/模板排除后无有效段落，请减少排除范围"},
      {"exact texts exclude every page", kThree,
       with([](Options& o) { o.ExactExcludeTexts = kThree; }),
       "[ERR_INVALID_ARG] 文档 精确/模板排除后无有效段落，请减少排除范围"},
      {"short pages all dropped", {"12", "ab"}, Options{},
       "[ERR_INVALID_ARG] 文档 规范化后无有效段落，请减少排除范围"},
      {"index exclusion of every paragraph", kThree,
       with([](Options& o) { o.ExcludeParaIndexes = {0, 1, 2}; }),
       "[ERR_INVALID_ARG] 文档 索引排除后无有效段落，请减少排除范围"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = DocOf(c.texts);
    auto res = Normalize(TheService(), std::stop_token{}, "d", doc.get(), c.options);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().Text(), c.want);
  }
}

TEST(Normalize, CancelledOrAbsentDocument) {
  std::stop_source stop;
  // Stopped before the call, because Normalize looks at the token on entry only; a later stop
  // would go unnoticed.
  stop.request_stop();
  auto doc = DocOf(kThree);
  auto cancelled = Normalize(TheService(), stop.get_token(), "d", doc.get(), Options{});
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(IsCancellation(cancelled.error()));
  auto absent = Normalize(TheService(), std::stop_token{}, "d", nullptr, Options{});
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().Text(), "[ERR_NORM_NO_TREE] 无解析结果");

  // Neither a tree nor text to build one from. This gets as far as the lift, whose error has the
  // same code as the null document's but a different message.
  parse::ParsedDocument nothing;
  auto lift = Normalize(TheService(), std::stop_token{}, "d", &nothing, Options{});
  ASSERT_FALSE(lift);
  EXPECT_EQ(lift.error().Text(), "[ERR_NORM_NO_TREE] 文档缺少 ParseNode 树且无可用正文，请重新解析后再分析");
}

TEST(Normalize, IndexAndTenderExclusionCounts) {
  auto baseline = MustNormalize(DocOf(kThree).get());
  ASSERT_TRUE(baseline);
  ASSERT_EQ(baseline->Paragraphs.size(), 3u);

  Options beyond;
  // An index past the end is ignored: with three paragraphs, 99 excludes nothing and the result
  // equals the baseline exactly.
  beyond.ExcludeParaIndexes = {99};
  auto b = MustNormalize(DocOf(kThree).get(), beyond);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->IndexExcludedCount, 0);
  EXPECT_EQ(MarshalNormalizedDocument(*b), MarshalNormalizedDocument(*baseline));

  Options one;
  one.ExcludeParaIndexes = {1};
  auto o = MustNormalize(DocOf(kThree).get(), one);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->IndexExcludedCount, 1);
  // An excluded paragraph is marked and stays in the list, so the indexes of the others do not
  // shift.
  EXPECT_TRUE(o->Paragraphs[1].Excluded);
  EXPECT_EQ(o->Paragraphs[1].ExcludedReason, "index");

  // Tender text covering every page excludes it all without failing.
  Options tender;
  tender.TenderParagraphs = kThree;
  auto t = MustNormalize(DocOf(kThree).get(), tender);
  ASSERT_TRUE(t);
  // Contrast with StageErrors, where excluding the same three paragraphs by index is an error.
  EXPECT_EQ(t->TenderExcludedCount, 3);
  for (const auto& p : t->Paragraphs) {
    EXPECT_TRUE(p.ExcludedByTender);
    EXPECT_TRUE(p.Excluded);
  }
  EXPECT_EQ(baseline->TenderExcludedCount, 0);
}

// Tender text is most of a paragraph: a bid paragraph that names a tender table
// item or quotes a tender clause among its own sentences stays comparable, one
// that reproduces the clause is marked with the clause as its source, whether
// the filter comes with the options or is made of seed paragraphs.
TEST(Normalize, TenderTextIsMostOfAParagraph) {
  const std::vector<std::string> tender = {"序号", "核心交换机", "数量（台）",
                                           "投标人应当具备相应的资质并提供证明材料，资质证书须在有效期内。"};
  // The clause takes up 31 of the 48 characters of the second paragraph, about 65 percent, and
  // that is still too little to mark it. The third paragraph is the clause alone and is marked.
  const std::vector<std::string> bid = {
      "我公司本次投标的核心交换机采用国产自主可控芯片，支持万兆上行与堆叠，整机功耗低于同类产品，并提供五年原厂质保服务。",
      "投标人应当具备相应的资质并提供证明材料，资质证书须在有效期内。我公司完全满足上述要求，证书附后。",
      "投标人应当具备相应的资质并提供证明材料，资质证书须在有效期内。",
  };
  Options seeds;
  seeds.TenderParagraphs = tender;
  Options filter;
  filter.TenderFilter = BuildTenderFilterFromParagraphTexts(tender);
  // Both ways of giving the tender text must lead to the same marks, so they share one set of
  // checks.
  for (const Options& options : {seeds, filter}) {
    auto d = MustNormalize(DocOf(bid).get(), options);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->Paragraphs.size(), bid.size());
    EXPECT_FALSE(d->Paragraphs[0].Excluded);
    EXPECT_FALSE(d->Paragraphs[1].Excluded);
    EXPECT_TRUE(d->Paragraphs[2].ExcludedByTender);
    // The source is the tender paragraph that matched, here the clause and not one of the short
    // table items before it.
    EXPECT_EQ(d->Paragraphs[2].TenderSource, tender[3]);
    EXPECT_EQ(d->TenderExcludedCount, 1);
    EXPECT_EQ(ExcludedParagraphCount(*d), 1);
  }
}

// A PDF line that repeats the tender does not keep its paragraph from joining:
// the joined paragraph is judged whole.
TEST(Normalize, TenderMarksAreDecidedOnJoinedPdfLines) {
  struct Case {
    const char* name;
    std::vector<std::string> tender;
    bool excluded;
  };
  // The first tender text is 18 characters long and ends the 44-character text of the second case,
  // so it covers about 41 percent of the joined paragraph.
  const std::vector<Case> cases = {
      {"the tender holds the second line only", {"安全防护体系建设，建设周期为六个月。"}, false},
      {"the tender holds the whole paragraph",
       {"本项目建设内容包括数据中心机房改造、网络系统升级以及安全防护体系建设，建设周期为六个月。"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = LoadFixture("pipeline_pdf_lines.json");
    ASSERT_TRUE(doc);
    Options options;
    options.TenderFilter = BuildTenderFilterFromParagraphTexts(c.tender);
    auto d = MustNormalize(doc.get(), options);
    ASSERT_TRUE(d);
    const Paragraph* joined = nullptr;
    for (const auto& p : d->Paragraphs) {
      if (p.BlockID == "pdf/1/1+pdf/1/2") joined = &p;
    }
    // Has to be fatal, as joined is dereferenced next. It also shows that the tender match on one
    // line did not stop the joining.
    ASSERT_NE(joined, nullptr) << "the two lines are one paragraph";
    EXPECT_EQ(joined->ExcludedByTender, c.excluded);
    // The two joined lines count as one excluded paragraph.
    EXPECT_EQ(d->TenderExcludedCount, c.excluded ? 1 : 0);
  }
}

// A DOCX paragraph is judged as written: a tender clause after a title without
// an ending stop stays apart from the title and is marked.
TEST(Normalize, DocxParagraphsAreJudgedBeforeLayoutRepair) {
  const std::string clause = "投标人承诺按期完成全部施工任务并保证工程质量。";
  Options options;
  options.TenderFilter = BuildTenderFilterFromParagraphTexts({clause});
  auto d = MustNormalize(DocOf({"乙公司城区道路改造工程投标书", clause, "乙公司的项目经理具有一级建造师资格。"}).get(), options);
  ASSERT_TRUE(d);
  // Had the title been joined to the clause, there would be fewer paragraphs and the clause would
  // be only a part of one.
  ASSERT_EQ(d->Paragraphs.size(), 3u);
  EXPECT_FALSE(d->Paragraphs[0].Excluded);
  EXPECT_TRUE(d->Paragraphs[1].ExcludedByTender);
  EXPECT_EQ(d->Paragraphs[1].Text, clause);
  EXPECT_EQ(d->TenderExcludedCount, 1);
}

// Excluding one of three leaves comparable text, so the call succeeds and the paragraph is marked.
// Listing all three, as in StageErrors, fails.
TEST(Normalize, ConfigExclusionIsCounted) {
  Options options;
  options.ExactExcludeTexts = {kThree[0]};
  auto d = MustNormalize(DocOf(kThree).get(), options);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->ConfigExcludedCount, 1);
  EXPECT_TRUE(d->Paragraphs[0].Excluded);
  EXPECT_EQ(d->Paragraphs[0].ExcludedReason, "config");
}

TEST(Normalize, StructureNoteAndSourceFormat) {
  auto blankNote = DocOf(kThree);
  // U+3000 is the ideographic space. A note made up of such blanks counts as absent and gives way
  // to the default note for the capability.
  blankNote->RawMetadata["structure_note"] = " \u3000 ";
  auto d = MustNormalize(blankNote.get());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->StructureNote, parse::CapabilityUserNoteDetailed("full", 0, 0, 0));

  auto noted = DocOf(kThree);
  noted->RawMetadata["structure_note"] = " 自带说明 ";
  auto n = MustNormalize(noted.get());
  ASSERT_TRUE(n);
  EXPECT_EQ(n->StructureNote, "自带说明");

  struct Case {
    std::string parser;
    std::string formatSource;
    std::string want;
  };
  // The last case shows that format_source wins over the parser name and is returned as it stands,
  // neither trimmed nor put in lower case. A parser name that is not recognised gives an empty
  // string.
  const std::vector<Case> cases = {{"pdf-rastovelle", "", "pdf"}, {"pdf-folioscan", "", "pdf"},
                                   {"docx-quenbar", "", "docx"},   {"doc-legacy", "", "doc"},
                                   {"unknown-parser", "", ""},     {"docx-xml", " PDF ", " PDF "}};
  for (const auto& c : cases) {
    parse::ParsedDocument doc;
    doc.ParserName = c.parser;
    // The key is left out for an empty value, so those cases test a missing entry.
    if (!c.formatSource.empty()) doc.RawMetadata["format_source"] = c.formatSource;
    EXPECT_EQ(inferSourceFormat(doc), c.want) << c.parser;
  }
}

TEST(Normalize, CountYesTables) {
  EXPECT_EQ(countYesTables(nullptr), 0);
  auto inner = Table("t/1", {{{Para("a", "内")}}});
  inner->TableState = "yes";
  auto outer = Table("t/0", {{{inner}}});
  outer->TableState = "yes";
  auto unsure = Table("t/2", {{{Para("b", "否")}}});
  unsure->TableState = "unknown";
  // Built by hand with the table type and state but no table data, so it must not be counted.
  auto noRecord = std::make_shared<parse::ParseNode>();
  noRecord->NodeType = parse::kNodeTable;
  noRecord->TableState = "yes";
  auto holder = Para("p/0", "外层");
  holder->Children.push_back(outer);
  parse::ParseDocument tree;
  tree.Nodes = {holder, unsure, noRecord};
  // The two are outer, found among the children of a paragraph, and inner, found in a cell of
  // outer. The count therefore has to go down through both children and cells.
  EXPECT_EQ(countYesTables(&tree), 2);
}

TEST(Normalize, BuildParagraphsFromPages) {
  std::vector<TextPage> pages(3);
  pages[0].Text = "甲乙";
  pages[1].Text = "b";
  pages[1].RawText = "原始 b";
  pages[1].BlockType = " Catalog ";
  pages[1].PathKey = "k/1";
  pages[1].TocTargetNormID = "n:x";
  pages[2].Text = "c";
  auto built = buildParagraphsFromPages(pages);
  EXPECT_EQ(built.fullText, "甲乙\n\nb\n\nc");
  ASSERT_EQ(built.paragraphs.size(), 3u);
  const Paragraph& second = built.paragraphs[1];
  // "甲乙" takes 6 bytes but 2 runes. With the two line feeds the next paragraph starts at byte 8
  // and rune 4.
  EXPECT_EQ(second.Start, 8);
  EXPECT_EQ(second.GlobalStart, 4);
  EXPECT_EQ(second.RawText, "原始 b");
  EXPECT_EQ(second.RawStart, 8);
  // Raw offsets run on their own count: "原始 b" is 8 bytes, so it spans 8 to 16 and the next raw
  // text starts at 18, whereas the display text "b" ends at 9 and the next starts at 11.
  EXPECT_EQ(second.RawEnd, 16);
  EXPECT_EQ(built.paragraphs[2].RawStart, 18);
  EXPECT_EQ(built.paragraphs[2].Start, 11);
  // The block type is trimmed, compared without regard to case and mapped to one name, so "
  // Catalog " becomes "toc".
  EXPECT_EQ(second.BlockType, "toc");
  EXPECT_EQ(second.ParseNodeID, "k/1");
  // The page's target id is not carried over to the paragraph.
  EXPECT_EQ(second.TocTargetNormID, "");
  EXPECT_EQ(built.paragraphs[2].Index, 2);
}

// Taking the pages must give what copying them gives; a page without raw text
// keeps its display text as raw text even though that text is taken.
TEST(Normalize, BuildParagraphsTakingPagesMatchesCopying) {
  std::vector<TextPage> pages(3);
  for (size_t i = 0; i < pages.size(); ++i) {
    TextPage& p = pages[i];
    const std::string n = std::to_string(i);
    p.Text = "正文" + n;
    p.PageLabel = "L" + n;
    p.BlockID = p.SourceParseBlockID = p.PathKey = "p/" + n;
    p.ExcludedReason = "config";
    p.TenderSource = "招标" + n;
    p.FontFamily = "宋体";
    p.ListMarker = "1.";
    p.ImageRelID = "rId" + n;
    p.ImageMediaName = "image" + n + ".png";
    p.TOCTargetAnchor = "_Toc" + n;
    p.BookmarkNames = {"bm" + n};
    // One entry for each of the three characters of a text such as "正文0", hence the length 3
    // checked below.
    p.DisplayMap = engine::OffsetMap({0, 1, 2}, {0, 1, 2});
    p.TableGrid = std::make_shared<TableGridSnapshot>();
    p.BlockType = "table";
  }
  pages[1].RawText = "原始 正文1";
  const auto copied = buildParagraphsFromPages(pages);
  // The explicit copy is a temporary, so this picks the overload that takes the pages, while the
  // named vector above picks the copying one and stays intact.
  auto taken = buildParagraphsFromPages(std::vector<TextPage>(pages));
  EXPECT_EQ(taken.fullText, copied.fullText);
  ASSERT_EQ(taken.paragraphs.size(), copied.paragraphs.size());
  for (size_t i = 0; i < copied.paragraphs.size(); ++i) {
    EXPECT_EQ(ToJson(taken.paragraphs[i]), ToJson(copied.paragraphs[i])) << i;
    // Compared directly, so that the check does not depend on whether ToJson writes these two
    // fields.
    EXPECT_EQ(taken.paragraphs[i].TenderSource, copied.paragraphs[i].TenderSource) << i;
    EXPECT_EQ(taken.paragraphs[i].DisplayMap, copied.paragraphs[i].DisplayMap) << i;
    EXPECT_EQ(taken.paragraphs[i].DisplayMap.NormLen(), 3) << i;
  }
  EXPECT_EQ(taken.paragraphs[0].RawText, "正文0");
  EXPECT_EQ(taken.paragraphs[1].RawText, "原始 正文1");
}

TEST(Service, LoadsTheSegmenterAndCuts) {
  std::vector<std::string> words = Cut(TheService(), "我们在北京工作 and test");
  std::string joined;
  for (const auto& w : words) joined += w;
  EXPECT_EQ(joined, "我们在北京工作andtest");
  // Splitting at white space alone would give exactly three pieces, so more than three proves that
  // the Chinese run was cut into words.
  EXPECT_GT(words.size(), 3u);

  auto failing = NewServiceWithLoader([]() -> Result<std::shared_ptr<const unicode::WordSegmenter>> {
    return Fail("no break data");
  });
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().Text(), "load segmenter dictionary: no break data");

  // A Service without a segmenter falls back to splitting at white space, and the outer blanks
  // yield no empty words.
  Service bare;
  EXPECT_THAT(Cut(bare, " 甲 乙 "), ::testing::ElementsAre("甲", "乙"));
}

TEST(Service, ServesSeveralDocumentsAtOnce) {
  auto reference = MustNormalize(LoadFixture("pipeline_docx_like.json").get());
  ASSERT_TRUE(reference);
  const std::string want = MarshalNormalizedDocument(*reference);
  // Sized before the threads start, so each one writes its own element and the vector never moves.
  std::vector<std::string> got(4);
  {
    // The jthread destructors join at the end of this inner block, so the results are read only
    // after all writes are done.
    std::vector<std::jthread> workers;
    for (size_t i = 0; i < got.size(); ++i) {
      workers.emplace_back([&got, i] {
        // Each thread loads its own document, because Normalize may write to the one it is given.
        auto doc = LoadFixture("pipeline_docx_like.json");
        auto res = Normalize(TheService(), std::stop_token{}, "doc-1", doc.get(), Options{});
        // A failed call leaves its string empty, which then differs from the reference and fails
        // the test.
        if (res) got[i] = MarshalNormalizedDocument(**res);
      });
    }
  }
  for (const auto& g : got) EXPECT_EQ(g, want);
}

}  // namespace
}  // namespace tendra::normalize

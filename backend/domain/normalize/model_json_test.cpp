/*
 * Pins the stored JSON of the normalized-document model: which keys are written and in what order,
 * what a default record leaves out, what survives a round trip and which damaged texts are
 * refused. FullParagraph supplies one densely filled record that several tests share, and Keys
 * turns an object into a list that can be compared with a literal. Round trips are judged by
 * serialising the decoded record again and comparing the two JSON values, so members kept out of
 * the JSON need checks of their own. The last test holds the direct text reader to the results of
 * decoding through a parsed tree.
 */
#include <gtest/gtest.h>

#include "backend/base/json_testing.h"
#include "backend/domain/normalize/model.h"

namespace tendra::normalize {
namespace {

// Keeps the iteration order of the object, so comparing the result with a literal list pins the
// order of the keys as well as their set.
std::vector<std::string> Keys(const Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(ModelJson, EmptyRecordsWriteOnlyTheirFixedKeys) {
  // A list marked OrNull appears as null while one marked OmitEmpty, such as sections, vanishes;
  // changing either mark in the model changes these literals and the cached text.
  EXPECT_EQ(DumpJson(ToJson(NormalizedDocument{})), R"({"docId":"","fullText":"","paragraphs":null})");
  EXPECT_EQ(DumpJson(ToJson(Paragraph{})), R"({"index":0,"text":"","start":0,"end":0})");
  EXPECT_EQ(DumpJson(ToJson(Options{})),
            R"({"ignoreHeaders":false,"ignoreFooters":false,"whitelistTexts":null,"focusKeywords":null})");
  EXPECT_EQ(DumpJson(ToJson(Section{})), R"({"id":"","title":"","level":0,"paraStart":0,"paraEnd":0})");
  EXPECT_EQ(DumpJson(ToJson(TableGridSnapshot{})), R"({"TableOrd":0,"ColCount":0,"Rows":null})");
  EXPECT_EQ(DumpJson(ToJson(TocBlockSnapshot{})), R"({"StartParseNodeID":"","EndParseNodeID":"","Entries":null})");
}

// Gives the paragraph's written members values that are not zero, empty or false, because
// OmitEmpty would otherwise drop their keys. TenderSource is the exception: it stays empty, so
// tenderSource is absent from the key list expected below. The offsets agree with the text: two
// characters of three bytes each span 10 to 16 in bytes and 5 to 7 in runes.
Paragraph FullParagraph() {
  Paragraph p;
  p.Index = 3;
  p.Text = "甲乙";
  p.Start = 10;
  p.End = 16;
  p.Page = 2;
  p.PageLabel = "ii";
  p.BlockID = "b0001+b0002";
  p.SourceParseBlockID = "b0001+b0002";
  p.NormalizedID = "n:p/1";
  p.SplitPart = 1;
  p.PhysicalOrdinal = 4;
  p.PageUncertain = true;
  p.ExcludedByTender = true;
  p.Excluded = true;
  p.ExcludedReason = "tender";
  p.SectionID = "s1";
  p.IsHeading = true;
  p.HeadingLevel = 2;
  p.Sentences = {{0, "甲乙", 0, 6}};
  p.RawText = "甲乙";
  p.RawStart = 10;
  p.RawEnd = 16;
  p.BlockType = "table";
  p.TocHint = true;
  p.FigureOrdinal = 1;
  // Filled although it has no JSON key, so that finding it empty after the round trip proves it
  // was dropped and not merely unset.
  p.DisplayMap = engine::OffsetMap({0, 1}, {0, 1});
  p.GlobalStart = 5;
  p.GlobalEnd = 7;
  p.FontFamily = "SimSun";
  p.IndentLevel = 1;
  p.ListMarker = "1.";
  p.TableCellMerged = true;
  p.PathKey = "p/1";
  p.ParseNodeID = "p/1";
  p.TableCols = 2;
  p.TableRows = 3;
  p.TableOrd = 1;
  p.TableRow = 1;
  p.TableCol = 1;
  p.TableCellPara = 1;
  p.TableColSpan = 1;
  p.TableRowSpan = 2;
  p.ImageRelID = "rId5";
  p.ImageMediaName = "image1.png";
  p.TOCTargetAnchor = "_Toc1";
  p.BookmarkNames = {"bm"};
  p.TocTargetNormID = "n:p/9";
  p.TableGrid = std::make_shared<TableGridSnapshot>(
      TableGridSnapshot{1, 2, {{TableCellSnapshot{0, 0, 1, 1, "t/1/r/0/c/0/p/0", "a", 3}}}});
  p.TocBlock = std::make_shared<TocBlockSnapshot>(
      TocBlockSnapshot{"p/1", "p/2", {TocEntrySnapshot{"p/1", "一、总则", 1, "_Toc1", "n:p/9", 3}}});
  return p;
}

TEST(ModelJson, ParagraphKeysInFieldOrderAndRoundTrip) {
  const Paragraph p = FullParagraph();
  const Json j = ToJson(p);
  // A member added to the JSON description of Paragraph has to be set in FullParagraph and listed
  // here at the same position, or it goes untested when it is omitted as empty.
  EXPECT_EQ(Keys(j), (std::vector<std::string>{
                         "index", "text", "start", "end", "page", "pageLabel", "blockId", "sourceParseBlockId",
                         "normalizedId", "splitPart", "physicalOrdinal", "pageUncertain", "excludedByTender",
                         "excluded", "excludedReason", "sectionId", "isHeading", "headingLevel", "sentences",
                         "rawText", "rawStart", "rawEnd", "blockType", "tocHint", "figureOrdinal", "globalStart",
                         "globalEnd", "fontFamily", "indentLevel", "listMarker", "tableCellMerged", "pathKey",
                         "parseNodeId", "tableCols", "tableRows", "tableOrd", "tableRow", "tableCol",
                         "tableCellPara", "tableColSpan", "tableRowSpan", "imageRelId", "imageMediaName",
                         "tocTargetAnchor", "bookmarkNames", "tocTargetNormalizedId", "tableGrid", "tocBlock"}));
  EXPECT_EQ(Keys(j["tableGrid"]), (std::vector<std::string>{"TableOrd", "ColCount", "Rows"}));
  EXPECT_EQ(Keys(j["tableGrid"]["Rows"][0][0]),
            (std::vector<std::string>{"Row", "Col", "ColSpan", "RowSpan", "PathKey", "TextPreview", "ParaIndex"}));
  EXPECT_EQ(Keys(j["tocBlock"]["Entries"][0]),
            (std::vector<std::string>{"ParseNodeID", "Text", "Level", "TargetAnchor", "TargetNormID", "ParaIndex"}));
  EXPECT_EQ(Keys(j["sentences"][0]), (std::vector<std::string>{"index", "text", "start", "end"}));

  auto back = ParagraphFromJson(j);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_TRUE(back->DisplayMap.Empty());  // never written
  // The JSON values are compared, not the records, because the decoded paragraph has lost its
  // DisplayMap and so differs from the original.
  EXPECT_EQ(ToJson(*back), j);
  // Stops the test before the null pointer would be dereferenced in the checks that follow.
  ASSERT_TRUE(back->TableGrid);
  EXPECT_EQ(back->TableGrid->Rows[0][0].ParaIndex, 3);
  EXPECT_EQ(back->TocBlock->Entries[0].TargetNormID, "n:p/9");
}

TEST(ModelJson, DocumentAndOptionsRoundTrip) {
  NormalizedDocument d;
  d.DocID = "doc-1";
  d.FullText = "甲乙\n\nx";
  // The first paragraph claims bytes 10 to 16 of a FullText that has only 9 (6 + 2 + 1), and the
  // document still decodes: reading checks member types, not whether offsets fit the text. The
  // default paragraph covers an entry made of its fixed keys alone.
  d.Paragraphs = {FullParagraph(), Paragraph{}};
  // The preamble section leaves parentId, outlineSource and page empty, so those keys are omitted
  // for it; the key check below therefore uses the second section, which fills every member.
  d.Sections = {Section{"s0", "", 0, "", "preamble", "", 0, 1, 0}, Section{"s1", "总则", 1, "s0", "body", "tree", 1, 2, 3}};
  d.BlockSegMap = {BlockSegMapEntry{"b0001", {0, 1}, "split"}};
  d.SourceFormat = "docx";
  d.StructureCapability = "full";
  d.StructureNote = "note";
  d.TenderExcludedCount = 1;
  d.ConfigExcludedCount = 2;
  d.IndexExcludedCount = 3;
  const Json j = ToJson(d);
  // No tableRowViews key is expected, since the document has no row views and an empty list is
  // omitted.
  EXPECT_EQ(Keys(j), (std::vector<std::string>{"docId", "fullText", "paragraphs", "sections", "blockSegMap",
                                               "sourceFormat", "structureCapability", "structureNote",
                                               "tenderExcludedCount", "configExcludedCount",
                                               "indexExcludedCount"}));
  EXPECT_EQ(Keys(j["sections"][1]), (std::vector<std::string>{"id", "title", "level", "parentId", "kind",
                                                              "outlineSource", "paraStart", "paraEnd", "page"}));
  EXPECT_EQ(DumpJson(j["blockSegMap"][0]), R"({"parseBlockId":"b0001","segIndexes":[0,1],"mapKind":"split"})");
  auto back = UnmarshalNormalizedDocument(MarshalNormalizedDocument(d));
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(ToJson(*back), j);

  Options o;
  o.IgnoreHeaders = true;
  o.IgnoreTables = true;
  o.WhitelistTexts = {"w"};
  o.FocusKeywords = {"k"};
  o.TenderParagraphs = {"t"};
  o.TenderDocID = "tender";
  o.ExactExcludeTexts = {"e"};
  o.ExactExcludeHashes = {"h"};
  o.TemplateExcludeSubstrings = {"s"};
  o.ExcludeParaIndexes = {1, 2};
  // Must not reach the JSON: the key list below has no entry for it, and the decoded options come
  // back with an empty label.
  o.DocLabel = "label";
  const Json oj = ToJson(o);
  EXPECT_EQ(Keys(oj), (std::vector<std::string>{"ignoreHeaders", "ignoreFooters", "ignoreTables", "whitelistTexts",
                                                "focusKeywords", "tenderParagraphs", "tenderDocId",
                                                "exactExcludeTexts", "exactExcludeHashes",
                                                "templateExcludeSubstrings", "excludeParaIndexes"}));
  auto ob = OptionsFromJson(oj);
  ASSERT_TRUE(ob);
  EXPECT_EQ(ToJson(*ob), oj);
  EXPECT_TRUE(ob->DocLabel.empty());
}

// The table row views travel in the cached document too: they round-trip with
// their keys, and a damaged member is an error like anywhere else in the form
// (a fraction or an out-of-range number is never truncated into an int).
TEST(ModelJson, TableRowViewsRoundTripAndRefuseDamagedMembers) {
  TableViewCell cell;
  cell.Col = 1;
  cell.PathKey = "t/0/r/2/c/1/p/0";
  cell.SegIndexes = {4};
  cell.ColSpan = 1;
  cell.RowSpan = 2;
  cell.CleanKey = "甲";
  // Set to the same text as CleanKey but not written; the cell's key list ends at cleanKey and the
  // decoded Display must be empty.
  cell.Display = "甲";
  TableRowViewRow row;
  row.Row = 2;
  row.LeaderSegIndex = 4;
  row.MemberSegIndexes = {4};
  row.Cells = {cell};
  row.CellRuneOffsets = {0};
  row.CombinedText = "甲";
  row.TitleRowCandidate = true;
  row.RowSpans = {2, 3};
  NormalizedDocument d;
  d.TableRowViews = {TableRowView{0, {row}}};
  const Json j = ToJson(d);
  EXPECT_EQ(Keys(j["tableRowViews"][0]), (std::vector<std::string>{"tableOrd", "rows"}));
  EXPECT_EQ(Keys(j["tableRowViews"][0]["rows"][0]),
            (std::vector<std::string>{"row", "leaderSegIndex", "memberSegIndexes", "cells", "cellRuneOffsets",
                                      "combinedText", "sep", "titleRowCandidate", "rowSpans"}));
  EXPECT_EQ(Keys(j["tableRowViews"][0]["rows"][0]["cells"][0]),
            (std::vector<std::string>{"col", "pathKey", "segIndexes", "colSpan", "rowSpan", "cleanKey"}));
  auto back = UnmarshalNormalizedDocument(MarshalNormalizedDocument(d));
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(ToJson(*back), j);
  // The row above does not set Sep, yet the sep key is written and the value read back equals
  // kTableRowSep.
  EXPECT_EQ(back->TableRowViews.at(0).Rows.at(0).Sep, kTableRowSep);
  EXPECT_TRUE(back->TableRowViews[0].Rows[0].Cells.at(0).Display.empty()) << "Display is not stored";

  // Each text damages one member: a fraction, a number above the int limit of 2147483647 such as
  // 3000000000, a magnitude like 1e300, a string or number of the wrong type, or an object where a
  // list belongs. The damage sits at different depths, from the view down to a cell's segment
  // indexes.
  const char* bad[] = {
      R"({"tableRowViews":[{"tableOrd":1.5}]})",
      R"({"tableRowViews":[{"tableOrd":3000000000}]})",
      R"({"tableRowViews":[{"rows":5}]})",
      R"({"tableRowViews":[{"rows":[7]}]})",
      R"({"tableRowViews":[{"rows":[{"row":"2"}]}]})",
      R"({"tableRowViews":[{"rows":[{"leaderSegIndex":1e300}]}]})",
      R"({"tableRowViews":[{"rows":[{"memberSegIndexes":[0.5]}]}]})",
      R"({"tableRowViews":[{"rows":[{"cells":{}}]}]})",
      R"({"tableRowViews":[{"rows":[{"cells":[{"segIndexes":[-1e300]}]}]}]})",
      R"({"tableRowViews":[{"rows":[{"cells":[{"cleanKey":1}]}]}]})",
      R"({"tableRowViews":[{"rows":[{"titleRowCandidate":1}]}]})",
  };
  // These fragments also lack docId and fullText, but absent members are accepted, as the next
  // test shows, so the refusal comes from the damaged member.
  for (const char* text : bad) EXPECT_FALSE(UnmarshalNormalizedDocument(text)) << text;
}

TEST(ModelJson, DamagedInputIsAnError) {
  // Besides wrong member types, the list holds a top-level array, a text cut off after a key, and
  // 100 nested arrays, which exceed the reader's nesting cap of 32.
  const std::vector<std::string> bad = {
      R"({"docId":5})",
      R"({"paragraphs":{}})",
      R"({"paragraphs":[{"index":"x"}]})",
      R"({"paragraphs":[{"index":3000000000}]})",
      R"({"paragraphs":[{"index":1.5}]})",
      R"({"paragraphs":[{"tableGrid":{"Rows":[5]}}]})",
      R"({"paragraphs":[{"tableGrid":{"Rows":[[{"Row":true}]]}}]})",
      R"({"blockSegMap":[{"segIndexes":["a"]}]})",
      R"({"paragraphs":[{"sentences":[{"text":1}]}]})",
      R"([1,2])",
      "{\"docId\":",
      std::string(100, '[') + std::string(100, ']'),
  };
  for (const auto& text : bad) EXPECT_FALSE(UnmarshalNormalizedDocument(text)) << text;
  // A null is read as an empty value even for docId, which the writer stores as a string, and the
  // absent fullText is no error either.
  auto nulls = UnmarshalNormalizedDocument(R"({"paragraphs":null,"sections":null,"docId":null})");
  ASSERT_TRUE(nulls);
  EXPECT_TRUE(nulls->Paragraphs.empty());
}

// Cached documents are read straight from their text: the result must be the
// one decoding ParseJson's tree gives, and a text that path refuses must still
// be refused with its error, damaged forms (changed bytes, a member given
// twice, nesting past the cap) included.
TEST(ModelJson, DirectReadGivesTheDocumentTheTreeGives) {
  // Repeats the fallback half of UnmarshalNormalizedDocument, with the same cap of 32 and the same
  // error prefix. A change to either there must be made here too, or the comparison fails for
  // texts that are in order.
  const auto viaTree = [](const std::string& text) -> Result<NormalizedDocument> {
    auto j = ParseJson(text, 32);
    if (!j) return WrapFail("decode normalized document", j.error());
    return json::Decode<NormalizedDocument>(*j);
  };
  NormalizedDocument d;
  d.DocID = "doc-1";
  d.FullText = "甲乙\n\nx";
  d.Paragraphs = {FullParagraph(), Paragraph{}};
  d.Sections = {Section{"s1", "总则", 1, "s0", "body", "tree", 1, 2, 3}};
  d.BlockSegMap = {BlockSegMapEntry{"b0001", {0, 1}, "split"}};
  d.TableRowViews = {TableRowView{0, {TableRowViewRow{}}}};
  d.TenderExcludedCount = 1;
  const std::string stored = MarshalNormalizedDocument(d);
  // Proves that the direct reader accepts a normal stored text. If it gave up,
  // UnmarshalNormalizedDocument would quietly use the tree and the comparison below would set the
  // tree against itself.
  EXPECT_TRUE(json::DecodeText<NormalizedDocument>(stored, 32));

  // Beside the intact text stand the shapes where two readers could easily part: a key given
  // twice, a null list next to an unknown member, an unknown member whose 40 nested arrays pass
  // the cap, and a bare null.
  std::vector<std::string> texts = {stored, R"({"docId":"a","docId":"b"})",
                                    R"({"paragraphs":[{"sentences":null}],"unknown":[[[1]]]})",
                                    "{\"x\":" + std::string(40, '[') + std::string(40, ']') + "}", "null"};
  auto damaged = json::testing::DamagedForms(stored, 600, 20261228);
  texts.insert(texts.end(), damaged.begin(), damaged.end());
  // Decoded documents are passed on in their marshalled form, so the records need no equality
  // operator and a difference in any written member shows up in the text.
  const int decoded = json::testing::ExpectSameDecoding(
      texts, [](const std::string& t) { return UnmarshalNormalizedDocument(t); }, viaTree,
      [](const NormalizedDocument& got) { return MarshalNormalizedDocument(got); });
  // Guards against a run in which nearly everything is refused and the two readers agree on errors
  // alone.
  EXPECT_GT(decoded, 3) << "some damaged forms still decode";
}

}  // namespace
}  // namespace tendra::normalize

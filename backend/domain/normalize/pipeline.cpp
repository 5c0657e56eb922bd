/*
 * Turns a parsed document into its comparable form. Normalize drives the work in a fixed order:
 * the tree becomes text pages, pages are filtered, marked and joined, paragraphs with offsets are
 * built from them, and headings, ids, exclusions and sections are then settled on the paragraphs.
 * The order matters because offsets are computed from the page texts as they stand when paragraphs
 * are built, and later steps rely on marks left by earlier ones. Exclusion mostly works by flags,
 * and the run fails with an error naming the stage when nothing usable remains.
 */
#include "backend/domain/normalize/pipeline.h"

#include <fmt/format.h>

#include <type_traits>
#include <utility>

#include "backend/base/text.h"
#include "backend/domain/normalize/block_ids.h"
#include "backend/domain/normalize/cleaner.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/normalize/display_roles.h"
#include "backend/domain/normalize/line_merge.h"
#include "backend/domain/normalize/sections.h"
#include "backend/domain/normalize/structured_rebuild.h"
#include "backend/domain/normalize/table_row_views.h"
#include "backend/domain/normalize/tender_filter.h"
#include "backend/domain/normalize/toc_lines.h"
#include "backend/domain/normalize/tree_walk.h"

namespace tendra::normalize {
namespace {

// These stage names are inserted into the message of errNoParagraphsRemaining, so the user can
// tell which exclusion or step left nothing.
constexpr const char* kStageConfigExclusion = "精确/模板排除";
constexpr const char* kStageNormalize = "规范化";
constexpr const char* kStageIndexExclusion = "索引排除";

bool IsBlank(std::string_view s) { return text::TrimSpace(s).empty(); }

// Walks depth first: the node, then its children, then the cells of its table. The nesting
// argument counts tables entered, not tree depth, so ordinary children keep the current value.
// Null nodes are skipped.
template <typename Visit>
void VisitTreeNodes(const std::vector<parse::ParseNodePtr>& nodes, Visit& visit, int nesting) {
  for (const auto& node : nodes) {
    if (!node) continue;
    visit(*node);
    VisitTreeNodes(node->Children, visit, nesting);
    // A table met at the limit has already been visited itself; only its cells are left out.
    if (node->Table && nesting < kMaxTableNesting) {
      for (const auto& row : node->Table->Rows) {
        for (const auto& cell : row) VisitTreeNodes(cell.Children, visit, nesting + 1);
      }
    }
  }
}

}  // namespace

// A failed load gives an error with a prefix and no service, rather than a service that silently
// lacks its segmenter. The loader is a parameter, so callers can supply a source other than the
// one NewService uses.
Result<ServicePtr> NewServiceWithLoader(const SegmenterLoader& loader) {
  auto segmenter = loader();
  if (!segmenter) return WrapFail("load segmenter dictionary", segmenter.error());
  return std::make_shared<const Service>(std::move(*segmenter));
}

Result<ServicePtr> NewService() { return NewServiceWithLoader([] { return unicode::WordSegmenter::Create(); }); }

// Without a segmenter the text is split by text::Fields instead. The views it yields are copied
// into strings, so the result does not depend on the lifetime of the input.
std::vector<std::string> Cut(const Service& service, std::string_view input) {
  if (const unicode::WordSegmenter* seg = service.Segmenter()) return seg->Cut(input);
  std::vector<std::string> out;
  for (std::string_view f : text::Fields(input)) out.emplace_back(f);
  return out;
}

namespace {

// Pages is a const or a mutable vector of text pages; from a mutable one the
// fields are moved out, so the caller must not read the pages afterwards.
template <typename Pages>
BuiltParagraphs BuildParagraphs(Pages& pages) {
  // False for a const vector, which selects copying; the choice is made at compile time from the
  // type the caller passes.
  constexpr bool kTake = !std::is_const_v<Pages>;
  // decltype(auto) keeps the reference in both branches, so the move or copy happens once, in the
  // assignment at the call site. A plain auto would create a temporary from the field first.
  auto take = [](auto& field) -> decltype(auto) {
    if constexpr (kTake) {
      return std::move(field);
    } else {
      return field;
    }
  };
  BuiltParagraphs built;
  std::string rawFull;
  built.paragraphs.reserve(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    auto& page = pages[i];
    // The separator goes in before the offsets are taken, so it belongs to neither paragraph.
    // Pages "甲乙" and "x" give bytes 0 to 6 and 8 to 9, with the line feeds at 6 and 7.
    if (i > 0) {
      built.fullText += "\n\n";
      rawFull += "\n\n";
    }
    Paragraph p;
    p.Start = static_cast<int>(built.fullText.size());
    built.fullText += page.Text;
    p.End = static_cast<int>(built.fullText.size());
    // An empty RawText means the page text is also the raw text. The raw offsets count in rawFull,
    // a join that is kept only for measuring, so they drift from Start and End once a raw text
    // differs in length.
    const bool rawIsText = page.RawText.empty();
    p.RawStart = static_cast<int>(rawFull.size());
    rawFull += rawIsText ? page.Text : page.RawText;
    p.RawEnd = static_cast<int>(rawFull.size());
    // Before Text, which it may copy, is taken.
    p.RawText = rawIsText ? std::string(page.Text) : std::string(take(page.RawText));

    p.Index = static_cast<int>(i);
    p.Text = take(page.Text);
    p.Page = page.Page;
    p.PageLabel = take(page.PageLabel);
    p.BlockID = take(page.BlockID);
    p.SourceParseBlockID = take(page.SourceParseBlockID);
    p.SplitPart = page.SplitPart;
    p.PhysicalOrdinal = page.PhysicalOrdinal;
    p.TocHint = page.TocHint;
    p.FigureOrdinal = page.FigureOrdinal;
    p.ExcludedByTender = page.ExcludedByTender;
    p.Excluded = page.Excluded;
    p.ExcludedReason = take(page.ExcludedReason);
    p.TenderSource = take(page.TenderSource);
    p.IsHeading = page.IsHeading;
    p.HeadingLevel = page.HeadingLevel;
    p.FontFamily = take(page.FontFamily);
    p.IndentLevel = page.IndentLevel;
    p.ListMarker = take(page.ListMarker);
    p.TableCellMerged = page.TableCellMerged;
    // Both ids come from the page's PathKey, so this copy has to precede the line that may move
    // the string away.
    p.ParseNodeID = page.PathKey;
    p.PathKey = take(page.PathKey);
    p.TableCols = page.TableCols;
    p.TableRows = page.TableRows;
    p.TableOrd = page.TableOrd;
    p.TableRow = page.TableRow;
    p.TableCol = page.TableCol;
    p.TableCellPara = page.TableCellPara;
    p.TableColSpan = page.TableColSpan;
    p.TableRowSpan = page.TableRowSpan;
    p.ImageRelID = take(page.ImageRelID);
    p.ImageMediaName = take(page.ImageMediaName);
    p.TOCTargetAnchor = take(page.TOCTargetAnchor);
    p.BookmarkNames = take(page.BookmarkNames);
    p.DisplayMap = take(page.DisplayMap);
    p.TableGrid = take(page.TableGrid);
    p.BlockType = CanonicalBlockType(page.BlockType);
    // Comes after Text is set, because sentence offsets count bytes within it.
    AttachSentences(p);
    built.paragraphs.push_back(std::move(p));
  }
  // Rune spans need the finished full text. In the example of "甲乙" and "x", the second paragraph
  // starts at byte 8 but at rune 4.
  AssignGlobalRuneSpans(built.fullText, built.paragraphs);
  return built;
}

}  // namespace

BuiltParagraphs buildParagraphsFromPages(const std::vector<TextPage>& pages) { return BuildParagraphs(pages); }

BuiltParagraphs buildParagraphsFromPages(std::vector<TextPage>&& pages) {
  // A named rvalue reference is an lvalue of non-const type, so this call deduces a mutable vector
  // and the fields are moved out.
  BuiltParagraphs built = BuildParagraphs(pages);
  // Moved-from strings hold unspecified values; clearing leaves the caller with a plainly empty
  // vector.
  pages.clear();
  return built;
}

// Counts nodes that have the table type, carry a grid and are in a yes state, including tables
// nested in cells up to the walk's limit. A null tree counts as 0.
int countYesTables(const parse::ParseDocument* tree) {
  if (tree == nullptr) return 0;
  int count = 0;
  auto visit = [&count](const parse::ParseNode& n) {
    if (n.NodeType == parse::kNodeTable && n.Table && parse::IsYes(n.TableState)) ++count;
  };
  VisitTreeNodes(tree->Nodes, visit, 0);
  return count;
}

int countComparableTextPages(const std::vector<TextPage>& pages) {
  int n = 0;
  for (const auto& p : pages) {
    if (!p.Excluded && !p.ExcludedByTender && !IsBlank(p.Text)) ++n;
  }
  return n;
}

// Leaves the decision to SkipCompareParagraph instead of reading the two flags that are enough for
// pages.
int countComparableParagraphs(const std::vector<Paragraph>& paragraphs) {
  int n = 0;
  for (const auto& p : paragraphs) {
    if (!SkipCompareParagraph(p) && !IsBlank(p.Text)) ++n;
  }
  return n;
}

// A blank label is replaced by the general word for document, so stage "规范化" without a label
// begins "[ERR_INVALID_ARG] 文档 规范化后无有效段落".
Error errNoParagraphsRemaining(std::string_view docLabel, std::string_view stage) {
  std::string_view label = text::TrimSpace(docLabel);
  if (label.empty()) label = "文档";
  return Error(fmt::format("[ERR_INVALID_ARG] {} {}后无有效段落，请减少排除范围", label, stage));
}

// A non-empty format_source wins and is returned unchanged; otherwise the parser name must match
// exactly. An unknown parser gives an empty string, which the JSON form omits.
std::string inferSourceFormat(const parse::ParsedDocument& doc) {
  if (auto it = doc.RawMetadata.find("format_source"); it != doc.RawMetadata.end() && !it->second.empty()) {
    return it->second;
  }
  const std::string& name = doc.ParserName;
  if (name == "docx-xml" || name == "docx-quenbar" || name == "docx-morvane") return "docx";
  if (name == "pdf-folioscan" || name == "pdf-rastovelle") return "pdf";
  if (name == "doc-legacy") return "doc";
  return "";
}

// Compares by prefix after trimming, so a block_source with a further suffix still counts; an
// absent entry means no.
bool holdsPDFParagraphs(const parse::ParsedDocument& doc) {
  auto it = doc.RawMetadata.find("block_source");
  return it != doc.RawMetadata.end() && text::TrimSpace(it->second).starts_with(kPDFParagraphBlockSource);
}

// Cancellation is checked on entry only, and the steps do not receive the token, so a run that has
// started goes to its end. The document pointer must not be null, while a document without a
// usable tree is accepted.
Result<NormalizedDocumentPtr> Normalize(const Service& /*service*/, const CancelToken& ctx, const std::string& docId,
                                        parse::ParsedDocument* doc, Options options) {
  if (auto st = CheckCancelled(ctx); !st) return Fail(st.error());
  if (doc == nullptr) return Fail("[ERR_NORM_NO_TREE] 无解析结果");

  parse::ParseDocumentPtr tree = doc->Tree;
  // A document without tree nodes is lifted into a tree first, so that the steps below have a
  // single input form to handle.
  if (!tree || tree->Nodes.empty()) {
    auto lifted = liftParsedDocumentToTree(doc, options);
    if (!lifted) return Fail(lifted.error());
    tree = std::move(*lifted);
  }

  std::vector<TextPage> pages = CollectTextPagesFromTree(tree.get());
  // Without a whitelist the filter would hand back a full copy of the pages.
  if (!options.WhitelistTexts.empty()) pages = FilterWhitelistPages(pages, options.WhitelistTexts);
  const int configExcluded = FilterConfigExcludePages(pages, options.ExactExcludeTexts, options.ExactExcludeHashes,
                                                      options.TemplateExcludeSubstrings);
  // Also catches a document that was blank from the start or lost all its pages to the whitelist;
  // both are reported under the config exclusion stage.
  if (countComparableTextPages(pages) == 0) return Fail(errNoParagraphsRemaining(options.DocLabel, kStageConfigExclusion));

  // A ready-made filter takes precedence, and TenderParagraphs are then ignored; a filter is built
  // from them only when none was given.
  TenderFilterPtr tenderFilter = options.TenderFilter;
  if (!tenderFilter && !options.TenderParagraphs.empty()) tenderFilter = buildFilterFromSources(options.TenderParagraphs);
  int tenderExcluded = 0;
  // Handles just the pages whose PDF status equals the argument, so the two calls divide the pages
  // between them and their counts add up. Without a filter it changes nothing.
  auto markTender = [&](bool pdf) {
    if (!tenderFilter) return;
    auto marked = MarkTenderParagraphsWithFilter(pages, tenderFilter.get(),
                                                 [pdf](const TextPage& p) { return isPDFTextPage(p) == pdf; });
    pages = std::move(marked.pages);
    tenderExcluded += marked.count;
  };
  // A DOCX or DOC paragraph is judged as its author wrote it, before layout
  // repair may join a title without an ending stop to it.
  markTender(false);

  // Headings and TOC lines keep their line breaks; other pages have soft breaks joined before
  // whole pages are considered for merging.
  for (auto& page : pages) {
    if (!page.IsHeading && !page.TocHint) page.Text = CoalesceSoftLineBreaks(page.Text);
  }
  pages = FilterAndSplitLongPages(MergeIncompleteLinePages(pages, holdsPDFParagraphs(*doc)));
  // Tests for an empty list, not for comparable text, so pages that remain but are marked as
  // excluded pass this check.
  if (pages.empty()) return Fail(errNoParagraphsRemaining(options.DocLabel, kStageNormalize));

  // PDF lines are judged once joined into paragraphs: a line that repeats the
  // tender must not keep the rest of its paragraph from being joined to it.
  markTender(true);

  BuiltParagraphs built = buildParagraphsFromPages(std::move(pages));
  std::string fullText = std::move(built.fullText);
  std::vector<Paragraph> paragraphs = std::move(built.paragraphs);

  const std::string capability = parse::CapabilityOf(doc);
  const auto outlineCount = static_cast<int64_t>(tree->Outline.size());
  const auto tocInfoCount = static_cast<int64_t>(tree->TOCInfos.size());
  const int yesTables = countYesTables(tree.get());
  ApplyTreeOutlineHeadings(paragraphs, tree.get());
  EnsureStructuredReadingFromTree(paragraphs, tree.get());

  std::string note;
  if (auto it = doc->RawMetadata.find("structure_note"); it != doc->RawMetadata.end()) {
    note = std::string(text::TrimSpace(it->second));
  }
  // A note supplied in the metadata is kept; the generated one, based on the capability and the
  // outline, TOC and table counts, only fills in for a blank.
  if (note.empty()) note = parse::CapabilityUserNoteDetailed(capability, outlineCount, tocInfoCount, yesTables);

  // TOC targets are stored as normalized ids, so the ids must be assigned before the targets are
  // resolved.
  EnsureUniqueParagraphBlockIDs(paragraphs);
  AssignNormalizedIDs(paragraphs);
  ResolveTOCTargets(paragraphs);

  int indexExcluded = 0;
  // The indexes refer to paragraphs as they stand here, after joining and splitting, not to blocks
  // of the source. The full text is replaced by the returned one.
  if (!options.ExcludeParaIndexes.empty()) {
    fullText = DropParagraphsByIndex(paragraphs, options.ExcludeParaIndexes);
    // Counts the marks, not the requested indexes, so an index listed twice counts once.
    for (const auto& p : paragraphs) {
      if (p.Excluded && p.ExcludedReason == "index") ++indexExcluded;
    }
    if (countComparableParagraphs(paragraphs) == 0) {
      return Fail(errNoParagraphsRemaining(options.DocLabel, kStageIndexExclusion));
    }
  }

  // The first build only marks headings, which the display roles read.
  BuildDocumentSections(paragraphs);
  ApplyStrictDisplayRoles(paragraphs);
  MarkFragmentSkips(paragraphs);
  ApplyCapabilityDisplayPolicy(paragraphs, capability);
  // This second list is the one that is kept, taken after roles, skips and the capability policy
  // have been applied.
  std::vector<Section> sections = BuildDocumentSections(paragraphs);
  const int paraCount = static_cast<int>(paragraphs.size());
  // The range is clamped to the paragraphs: with 5 of them, a section from -1 to 7 covers 0 to 4.
  // Where sections overlap, the later one in the list sets the id.
  for (const Section& s : sections) {
    const int from = std::max(s.ParaStart, 0);
    const int to = std::min(s.ParaEnd, paraCount);
    for (int j = from; j < to; ++j) paragraphs[j].SectionID = s.ID;
  }

  auto out = std::make_shared<NormalizedDocument>();
  // The block map and the row views are derived while the paragraphs are still in the local
  // vector; after the move below it must not be read.
  out->BlockSegMap = BuildBlockSegMap(paragraphs);
  out->TableRowViews = DeriveTableRowViews(paragraphs);
  out->SourceFormat = inferSourceFormat(*doc);
  out->DocID = docId;
  out->FullText = std::move(fullText);
  out->Paragraphs = std::move(paragraphs);
  out->Sections = std::move(sections);
  out->StructureCapability = capability;
  out->StructureNote = std::move(note);
  out->TenderExcludedCount = tenderExcluded;
  out->ConfigExcludedCount = configExcluded;
  out->IndexExcludedCount = indexExcluded;
  return out;
}

}  // namespace tendra::normalize

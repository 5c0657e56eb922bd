// Physical pages of a DOCX body and the page numbers its headers and footers print.
//
// A DOCX holds no layout. pageCursor counts pages while word/document.xml is read
// as a token stream, twice over: from the rendered page breaks the word processor
// recorded at its last layout ("rendered") and from explicit breaks ("hard"). A
// position's page is its rendered count when the document holds at least one
// rendered break, else its hard count; the choice is made once, at the end.
//
// Everything here gives less, never an error: an absent reader or archive gives
// nothing, and a reading error ends a stream with what was found.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/domain/parse/model.h"
#include "backend/platform/docxtree/package.h"
#include "backend/platform/xml/xml.h"
#include "backend/platform/zip/zip.h"

namespace tendra::parse::docx {

struct pageCursor {
  int64_t rendered = 1;
  int64_t hard = 1;
  bool sawRendered = false;
  bool pendingSectionBreak = false;  // a page-starting section break waits for the paragraph end
  bool inSectPr = false;             // inside section properties

  // Arms the pending break for "nextPage", "evenPage" and "oddPage" (any case).
  void noteSectionBreak(std::string_view sectionType);

  // Applies the page events of one token: page breaks, page-break-before,
  // rendered breaks, section types, and the paragraph end that takes a pending
  // section break.
  void apply(const xml::Token& token);

  // The page of a position recorded with these counts, once the reading has ended.
  int64_t pageOf(int64_t renderedAt, int64_t hardAt) const { return sawRendered ? renderedAt : hardAt; }
};

// True for "", "1", "on" and "true" (trimmed, any case): an absent val switches
// the break on.
bool pageBreakBeforeEnabled(std::string_view val);

struct DrawingLocate {
  std::string EmbedID;  // relation id of the picture; may be empty
  int64_t Page = 0;     // physical page of the drawing's start, from 1
};

// Every drawing or picture of the body with its page, in document order (a
// drawing nested in a drawing makes no entry; a drawing with a pict fallback makes
// two). Empty for a null reader.
std::vector<DrawingLocate> ListDrawingLocates(xml::TokenReader* documentXml);

// ListDrawingLocates over the main document part (docxtree::FindMainPart) of an
// open package.
std::vector<DrawingLocate> ListDrawingLocatesInArchive(const zip::Archive& archive);
std::vector<DrawingLocate> ListDrawingLocatesInPackage(const docxtree::Package& package);

struct sectBoundary {
  int64_t endRendered = 0;
  int64_t endHard = 0;
  int64_t startNum = 0;   // 0 when not given or not an integer
  std::string fmt;        // trimmed, lower-cased
  std::string breakType;  // trimmed, lower-cased
  bool titlePage = false;  // w:titlePg: the first page has its own header and footer
  std::map<std::string, std::string> footerRefs;  // reference type -> relation id
  std::map<std::string, std::string> headerRefs;
};

struct secSpec {
  int64_t startPage = 0;
  int64_t endPage = 0;
  int64_t startNum = 0;
  std::string fmt;
  bool hasPAGE = false;
  bool titlePage = false;        // the first page prints only what its own parts print
  bool firstPrintsPage = false;  // the first-page header or footer prints PAGE
};

using RelTargets = std::map<std::string, std::string>;  // relation id -> "footer1", "header2"
using PartTexts = std::map<std::string, std::string>;   // "footer1" -> part XML

// Labels of physical pages from the sections of the main document part and the
// PAGE fields of their headers and footers; nullopt when there is nothing to
// label. The relationships are the main part's own; header and footer parts are
// those beside the main part.
// A reading of the main part that gathered its sections on the way (a
// SectionScan fed every token of the part) passes them as scanned, and the part
// is not read a second time.
std::optional<PageLabelMap> BuildPrintedPageLabels(const zip::Archive* archive);
std::optional<PageLabelMap> BuildPrintedPageLabels(const docxtree::Package& package,
                                                   const std::vector<sectBoundary>* scanned = nullptr);

std::optional<PageLabelMap> buildPrintedPageLabelsFromXML(std::string_view documentXml, const RelTargets* targets,
                                                          const PartTexts& footers, const PartTexts& headers,
                                                          const std::vector<sectBoundary>* scanned = nullptr);

// The section boundaries of a main part, gathered token by token, so that a walk
// of the part for another purpose can gather them too.
class SectionScan {
 public:
  void Feed(const xml::Token& token);
  // The sections closed so far; the scan is spent.
  std::vector<sectBoundary> Take() { return std::move(out_); }

 private:
  pageCursor cursor_;
  sectBoundary cur_;
  std::vector<sectBoundary> out_;
};

std::vector<sectBoundary> scanSectionBoundaries(std::string_view documentXml);

bool sectionPrintsPageNumber(size_t i, const std::vector<sectBoundary>& bounds, const RelTargets* targets,
                             const PartTexts& footers, const PartTexts& headers);
// Whether the first-page header or footer of section i (its own "first"
// reference, else the nearest earlier section's) prints a page number; a title
// page without such a part prints none.
bool firstPagePrintsPageNumber(size_t i, const std::vector<sectBoundary>& bounds, const RelTargets* targets,
                               const PartTexts& footers, const PartTexts& headers);
bool footerHasPAGE(size_t i, const std::vector<sectBoundary>& bounds, const RelTargets* targets,
                   const PartTexts& footers, const PartTexts& headers);
bool headerHasPAGE(size_t i, const std::vector<sectBoundary>& bounds, const RelTargets* targets,
                   const PartTexts& footers, const PartTexts& headers);

using RefMap = std::map<std::string, std::string>;
// The section's own "default", "first" or "even" reference, else the nearest
// earlier section's; "" when none.
std::string effectiveRef(const RefMap& refs, const std::function<const RefMap&(size_t)>& earlier, size_t i);

// Whether a header or footer part prints the page number: one of its field
// instructions is PAGE (page references and page counts do not count).
bool partContainsPAGE(std::string_view partXml);

// The field instructions of a part, one text per instruction: simple fields up to
// the end of their tag (at most 300 bytes), then instruction texts up to the end of
// their text (at most 200 bytes).
std::vector<std::string> findFieldSegments(std::string_view partXml);

std::optional<RelTargets> readRelIDTargets(const zip::Archive& archive);
std::optional<RelTargets> readRelIDTargets(const docxtree::Package& package);
// The parts beside the main part whose names begin with kind ("footer", "header"),
// keyed by their names relative to the main part's folder, without ".xml".
PartTexts readPartTexts(const docxtree::Package& package, std::string_view kind);
// The folder of the main part with its trailing "/" ("word/"), "" at the root.
std::string partFolderOfMain(const docxtree::Package& package);

std::string formatPrintedPageNumber(int64_t n, std::string_view format);
std::string toUpperRoman(int64_t n);
std::string toUpperLetters(int64_t n);

// A decimal attribute value ("+" allowed, nothing else around it), or nullopt.
std::optional<int64_t> parseInt(std::string_view s);

}  // namespace tendra::parse::docx

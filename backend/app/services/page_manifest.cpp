/*
 * Builds, stores and serves the table that says on which page each block of a document lies. A
 * build takes its pages from the document itself or, for a DOCX, preferably from a PDF of the same
 * name beside it. Storing and serving look in the cache first, under document id and file hash,
 * and build when no readable table is there. The methods that fill paragraphs or name the source
 * only read the cache, so a table must have been stored before they have any effect.
 */
#include <filesystem>
#include <map>
#include <system_error>

#include "backend/app/services/page_manifest.h"
#include "backend/base/text.h"
#include "backend/domain/normalize/block_ids.h"
#include "backend/domain/parse/pdf/engines.h"
#include "backend/domain/parse/pdf/pdf_parser.h"

namespace tendra::app {

namespace fs = std::filesystem;

namespace {

// A score above 0 and below this marks the page uncertain: 0.3 does, 0.45 does not. A score of 0
// is not held against the entry.
constexpr double kLowConfidenceScore = 0.45;

bool trustedKind(const std::string& kind) {
  return kind == kSidecarPDFNative || kind == kSidecarExistingPDF || kind == kSidecarDocxBreaks ||
         kind == preview::kConvertedByPageIndex;
}

std::vector<parse::Block> nonEmptyBlocks(const std::vector<parse::Block>& blocks) {
  std::vector<parse::Block> out;
  for (const auto& b : blocks)
    if (!text::TrimSpace(b.Text).empty()) out.push_back(b);
  return out;
}

// The PDF's text blocks without the recognition fallback: a file the user never
// picked is read only for its text, within the engines' size caps.
Result<parse::ParsedDocumentPtr> parseSiblingPDF(const CancelToken& ctx, const std::string& path) {
  // Checked once up front, since the engines are given only the path and no token.
  if (auto c = CheckCancelled(ctx); !c) return Fail(c.error());
  return parse::pdf::SelectedEngine() == parse::pdf::kEngineRastovelle ? parse::pdf::parseWithRastovelle(path)
                                                                       : parse::pdf::parseWithFolioscan(path);
}

struct sidecarPageHit {
  int64_t page = 0;
  bool lowConf = false;
};

std::string fileNameOf(const document::Document& doc) {
  if (!doc.FileName.empty()) return doc.FileName;
  return fs::path(doc.FilePath).filename().string();
}

DocumentSidecarDTO toDTO(const std::string& docID, const preview::SidecarManifest& m) {
  DocumentSidecarDTO d;
  d.DocID = docID;
  d.ConvertedBy = m.ConvertedBy;
  d.CoveragePct = m.CoveragePct;
  d.MaxPage = m.MaxPage;
  // Entries without an id or with a page below 1 are left out, and Available is judged by what
  // remains: a manifest holding only such entries is reported as unavailable.
  for (const auto& e : m.Entries)
    if (!e.BlockID.empty() && e.Page >= 1) d.Entries.push_back({e.BlockID, e.Page, e.Score, e.LowConf});
  d.Available = !d.Entries.empty();
  return d;
}

}  // namespace

std::string siblingPDFPath(const std::string& path) {
  // Both separators count, so a Windows path is split correctly on any system. A dot before the
  // last separator belongs to a folder: "/a/b.v2/bid" gives "/a/b.v2/bid.pdf".
  const size_t elem = path.find_last_of("/\\");
  const size_t start = elem == std::string::npos ? 0 : elem + 1;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < start) return path + ".pdf";
  return path.substr(0, dot) + ".pdf";
}

Result<std::optional<preview::SidecarManifest>> buildSidecarManifest(const CancelToken& ctx,
                                                                     const document::Document& doc,
                                                                     const parse::ParsedDocument& parsed) {
  auto blocks = nonEmptyBlocks(parsed.Blocks);
  // Success without a manifest; ensurePreviewSidecar then stores nothing.
  if (blocks.empty()) return std::optional<preview::SidecarManifest>{};
  const std::string format = text::AsciiLower(doc.Format);
  std::optional<preview::SidecarManifest> m;
  if (format == "pdf") {
    m = preview::BuildSidecarFromBlockPages(blocks, kSidecarPDFNative);
  } else if (format == "docx") {
    const std::string pdf = siblingPDFPath(doc.FilePath);
    std::error_code ec;
    // The error code form returns false instead of throwing; a folder named like the PDF is passed
    // over too.
    if (fs::is_regular_file(pdf, ec)) {
      auto pdfDoc = parseSiblingPDF(ctx, pdf);
      // A PDF that cannot be parsed is not an error: m stays empty and the block pages below are
      // used.
      if (pdfDoc && *pdfDoc) {
        m = preview::BuildSidecar(blocks, (*pdfDoc)->Blocks);
        m->SourcePDF = pdf;
        // Set after the build, so that the stored kind names the neighbouring PDF whatever
        // BuildSidecar put there. applySidecarManifest accepts pages by this kind.
        m->ConvertedBy = kSidecarExistingPDF;
      }
    }
  }
  // Also reached by formats other than PDF and DOCX, which get the same kind.
  if (!m) m = preview::BuildSidecarFromBlockPages(blocks, kSidecarDocxBreaks);
  m->SourceDocx = fileNameOf(doc);
  return m;
}

std::vector<normalize::Paragraph> applySidecarManifest(const preview::SidecarManifest& m,
                                                       const std::vector<normalize::Paragraph>& paragraphs) {
  if (!trustedKind(m.ConvertedBy)) return paragraphs;
  std::map<std::string, sidecarPageHit> hits;
  for (const auto& e : m.Entries) {
    if (e.BlockID.empty() || e.Page < 1) continue;
    // Assignment, so the last entry for an id wins: b5 on page 6 and then on 7 ends up on 7.
    hits[e.BlockID] = {e.Page, e.LowConf || (e.Score > 0 && e.Score < kLowConfidenceScore)};
  }
  if (hits.empty()) return paragraphs;
  std::vector<normalize::Paragraph> out = paragraphs;
  for (auto& p : out) {
    // The first id with a hit decides, in the order ExpandBlockIDs gives them. For "b9+b2" without
    // an entry for b9, the page of b2 is taken.
    for (const auto& id : normalize::ExpandBlockIDs(p.BlockID)) {
      auto it = hits.find(id);
      if (it == hits.end()) continue;
      p.Page = static_cast<int>(it->second.page);
      p.PageUncertain = it->second.lowConf;
      break;
    }
  }
  return out;
}

Status DocumentSidecars::ensurePreviewSidecar(const CancelToken& ctx, const document::Document* doc,
                                             const parse::ParsedDocument* parsed) const {
  if (!doc || !parsed) return Ok();
  // There are three outcomes: an error, an empty optional, or a manifest. Only a manifest ends the
  // call.
  auto stored = sidecars_.Get(ctx, doc->ID, doc->FileHash);
  // A damaged manifest would otherwise hide the document's pages for good.
  if (stored && *stored) return Ok();
  auto built = buildSidecarManifest(ctx, *doc, *parsed);
  if (!built) return Fail(built.error());
  if (!*built) return Ok();
  return sidecars_.Put(ctx, doc->ID, doc->FileHash, &**built);
}

Result<DocumentSidecarDTO> DocumentSidecars::GetDocumentSidecar(const std::string& documentID) const {
  const CancelToken ctx{};
  if (!docs_) return Fail(std::string(document::kErrDocumentNotFound));
  auto doc = docs_->GetByID(ctx, documentID);
  if (!doc) return Fail(doc.error());
  auto stored = sidecars_.Get(ctx, doc->ID, doc->FileHash);
  if (stored && *stored) return toDTO(doc->ID, **stored);
  // Nothing may be built for such a document, so an unreadable cache is passed on as an error and
  // a missing manifest is answered with just the id.
  if (doc->Status != document::kStatusParsed) {
    if (!stored) return Fail(stored.error());
    return DocumentSidecarDTO{doc->ID};
  }
  if (!importer_) {
    if (!stored) return Fail(stored.error());
    return DocumentSidecarDTO{doc->ID};
  }
  auto parsed = importer_->EnsureParsed(ctx, doc->ID);
  if (!parsed) return Fail(parsed.error());
  if (auto st = ensurePreviewSidecar(ctx, &*doc, parsed->get()); !st) return Fail(st.error());
  // Read back because the ensure step returns only a status. It is still empty when every block
  // was blank, and the answer is then just the id.
  auto again = sidecars_.Get(ctx, doc->ID, doc->FileHash);
  if (again && *again) return toDTO(doc->ID, **again);
  if (!again) return Fail(again.error());
  return DocumentSidecarDTO{doc->ID};
}

void DocumentSidecars::EnsurePreviewSidecarForDoc(const CancelToken& ctx, const document::Document& doc) const {
  if (doc.Status != document::kStatusParsed || !importer_) return;
  auto parsed = importer_->EnsureParsed(ctx, doc.ID);
  if (!parsed) return;
  (void)ensurePreviewSidecar(ctx, &doc, parsed->get());
}

std::vector<normalize::Paragraph> DocumentSidecars::ApplySidecarPages(
    const CancelToken& ctx, const document::Document* doc, const std::vector<normalize::Paragraph>& paragraphs) const {
  if (!doc || paragraphs.empty()) return paragraphs;
  auto stored = sidecars_.Get(ctx, doc->ID, doc->FileHash);
  // Unreadable and missing are treated alike: the paragraphs keep the pages they came with.
  if (!stored || !*stored) return paragraphs;
  return applySidecarManifest(**stored, paragraphs);
}

std::string DocumentSidecars::SidecarSourceForDoc(const CancelToken& ctx, const document::Document* doc) const {
  if (!doc) return "";
  auto stored = sidecars_.Get(ctx, doc->ID, doc->FileHash);
  if (!stored || !*stored) return "";
  return (*stored)->ConvertedBy;
}

Status SidecarEnsurer::EnsureSidecar(const CancelToken& ctx, const document::Document& doc,
                                     const parse::ParsedDocument& parsed) {
  // Without a service the hook reports success, so the caller sees no failure.
  if (!service_) return Ok();
  return service_->ensurePreviewSidecar(ctx, &doc, &parsed);
}

}  // namespace tendra::app

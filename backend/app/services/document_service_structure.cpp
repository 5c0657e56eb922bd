/*
 * Builds the reading view of a parsed document, either its full structure or its paragraphs alone.
 * Both list methods start at loadNormalizedDocument, which has the importer provide the parse,
 * then takes the normalised form from the cache or makes and stores it. That form may be shared,
 * so the structure call hands buildDocumentStructure a copy to fill in.
 */
#include "backend/app/services/document_structure.h"

#include "backend/app/services/document_service.h"
#include "backend/app/wire/document_structure_dto.h"
#include "backend/base/utf8.h"
#include "backend/domain/compare/span_merge.h"
#include "backend/domain/normalize/block_ids.h"
#include "backend/domain/normalize/sections.h"
#include "backend/domain/normalize/version_key.h"
#include "backend/domain/parse/text_checks.h"

namespace tendra::app {

namespace {

const CancelToken kBackground{};

// One "word" and one "heuristic" section give "mixed". Sections with other sources do not count,
// so with only those, or with no sections, the result is "fallback".
std::string OutlineSource(const std::vector<normalize::Section>& sections) {
  bool word = false, heuristic = false;
  for (const auto& s : sections) {
    word = word || s.OutlineSource == "word";
    heuristic = heuristic || s.OutlineSource == "heuristic";
  }
  if (word && heuristic) return "mixed";
  if (word) return "word";
  if (heuristic) return "heuristic";
  return "fallback";
}

}  // namespace

Json buildDocumentStructure(const std::string& docId, const std::string& fileName, const std::string& format,
                            normalize::NormalizedDocument* doc) {
  DocumentStructureDTO out{.DocID = docId, .FileName = fileName, .Format = format,
                           .StructureVersion = std::string(kStructureVersion)};
  // Without a normalised form the caller still gets a valid record: names, format and version, but
  // no sections or paragraphs.
  if (doc == nullptr) {
    out.OutlineSource = "fallback";
    return ToJson(out);
  }
  // Must come before Sections and the paragraphs' SectionID are read below. This step and the next
  // may write into doc, so the caller has to own it.
  normalize::EnsureDocumentSections(doc);
  if (doc->BlockSegMap.empty()) doc->BlockSegMap = normalize::BuildBlockSegMap(doc->Paragraphs);
  out.OutlineSource = OutlineSource(doc->Sections);
  out.StructureCapability = doc->StructureCapability;
  out.StructureNote = doc->StructureNote;
  out.Sections = doc->Sections;
  for (const auto& p : doc->Paragraphs) {
    std::string text = parse::StripLegacyMarkup(p.Text);
    // Paragraphs left empty by the stripping are skipped, but the rest keep their own Index: if
    // the second of 0, 1, 2 is empty, the list holds 0 and 2. An index is therefore no position in
    // the list.
    if (text.empty()) continue;
    // Cut before text is moved into the record below; afterwards its content could not be relied
    // on.
    std::string preview = CutPreview(text, kParagraphPreviewRunes);
    out.Paragraphs.push_back({p.Index, p.BlockID, p.SourceParseBlockID, p.SplitPart, p.PhysicalOrdinal, p.SectionID,
                              p.Page, p.IsHeading, p.HeadingLevel, p.RawStart, p.RawEnd, p.Start, p.End,
                              std::move(text), std::move(preview), p.Sentences, p.TocHint});
  }
  for (const auto& m : doc->BlockSegMap) out.BlockSegMap.push_back({m.ParseBlockID, m.SegIndexes, m.MapKind});
  return ToJson(out);
}

Result<DocumentService::Loaded> DocumentService::loadNormalizedDocument(const std::string& id) {
  if (!normalizer_) return Fail("[ERR_INTERNAL] 规范化服务未就绪");
  auto doc = repo_->GetByID(kBackground, id);
  if (!doc) return Fail(doc.error());
  if (doc->Status != document::kStatusParsed) return Fail("[ERR_INVALID_ARG] 文档尚未解析完成");
  // Parsed first on every read, so a cache entry never outlives its file's parse.
  auto parsed = importer_->EnsureParsed(kBackground, id);
  if (!parsed) return Fail(parsed.error());
  const normalize::Options options = DefaultNormalizeOptions();
  // The key is derived from the options, so a form made under other options is not looked up as
  // this one.
  const std::string key = normalize::VersionKey(options);
  if (normCache_) {
    auto hit = normCache_->Get(kBackground, id, key);
    if (!hit) return Fail(hit.error());
    // A null hit is a plain miss and goes on to normalise, while a failed Get has already ended
    // the call.
    if (*hit) return Loaded{std::move(*doc), std::move(*hit)};
  }
  // The cached parse is shared: the normaliser may write into its argument.
  parse::ParsedDocument copy = **parsed;
  auto norm = normalize::Normalize(*normalizer_, kBackground, id, &copy, options);
  if (!norm) return Fail(norm.error());
  // Put gets a bare pointer while norm keeps ownership, so norm may be moved into the result only
  // afterwards. A failed Put fails the call.
  if (normCache_)
    if (auto st = normCache_->Put(kBackground, id, key, norm->get()); !st) return Fail(st.error());
  return Loaded{std::move(*doc), std::move(*norm)};
}

Result<Json> DocumentService::ListDocumentStructure(const std::string& id) {
  auto loaded = loadNormalizedDocument(id);
  if (!loaded) return Fail(loaded.error());
  // The loaded form may also be held by the cache, and buildDocumentStructure writes into its
  // argument. ListDocumentParagraphs only reads, so it needs no copy.
  normalize::NormalizedDocument copy = *loaded->Norm;
  return buildDocumentStructure(loaded->Doc.ID, loaded->Doc.FileName, loaded->Doc.Format, &copy);
}

Result<Json> DocumentService::ListDocumentParagraphs(const std::string& id) {
  auto loaded = loadNormalizedDocument(id);
  if (!loaded) return Fail(loaded.error());
  Json out = Json::array();
  for (const auto& p : loaded->Norm->Paragraphs) {
    std::string text = parse::StripLegacyMarkup(p.Text);
    // The same test as in buildDocumentStructure, so the index values here have the same gaps.
    if (text.empty()) continue;
    Json e = Json::object();
    e["index"] = p.Index;
    std::string preview = CutPreview(text, kParagraphPreviewRunes);
    e["text"] = std::move(text);
    e["textPreview"] = std::move(preview);
    json::PutOmitEmpty(e, "page", p.Page);
    json::PutOmitEmpty(e, "parseBlockId", p.BlockID);
    json::PutOmitEmpty(e, "pageUncertain", p.PageUncertain);
    // Fixed, as nothing is compared in this call.
    e["matched"] = false;
    json::PutOmitEmpty(e, "sectionId", p.SectionID);
    json::PutOmitEmpty(e, "isHeading", p.IsHeading);
    json::PutOmitEmpty(e, "headingLevel", p.HeadingLevel);
    // The key is absent when there are no sentences, so a reader must not expect an empty array.
    if (!p.Sentences.empty()) e["sentences"] = json::ToJson(p.Sentences);
    json::PutOmitEmpty(e, "tocHint", p.TocHint);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace tendra::app

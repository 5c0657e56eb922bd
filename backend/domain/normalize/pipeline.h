// The normalisation service's entry points: NewService (which loads the Chinese
// word segmenter), Normalize (a parsed document and options to a
// NormalizedDocument, every normalisation step in one fixed order) and Cut (the
// segmenter's words).
//
// Thread safety: Normalize keeps no state in the service; one Service serves any
// number of concurrent calls, each on its own parsed document. The parsed
// document must not be used by another thread during the call: a document
// without a usable tree gets the lifted tree and the structure keys written
// into it (the only lasting effect, even when Normalize then fails).
//
// Errors of Normalize:
//   the context's cancellation error, when it is cancelled on entry (the only check);
//   "[ERR_NORM_NO_TREE] 无解析结果" for an absent document;
//   the lift's "[ERR_NORM_NO_TREE] ..." errors for a tree-less document;
//   "[ERR_INVALID_ARG] <label> <stage>后无有效段落，请减少排除范围" when nothing
//   comparable is left after the configured exclusions ("精确/模板排除"), after
//   line joining and splitting ("规范化") or after index exclusion ("索引排除").
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/parse/model.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::normalize {

using ServicePtr = std::shared_ptr<const Service>;
using SegmenterLoader = std::function<Result<std::shared_ptr<const unicode::WordSegmenter>>()>;

// The service with the built-in Chinese dictionary (selector "zh") loaded. Fails
// with "load segmenter dictionary: <cause>" when it cannot be loaded; the
// application treats that as a start-up failure.
Result<ServicePtr> NewService();
// The same with another loader (tests make the loading fail through it).
Result<ServicePtr> NewServiceWithLoader(const SegmenterLoader& loader);

// The normalized document of doc under options (see the file comment). The
// options are taken by value and not changed; doc may be changed by the lift.
Result<NormalizedDocumentPtr> Normalize(const Service& service, const CancelToken& ctx, const std::string& docId,
                                        parse::ParsedDocument* doc, Options options);

// The words of text in order, white space left out; a service without a
// segmenter splits at white space.
std::vector<std::string> Cut(const Service& service, std::string_view text);

// ---- inner steps, exposed for tests ------------------------------------------------

struct BuiltParagraphs {
  std::string fullText;
  std::vector<Paragraph> paragraphs;
};
// Paragraphs from the final text pages, joined by two line feeds into the full
// text; sentences and global rune spans filled.
BuiltParagraphs buildParagraphsFromPages(const std::vector<TextPage>& pages);
// The same, taking the pages' strings and maps instead of copying them.
BuiltParagraphs buildParagraphsFromPages(std::vector<TextPage>&& pages);

int countYesTables(const parse::ParseDocument* tree);
int countComparableTextPages(const std::vector<TextPage>& pages);
int countComparableParagraphs(const std::vector<Paragraph>& paragraphs);
Error errNoParagraphsRemaining(std::string_view docLabel, std::string_view stage);
// Raw "format_source" when not empty, else by the parser name; "" when unknown.
std::string inferSourceFormat(const parse::ParsedDocument& doc);
// The start of the "block_source" metadata of a PDF whose blocks are whole
// paragraphs rebuilt from the layout (not one block per line).
inline constexpr std::string_view kPDFParagraphBlockSource = "folioscan-paragraphs";
// The document is a PDF whose blocks are whole paragraphs (its block source).
bool holdsPDFParagraphs(const parse::ParsedDocument& doc);

}  // namespace tendra::normalize

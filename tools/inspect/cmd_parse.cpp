/*
 * Produces one parsed document by one of four routes and prints it as JSON. The routes are a saved
 * JSON document, the DOCX XML engine, a named PDF engine, and the registry as the program uses it.
 * They all fill the same pointer, so the choice between plain and cache form is made once at the
 * end and holds for each of them.
 */
#include <memory>

#include "backend/base/cancel.h"
#include "backend/base/fileio.h"
#include "backend/domain/parse/docx/figures.h"
#include "backend/domain/parse/docx/xml_engine.h"
#include "backend/domain/parse/model.h"
#include "backend/domain/parse/pdf/pdf_parser.h"
#include "backend/domain/parse/registry.h"
#include "tools/inspect/command.h"
#include "tools/inspect/registry_setup.h"

namespace tendra::inspect {
namespace {

// A parsed document given as JSON is outside input; larger files are refused
// before they are read.
constexpr uint64_t kMaxJsonBytes = 512ull << 20;

Result<Json> RunParse(const Args& args) {
  auto parsed = ParseArgs(args, {"cache-form"}, {"json", "docx-engine", "pdf-engine"});
  if (!parsed) return Fail(parsed.error());
  bool cacheForm = parsed->Has("cache-form");
  parse::ParsedDocumentPtr doc;
  // The order of these tests decides when several engine switches are given: --json wins over
  // --docx-engine, which wins over --pdf-engine, and the value of the losing switch is not looked
  // at.
  if (parsed->Has("json")) {
    if (!parsed->positional.empty()) return Fail("usage: parse FILE [--cache-form] | parse --json FILE.json [--cache-form]");
    auto text = fileio::ReadFile(parsed->Value("json"), kMaxJsonBytes);
    if (!text) return WrapFail("read parsed document", text.error());
    auto decoded = parse::DecodeParsedDocument(*text);
    if (!decoded) return Fail(decoded.error());
    doc = std::move(*decoded);
    // The decoded document is hydrated from its tree cache before printing, so the output can hold
    // more than the input file did.
    doc->HydrateFromTreeCache();
  } else if (parsed->Has("docx-engine")) {
    // Runs one DOCX engine directly, finished as the DOCX parser finishes it.
    if (parsed->positional.size() != 1) return Fail("usage: parse --docx-engine xml FILE.docx");
    // The value is checked before any parsing, so a wrong engine name fails even if the file does
    // not exist.
    if (parsed->Value("docx-engine") != "xml") return Fail("--docx-engine: only \"xml\" is available");
    auto res = parse::docx::parseWithXML(parsed->positional[0]);
    if (!res) return Fail(res.error());
    doc = std::move(*res);
    doc->HydrateFromTreeCache();
    // Runs last and changes the document in place; it is given the path again as well as the
    // parsed result.
    parse::docx::InjectDOCXFigurePlaceholders(parsed->positional[0], *doc);
  } else if (parsed->Has("pdf-engine")) {
    // The named PDF engine, whatever VARNEL_PDF_ENGINE says; a scan still falls back to OCR.
    if (parsed->positional.size() != 1) return Fail("usage: parse --pdf-engine folioscan|rastovelle FILE.pdf");
    // The engine name is passed on unchecked here, so a wrong one is for ParseWithEngine to judge.
    auto res = parse::pdf::ParseWithEngine(std::stop_token{}, parsed->positional[0], parsed->Value("pdf-engine"));
    if (!res) return Fail(res.error());
    doc = std::move(*res);
  } else {
    if (parsed->positional.size() != 1) return Fail("usage: parse FILE [--cache-form] | parse --json FILE.json [--cache-form]");
    auto res = BuildRegistry()->Parse(std::stop_token{}, parsed->positional[0]);
    if (!res) return Fail(res.error());
    doc = std::move(*res);
  }
  // Prints what PrepareForParseCache returns instead of the document itself, which shows the form
  // meant for the parse cache.
  if (cacheForm) return parse::ToJson(*doc->PrepareForParseCache());
  return parse::ToJson(*doc);
}

const Registrar kParse({"parse",
                        "FILE [--cache-form] | --json FILE.json [--cache-form] | --docx-engine xml FILE.docx | "
                        "--pdf-engine folioscan|rastovelle FILE.pdf: "
                        "the parsed document as JSON (--json re-reads a parsed document and prints it hydrated; "
                        "--docx-engine and --pdf-engine run that engine directly)",
                        RunParse});

}  // namespace
}  // namespace tendra::inspect

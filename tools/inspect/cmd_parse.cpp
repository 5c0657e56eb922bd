#include <memory>

#include "backend/base/cancel.h"
#include "backend/base/fileio.h"
#include "backend/domain/parse/doc/doc_parser.h"
#include "backend/domain/parse/model.h"
#include "backend/domain/parse/registry.h"
#include "tools/inspect/command.h"

namespace tendra::inspect {
namespace {

// A parsed document given as JSON is outside input; larger files are refused
// before they are read.
constexpr uint64_t kMaxJsonBytes = 512ull << 20;

// The registry the program would use: parsers are registered here, DOCX, DOC
// and PDF in that order, one Register line each.
std::shared_ptr<parse::Registry> BuildRegistry() {
  auto reg = parse::NewRegistry();
  reg->Register(std::make_shared<parse::doc::Parser>());
  return reg;
}

Result<Json> RunParse(const Args& args) {
  auto parsed = ParseArgs(args, {"cache-form"}, {"json"});
  if (!parsed) return Fail(parsed.error());
  bool cacheForm = parsed->Has("cache-form");
  parse::ParsedDocumentPtr doc;
  if (parsed->Has("json")) {
    if (!parsed->positional.empty()) return Fail("usage: parse FILE [--cache-form] | parse --json FILE.json [--cache-form]");
    auto text = fileio::ReadFile(parsed->Value("json"), kMaxJsonBytes);
    if (!text) return WrapFail("read parsed document", text.error());
    auto decoded = parse::DecodeParsedDocument(*text);
    if (!decoded) return Fail(decoded.error());
    doc = std::move(*decoded);
    doc->HydrateFromTreeCache();
  } else {
    if (parsed->positional.size() != 1) return Fail("usage: parse FILE [--cache-form] | parse --json FILE.json [--cache-form]");
    auto res = BuildRegistry()->Parse(std::stop_token{}, parsed->positional[0]);
    if (!res) return Fail(res.error());
    doc = std::move(*res);
  }
  if (cacheForm) return parse::ToJson(*doc->PrepareForParseCache());
  return parse::ToJson(*doc);
}

const Registrar kParse({"parse",
                        "FILE [--cache-form] | --json FILE.json [--cache-form]: the parsed document as JSON "
                        "(--json re-reads a parsed document and prints it hydrated)",
                        RunParse});

}  // namespace
}  // namespace tendra::inspect

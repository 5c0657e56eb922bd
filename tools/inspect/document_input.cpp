/*
 * Turns the paths and shared flags given to the commands into parsed or normalized documents.
 * NormalizeFile reads the options, if there are any, and hands them to NormalizeDocument, which
 * gets the document from LoadDocument and runs the normalize service on it. Each function returns
 * at the first step that fails.
 */
#include "tools/inspect/document_input.h"

#include <charconv>
#include <memory>
#include <stop_token>

#include "backend/base/fileio.h"
#include "backend/base/json.h"
#include "backend/base/text.h"
#include "backend/domain/normalize/pipeline.h"
#include "tools/inspect/registry_setup.h"

namespace tendra::inspect {
namespace {

constexpr uint64_t kMaxDocumentJsonBytes = 512ull << 20;
constexpr uint64_t kMaxOptionsBytes = 16ull << 20;
constexpr int kMaxMinOverlap = 10000;

bool EndsWithJson(const std::string& path) {
  // The length test has to come first: for a shorter path size() - 5 would wrap around and substr
  // would throw. Case is ignored, so "A.JSON" matches too.
  return path.size() >= 5 && text::AsciiLower(std::string_view(path).substr(path.size() - 5)) == ".json";
}

}  // namespace

std::string BaseName(const std::string& path) {
  // Only a forward slash separates elements: "bids/a.docx" gives "a.docx", and a path ending in a
  // slash gives an empty name.
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Result<parse::ParsedDocumentPtr> LoadDocument(const std::string& path) {
  if (EndsWithJson(path)) {
    auto raw = fileio::ReadFile(path, kMaxDocumentJsonBytes);
    if (!raw) return WrapFail("read parsed document", raw.error());
    auto doc = parse::DecodeParsedDocument(*raw);
    if (!doc) return WrapFail("decode parsed document", doc.error());
    (*doc)->HydrateFromTreeCache();
    return std::move(*doc);
  }
  return BuildRegistry()->Parse(std::stop_token{}, path);
}

Result<normalize::Options> LoadOptions(const std::string& path) {
  auto raw = fileio::ReadFile(path, kMaxOptionsBytes);
  if (!raw) return WrapFail("read options", raw.error());
  auto j = ParseJson(*raw);
  if (!j) return WrapFail("decode options", j.error());
  auto options = normalize::OptionsFromJson(*j);
  if (!options) return WrapFail("decode options", options.error());
  return std::move(*options);
}

Result<normalize::NormalizedDocumentPtr> NormalizeDocument(const std::string& path, normalize::Options options) {
  // Replaces a label that came from an options file, so the label matches the document id passed
  // to Normalize below.
  options.DocLabel = BaseName(path);
  auto doc = LoadDocument(path);
  if (!doc) return Fail(doc.error());
  auto service = normalize::NewService();
  if (!service) return Fail(service.error());
  return normalize::Normalize(**service, std::stop_token{}, BaseName(path), doc->get(), options);
}

Result<normalize::NormalizedDocumentPtr> NormalizeFile(const std::string& path, const std::string& optionsPath) {
  normalize::Options options;
  // With no options path, nothing is read and the default-constructed options are used.
  if (!optionsPath.empty()) {
    auto loaded = LoadOptions(optionsPath);
    if (!loaded) return Fail(loaded.error());
    options = std::move(*loaded);
  }
  return NormalizeDocument(path, std::move(options));
}

Result<int> MinOverlapFlag(const ParsedArgs& args) {
  if (!args.Has("min-overlap")) return 0;
  const std::string v = args.Value("min-overlap");
  int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // from_chars stops at the first character it can't use, so the end test is what refuses "12x".
  // An empty value or one too large for an int sets ec, and 10001 fails the upper limit.
  if (ec != std::errc() || end != v.data() + v.size() || n > kMaxMinOverlap) {
    return Fail("--min-overlap needs a whole number up to 10000");
  }
  return n;
}

Result<normalize::NormalizedDocumentPtr> ReadNormalized(const std::string& path) {
  auto raw = fileio::ReadFile(path, kMaxDocumentJsonBytes);
  if (!raw) return WrapFail("read normalized document", raw.error());
  auto doc = normalize::UnmarshalNormalizedDocument(*raw);
  if (!doc) return WrapFail("decode normalized document", doc.error());
  return std::make_shared<normalize::NormalizedDocument>(std::move(*doc));
}

}  // namespace tendra::inspect

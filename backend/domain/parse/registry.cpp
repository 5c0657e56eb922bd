#include "backend/domain/parse/registry.h"

#include "backend/base/text.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse {

namespace {

// The extension of the last path element, from its last "." on; "" when the
// element has no dot.
std::string_view PathExt(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == '.') return path.substr(i - 1);
    if (c == '/' || c == '\\') break;
  }
  return {};
}

}  // namespace

std::string normalizeExt(std::string_view ext) {
  std::string e = unicode::ToLower(text::TrimSpace(ext));
  if (!e.empty() && e.front() != '.') e.insert(e.begin(), '.');
  return e;
}

void Registry::Register(std::shared_ptr<const Parser> parser) {
  if (!parser) return;
  for (const auto& f : parser->SupportedFormats()) parsers_[normalizeExt(f)] = parser;
}

std::string Registry::ParserNameForExt(std::string_view ext) const {
  auto it = parsers_.find(normalizeExt(ext));
  if (it == parsers_.end()) return {};
  return it->second->Name();
}

Result<ParsedDocumentPtr> Registry::Parse(const CancelToken& ctx, const std::string& path) const {
  std::string ext = normalizeExt(PathExt(path));
  if (ext.empty()) return Fail("[ERR_UNSUPPORTED_FORMAT] 无法识别文件格式");
  auto it = parsers_.find(ext);
  if (it == parsers_.end()) return Fail("[ERR_UNSUPPORTED_FORMAT] 不支持的格式: " + ext);
  const Parser& parser = *it->second;
  auto doc = parser.Parse(ctx, path);
  if (!doc) return WrapFail("parse with " + parser.Name(), doc.error());
  // A parser that reports success without a document would hand callers a null
  // record; that is a parser failure.
  if (!*doc) return Fail("parse with " + parser.Name() + ": no document returned");
  if ((*doc)->ParserName.empty()) (*doc)->ParserName = parser.Name();
  return doc;
}

std::vector<std::string> Registry::SupportedExtensions() const {
  std::vector<std::string> out;
  out.reserve(parsers_.size());
  for (const auto& [ext, p] : parsers_) out.push_back(ext);
  return out;
}

std::shared_ptr<Registry> NewRegistry() { return std::make_shared<Registry>(); }

}  // namespace tendra::parse

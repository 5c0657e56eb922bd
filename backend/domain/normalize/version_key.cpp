#include "backend/domain/normalize/version_key.h"

#include <memory>
#include <string_view>
#include <vector>

#include "backend/domain/normalize/tender_filter.h"

namespace tendra::normalize {

namespace {

// Writes text so that it cannot hold the separator, and with escapeColon not
// the tag mark either. "%" is escaped first, so an escape in the text itself
// stays distinct from one made here.
std::string EscapePart(std::string_view text, bool escapeColon) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%') {
      out += "%25";
    } else if (c == '|') {
      out += "%7C";
    } else if (c == ':' && escapeColon) {
      out += "%3A";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void AppendTagged(std::vector<std::string>& parts, std::string_view tag, const std::vector<std::string>& texts) {
  for (const auto& t : texts) parts.push_back(std::string(tag) + EscapePart(t, false));
}

}  // namespace

std::string tenderExclusionVersionPart(const Options& options) {
  constexpr std::string_view kTag = "tenderEx:v7:";
  if (options.TenderFilter) {
    const std::string key = options.TenderFilter->ContentKey();
    return std::string(kTag) + (key.empty() ? std::string("empty") : key);
  }
  if (!options.TenderParagraphs.empty()) return std::string(kTag) + hashTenderSourceTexts(options.TenderParagraphs);
  return "";
}

std::string VersionKey(const Options& options) {
  std::vector<std::string> parts;
  if (options.IgnoreHeaders) parts.emplace_back("h1");
  if (options.IgnoreFooters) parts.emplace_back("f1");
  if (options.IgnoreTables) parts.emplace_back("tbl1");
  parts.emplace_back("sec95");
  parts.emplace_back("bt:toc-v1");
  parts.emplace_back("compare:v2");
  // Whitelist texts carry no tag, so they must not look like one.
  for (const auto& t : options.WhitelistTexts) parts.push_back(EscapePart(t, true));
  AppendTagged(parts, "ex:", options.ExactExcludeTexts);
  AppendTagged(parts, "exh:", options.ExactExcludeHashes);
  AppendTagged(parts, "exs:", options.TemplateExcludeSubstrings);
  for (int idx : options.ExcludeParaIndexes) parts.push_back("xi:" + std::to_string(idx));
  if (!options.TenderDocID.empty()) parts.push_back("tenderDoc:" + EscapePart(options.TenderDocID, false));
  if (std::string tender = tenderExclusionVersionPart(options); !tender.empty()) parts.push_back(std::move(tender));

  std::string key(kVersionKeyPrefix);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) key.push_back('|');
    key += parts[i];
  }
  return key;
}

Options Snapshot(const Options& options) {
  Options copy = options;  // the lists are values: each copy owns its storage
  if (options.TenderFilter) {
    // The filter's copy has its own seeds; its window index is immutable and
    // describes the same seeds, so it is shared.
    copy.TenderFilter = std::make_shared<TenderFilter>(*options.TenderFilter);
  }
  return copy;
}

}  // namespace tendra::normalize

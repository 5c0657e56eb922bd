// The block filter for documents without a parse-node tree: display-cleans every
// block text, keeps figures ("[图]") and tables (" ") without text as
// placeholders, drops other blocks without text, and applies IgnoreTables,
// IgnoreHeaders and IgnoreFooters (repeated first and last lines across blocks).
// Pure; nothing fails.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "backend/domain/normalize/model.h"
#include "backend/domain/parse/model.h"

namespace tendra::normalize {

inline constexpr const char* kFigurePlaceholder = "[图]";

// Copies of the kept blocks in input order, each with only Text replaced. Reads
// IgnoreHeaders, IgnoreFooters and IgnoreTables of the options.
std::vector<parse::Block> FilterBlocks(const std::vector<parse::Block>& blocks, const Options& options);

struct EdgeLines {
  std::unordered_set<std::string> headers;
  std::unordered_set<std::string> footers;
};
// First (last) lines of the raw block texts shared by at least the threshold
// number of blocks: 2 below 4 distinct positive pages, else pages / 3, at least 2.
EdgeLines repeatedEdgeLines(const std::vector<parse::Block>& blocks);

std::string firstLine(std::string_view text);
std::string lastLine(std::string_view text);
std::string dropFirstLine(std::string_view text);
std::string dropLastLine(std::string_view text);

}  // namespace tendra::normalize

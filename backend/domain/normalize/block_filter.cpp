/*
 * Cleans block texts and removes page headers and footers recognised by repetition. A first pass
 * counts the first and last lines of the raw texts over the whole document; a second pass cleans
 * each block and drops a matching edge line. Figures and tables that end up without text get a
 * placeholder instead of being dropped.
 */
#include "backend/domain/normalize/block_filter.h"

#include <algorithm>
#include <unordered_map>

#include "backend/base/text.h"
#include "backend/domain/engine/clean.h"

namespace tendra::normalize {

std::string firstLine(std::string_view text) {
  const std::string_view t = text::TrimSpace(text);
  const size_t lf = t.find('\n');
  return std::string(text::TrimSpace(lf == std::string_view::npos ? t : t.substr(0, lf)));
}

std::string lastLine(std::string_view text) {
  const std::string_view t = text::TrimSpace(text);
  const size_t lf = t.rfind('\n');
  return std::string(text::TrimSpace(lf == std::string_view::npos ? t : t.substr(lf + 1)));
}

std::string dropFirstLine(std::string_view text) {
  const std::string_view t = text::TrimSpace(text);
  const size_t lf = t.find('\n');
  if (lf == std::string_view::npos) return "";
  return std::string(text::TrimSpace(t.substr(lf + 1)));
}

std::string dropLastLine(std::string_view text) {
  const std::string_view t = text::TrimSpace(text);
  const size_t lf = t.rfind('\n');
  if (lf == std::string_view::npos) return "";
  return std::string(text::TrimSpace(t.substr(0, lf)));
}

EdgeLines repeatedEdgeLines(const std::vector<parse::Block>& blocks) {
  std::unordered_set<int64_t> pages;
  std::unordered_map<std::string, int> firstCounts;
  std::unordered_map<std::string, int> lastCounts;
  for (const parse::Block& b : blocks) {
    if (b.Page > 0) pages.insert(b.Page);
    // A one-line block counts in both maps, so a repeated short text can be header and footer at
    // once.
    if (std::string f = firstLine(b.Text); !f.empty()) ++firstCounts[std::move(f)];
    if (std::string l = lastLine(b.Text); !l.empty()) ++lastCounts[std::move(l)];
  }
  const int pageCount = static_cast<int>(pages.size());
  // With 11 pages a line must open or close 3 blocks, with 12 pages 4. Integer division gives 1
  // for 5 pages, so the floor of 2 applies and a line seen once never counts as repeated.
  const int threshold = pageCount < 4 ? 2 : std::max(2, pageCount / 3);
  EdgeLines out;
  for (auto& [line, n] : firstCounts) {
    if (n >= threshold) out.headers.insert(line);
  }
  for (auto& [line, n] : lastCounts) {
    if (n >= threshold) out.footers.insert(line);
  }
  return out;
}

std::vector<parse::Block> FilterBlocks(const std::vector<parse::Block>& blocks, const Options& options) {
  if (blocks.empty()) return blocks;
  EdgeLines edges;
  if (options.IgnoreHeaders || options.IgnoreFooters) edges = repeatedEdgeLines(blocks);
  std::vector<parse::Block> out;
  out.reserve(blocks.size());
  for (const parse::Block& b : blocks) {
    std::string t = engine::CleanDisplay(b.Text).text;
    const bool figure = b.Type == parse::kBlockFigure || (b.Style && b.Style->FigureOrdinal > 0);
    const bool table = b.Type == parse::kBlockTable || (b.Style && b.Style->IsTable);
    // Called at two points: on blocks that are empty after cleaning, and again after edge lines
    // are removed. A block marked as both kinds gets the figure text.
    auto placeholder = [&]() -> bool {
      if (figure) {
        t = kFigurePlaceholder;
        return true;
      }
      if (table) {
        t = " ";
        return true;
      }
      return false;
    };
    if (t.empty() && !placeholder()) continue;
    if (options.IgnoreTables && table) continue;
    if (options.IgnoreHeaders) {
      if (std::string f = firstLine(t); !f.empty() && edges.headers.contains(f)) t = dropFirstLine(t);
    }
    if (options.IgnoreFooters) {
      if (std::string l = lastLine(t); !l.empty() && edges.footers.contains(l)) t = dropLastLine(t);
    }
    // Trimming also empties a table's " " placeholder; the check that follows puts it back.
    t = std::string(text::TrimSpace(t));
    if (t.empty() && !placeholder()) continue;
    parse::Block copy = b;
    copy.Text = std::move(t);
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace tendra::normalize

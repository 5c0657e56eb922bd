/*
 * Builds and takes apart the block ids that tie paragraphs to the parsed blocks they came from,
 * and derives the block-segment map, normalized keys and rune spans from paragraph lists. The
 * string functions trim their input and return new strings, while the Ensure and Assign functions
 * write into the paragraphs handed to them. BuildBlockSegMap falls back on PrimarySourceBlockID
 * when a paragraph carries no source id, and AssignNormalizedIDs gets its prefix from
 * FormatNormalizedID. No state outlives a call.
 */
#include "backend/domain/normalize/block_ids.h"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::normalize {

std::string ComposeMergedBlockID(std::string_view existing, std::string_view next) {
  const std::string_view e = text::TrimSpace(existing);
  const std::string_view n = text::TrimSpace(next);
  if (e.empty()) return std::string(n);
  if (n.empty() || n == e) return std::string(e);
  // Whole parts are compared, not substrings: "A+B" with next "A" stays as it is, while "AB" with
  // next "A" becomes "AB+A". next is not split itself, so a merged id passed there counts as one
  // part.
  for (std::string_view part : text::Split(e, "+")) {
    if (part == n) return std::string(e);
  }
  std::string out(e);
  out += '+';
  out += n;
  return out;
}

std::string SplitBlockID(std::string_view id, int part) {
  const std::string_view t = text::TrimSpace(id);
  if (t.empty()) return fmt::format("n#split#{}", part);
  // Piece 0 keeps the bare id, so "P" splits into "P", "P#1", "P#2". The blank case comes first
  // because even piece 0 then needs a generated id.
  if (part <= 0) return std::string(t);
  return fmt::format("{}#{}", t, part);
}

std::string PrimarySourceBlockID(std::string_view id) {
  const std::string_view t = text::TrimSpace(id);
  const size_t hash = t.find('#');
  // With the "#" in front, as in "#5", the cut would leave an empty id, so the whole text stands.
  if (hash == std::string_view::npos || hash == 0) return std::string(t);
  return std::string(t.substr(0, hash));
}

void EnsureUniqueParagraphBlockIDs(std::vector<Paragraph>& paragraphs) {
  std::unordered_map<std::string, int> seen;
  for (Paragraph& p : paragraphs) {
    std::string id(text::TrimSpace(p.BlockID));
    if (!id.empty()) {
      // operator[] starts a new id at 0, so k is the number of earlier paragraphs with the same
      // trimmed id: three times "X" gives "X", "X#1", "X#2".
      int& count = seen[id];
      const int k = count++;
      p.BlockID = k == 0 ? id : fmt::format("{}#{}", id, k);
    } else {
      p.BlockID = fmt::format("n{:04d}", p.Index);
      // Counting the generated id makes a later paragraph that carries the same text a repeat:
      // after a generated "n0008", a source id "n0008" becomes "n0008#1".
      ++seen[p.BlockID];
    }
  }
}

std::vector<std::string> ExpandBlockIDs(std::string_view id) {
  std::vector<std::string> out;
  const std::string_view whole = text::TrimSpace(id);
  if (whole.empty()) return out;
  std::unordered_set<std::string> have;
  auto add = [&](std::string_view candidate) {
    const std::string_view t = text::TrimSpace(candidate);
    if (t.empty()) return;
    // The set only answers whether an id was seen; out keeps the order of first appearance.
    if (have.emplace(t).second) out.emplace_back(t);
  };
  add(whole);
  for (std::string_view part : text::Split(whole, "+")) {
    add(part);
    const size_t hash = part.find('#');
    // A split mark hides the source id, so "P#1" also yields "P". A "#" in first place has no id
    // before it and adds nothing more.
    if (hash != std::string_view::npos && hash > 0) add(part.substr(0, hash));
  }
  return out;
}

std::vector<BlockSegMapEntry> BuildBlockSegMap(const std::vector<Paragraph>& paragraphs) {
  struct Bucket {
    std::vector<int> indexes;
    bool split = false;
    bool merged = false;
  };
  // The hash map has no dependable order, so the keys are listed here as they first appear and the
  // result follows that list.
  std::vector<std::string> order;
  std::unordered_map<std::string, Bucket> buckets;
  for (const Paragraph& p : paragraphs) {
    std::string key(text::TrimSpace(p.SourceParseBlockID));
    if (key.empty()) key = PrimarySourceBlockID(p.BlockID);
    // Without a source id and a block id there is nothing to map, and the paragraph gets no entry.
    if (key.empty()) continue;
    auto [it, inserted] = buckets.try_emplace(key);
    if (inserted) order.push_back(key);
    Bucket& b = it->second;
    b.indexes.push_back(p.Index);
    if (p.SplitPart > 0) b.split = true;
    if (key.find('+') != std::string::npos || p.BlockID.find('+') != std::string::npos) b.merged = true;
  }
  std::vector<BlockSegMapEntry> out;
  out.reserve(order.size());
  for (const std::string& key : order) {
    Bucket& b = buckets[key];
    // A merge outranks a split. A bucket with one index still counts as split when that paragraph
    // has a SplitPart above 0, as when its sibling pieces are not in the list.
    std::string kind = b.merged ? "merged" : (b.indexes.size() > 1 || b.split) ? "split" : "one_to_one";
    out.push_back(BlockSegMapEntry{key, std::move(b.indexes), std::move(kind)});
  }
  return out;
}

std::string CanonicalBlockType(std::string_view blockType) {
  std::string t = unicode::ToLower(text::TrimSpace(blockType));
  if (t == "catalog") return "toc";
  return t;
}

std::string FormatNormalizedID(std::string_view key) {
  const std::string_view t = text::TrimSpace(key);
  if (t.empty()) return "";
  // An existing prefix is kept, so formatting twice gives the same id as formatting once.
  if (t.starts_with("n:")) return std::string(t);
  return "n:" + std::string(t);
}

void AssignNormalizedIDs(std::vector<Paragraph>& paragraphs) {
  for (Paragraph& p : paragraphs) {
    std::string key(text::TrimSpace(p.PathKey));
    if (key.empty()) key = std::string(text::TrimSpace(p.ParseNodeID));
    if (key.empty()) key = fmt::format("auto/{}", p.Index);
    // Both fields take the one key, already trimmed, so a second run over the same list changes
    // nothing.
    p.PathKey = key;
    p.ParseNodeID = key;
    p.NormalizedID = FormatNormalizedID(key);
  }
}

void AssignGlobalRuneSpans(std::string_view fullText, std::vector<Paragraph>& paragraphs) {
  const int total = static_cast<int>(utf8::RuneCount(fullText));
  // Paragraph offsets ascend, so one cursor over the text (a rune boundary and
  // the runes before it) keeps the whole pass linear; an offset behind the
  // cursor restarts it.
  size_t cursor = 0;
  int cursorRunes = 0;
  auto runesBefore = [&](int byteOffset) {
    if (byteOffset <= 0) return 0;
    const size_t b = static_cast<size_t>(byteOffset);
    // An end at or past the text needs no walk and leaves the cursor where it was.
    if (b >= fullText.size()) return total;
    if (b < cursor) {
      cursor = 0;
      cursorRunes = 0;
    }
    while (cursor < b) {
      const size_t w = utf8::DecodeAt(fullText, cursor).width;
      // Stops before a rune that would cross b, so the cursor stays on a rune boundary for the
      // next call.
      if (cursor + w > b) break;
      cursor += w;
      ++cursorRunes;
    }
    // A rune cut by the offset counts as its bytes would in the cut prefix.
    return cursorRunes + static_cast<int>(utf8::RuneCount(fullText.substr(cursor, b - cursor)));
  };
  for (Paragraph& p : paragraphs) {
    p.GlobalStart = runesBefore(p.Start);
    p.GlobalEnd = runesBefore(p.End);
  }
}

}  // namespace tendra::normalize

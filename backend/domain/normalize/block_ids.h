// Identities of normalized paragraphs: the block-id grammar (merged ids joined by
// "+", split and repeat marks "#k", generated "n%04d" and "n#split#%d"), the
// block-segment map, canonical block types, normalized ids ("n:" + key) and the
// global rune spans of paragraphs in the full text.
//
// Ids are compared and stored trimmed. Nothing here fails; the in-place
// functions change only the fields they name. Pure functions otherwise, safe on
// any thread for distinct paragraph lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/domain/normalize/model.h"

namespace tendra::normalize {

// The id of a paragraph after the page with id next was merged into it.
std::string ComposeMergedBlockID(std::string_view existing, std::string_view next);
// The id of piece part (from 0) of a split paragraph.
std::string SplitBlockID(std::string_view id, int part);
// The part before the first "#" (when that "#" is not the first character),
// else the whole trimmed id.
std::string PrimarySourceBlockID(std::string_view id);
// Marks repeats "id#k" (k >= 1) and gives id-less paragraphs "n%04d" of Index.
void EnsureUniqueParagraphBlockIDs(std::vector<Paragraph>& paragraphs);
// Every id a (merged or split) block id stands for, the whole id first.
std::vector<std::string> ExpandBlockIDs(std::string_view id);
std::vector<BlockSegMapEntry> BuildBlockSegMap(const std::vector<Paragraph>& paragraphs);
// Lower-cased trimmed type, "catalog" folded into "toc".
std::string CanonicalBlockType(std::string_view blockType);
std::string FormatNormalizedID(std::string_view key);
// Key = path key, else parse-node key, else "auto/%d" of Index; stored in both
// PathKey and ParseNodeID; NormalizedID = FormatNormalizedID(key).
void AssignNormalizedIDs(std::vector<Paragraph>& paragraphs);
// GlobalStart/GlobalEnd (runes) from Start/End (bytes) in fullText.
void AssignGlobalRuneSpans(std::string_view fullText, std::vector<Paragraph>& paragraphs);

}  // namespace tendra::normalize

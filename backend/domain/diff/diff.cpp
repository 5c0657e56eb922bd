/*
 * Turns two texts into typed UTF-8 chunks: both are decoded to runes, compared by the differ,
 * tidied by CleanupSemantic and encoded again piece by piece.
 */
#include "backend/domain/diff/diff.h"

#include "backend/base/utf8.h"

namespace tendra::diff {

std::vector<Chunk> Service::DiffRunes(std::string_view a, std::string_view b) const {
  std::vector<textdiff::Piece> pieces = differ_.Diff(utf8::ToRunes(a), utf8::ToRunes(b));
  textdiff::CleanupSemantic(pieces);
  std::vector<Chunk> out;
  out.reserve(pieces.size());
  for (const textdiff::Piece& p : pieces) {
    // Skipped so that callers can rely on every chunk having text.
    if (p.text.empty()) continue;
    const char* type = p.op == textdiff::Op::kEqual    ? kChunkEqual
                       : p.op == textdiff::Op::kDelete ? kChunkDelete
                                                       : kChunkInsert;
    out.push_back(Chunk{type, utf8::FromRunes(p.text)});
  }
  return out;
}

}  // namespace tendra::diff

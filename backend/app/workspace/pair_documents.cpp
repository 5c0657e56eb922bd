/*
 * Reads the pair first because it holds both document ids, and returns at the first failure, so
 * later reads are not attempted. The local token gives callers no way to cancel.
 */
#include "backend/app/workspace/pair_documents.h"

namespace tendra::app {

Result<PairDocuments> loadPairDocuments(compare::Repository& pairs, document::Repository& docs,
                                        const std::string& pairId) {
  const CancelToken background{};
  auto pair = pairs.GetPair(background, pairId);
  if (!pair) return Fail(pair.error());
  auto a = docs.GetByID(background, pair->DocAID);
  if (!a) return Fail(a.error());
  auto b = docs.GetByID(background, pair->DocBID);
  if (!b) return Fail(b.error());
  return PairDocuments{std::move(*pair), std::move(*a), std::move(*b)};
}

}  // namespace tendra::app

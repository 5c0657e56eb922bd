/*
 * Recognises the no-rows error by comparing its root text exactly.
 */
#include "backend/domain/compare/repository.h"

namespace tendra::compare {

bool IsNoRows(const Error& err) { return err.Root().Text() == kErrNoRows; }

}  // namespace tendra::compare

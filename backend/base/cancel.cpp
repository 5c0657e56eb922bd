/*
 * Makes cancellation an ordinary error whose text carries a code, and recognises it again by that
 * code alone.
 */
#include "backend/base/cancel.h"

namespace tendra {

Error CancelledError() { return Error("[ERR_JOB_CANCELLED] context canceled"); }

Status CheckCancelled(const CancelToken& token) {
  if (token.stop_requested()) return Fail(CancelledError());
  return Ok();
}

bool IsCancellation(const Error& err) { return HasErrorCode(err, kErrJobCancelled); }

}  // namespace tendra

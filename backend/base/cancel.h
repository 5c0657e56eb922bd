// Cancellation travels as a std::stop_token. A cancelled operation's error holds
// "ERR_JOB_CANCELLED", which is how callers tell cancellation from failure.
#pragma once

#include <stop_token>
#include <string_view>

#include "backend/base/error.h"

namespace tendra {

using CancelToken = std::stop_token;

inline constexpr std::string_view kErrJobCancelled = "ERR_JOB_CANCELLED";

// The error a cancelled operation returns.
Error CancelledError();
// Ok, or CancelledError() when the token has been asked to stop.
Status CheckCancelled(const CancelToken& token);
bool IsCancellation(const Error& err);

}  // namespace tendra

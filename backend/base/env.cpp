/*
 * Reads environment variables as owned strings and overrides one for a scope, putting the earlier
 * state back at the end.
 */
#include "backend/base/env.h"

#include <cstdlib>

namespace tendra::env {

std::optional<std::string> Lookup(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string Get(std::string_view name) { return Lookup(name).value_or(""); }

// Lookup reads name_, not the moved-from parameter, so name_ must stay declared before previous_.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), previous_(Lookup(name_)) {
  if (value) ::setenv(name_.c_str(), value->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (previous_) ::setenv(name_.c_str(), previous_->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

}  // namespace tendra::env

/*
 * Keeps the bound methods in a map under "Service.Method" and runs them by name. BindRaw fills the
 * map and the list of service names; Call looks the key up, checks that the arguments are an array
 * and turns a thrown exception into an error result. Binding takes no lock, so it must be finished
 * before calls run.
 */
#include "backend/platform/shell/dispatch.h"

#include <algorithm>
#include <exception>

namespace tendra::shell {

namespace detail {
Status ArgError(std::string_view where, size_t index, const char* want) {
  return Fail("[ERR_INVALID_ARG] " + std::string(where) + " argument " + std::to_string(index + 1) + ": not " +
              want);
}
}  // namespace detail

void Dispatcher::BindRaw(std::string service, std::string method, RawMethod fn) {
  if (std::find(services_.begin(), services_.end(), service) == services_.end()) services_.push_back(service);
  methods_[service + "." + method] = std::move(fn);
}

bool Dispatcher::HasService(std::string_view service) const {
  return std::find(services_.begin(), services_.end(), service) != services_.end();
}

Result<Json> Dispatcher::Call(std::string_view service, std::string_view method, const Json& args) const {
  std::string key;
  key.reserve(service.size() + method.size() + 1);
  key.append(service).append(".").append(method);
  auto it = methods_.find(key);
  if (it == methods_.end()) {
    // A service with no bound method is reported as not ready; a known service without that method
    // is the caller's mistake.
    if (!HasService(service)) return Fail("[ERR_INTERNAL] service not ready: " + std::string(service));
    return Fail("[ERR_INVALID_ARG] unknown method " + key);
  }
  if (!args.is_array()) return Fail("[ERR_INVALID_ARG] " + key + ": arguments must be a JSON array");
  try {
    return it->second(args);
  } catch (const std::exception& e) {
    return Fail("[ERR_INTERNAL] " + key + ": " + e.what());
  } catch (...) {
    return Fail("[ERR_INTERNAL] " + key + ": unknown exception");
  }
}

}  // namespace tendra::shell

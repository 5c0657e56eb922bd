// The one table of bound methods that both front doors (the loopback bridge and
// the window) call. A bound method is named by its service and method
// ("App", "Greet") and takes its arguments by position, as a JSON array; it
// returns a JSON value or the error text that the page receives as a rejection.
//
// The table is filled once at start-up, before any door opens, and only read
// afterwards: Call may run on many threads at once, and the table never
// serialises calls (each service guards its own state). An exception that
// escapes a bound method becomes "[ERR_INTERNAL] <what>", so no front-end call
// can end the process.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend/base/error.h"
#include "backend/base/json.h"

namespace tendra::shell {

// A bound method over raw positional arguments (always a JSON array).
using RawMethod = std::function<Result<Json>(const Json& args)>;

namespace detail {

// Converts one positional argument. JSON null reads as the type's zero value,
// as the front end's "nothing" does.
Status ArgError(std::string_view where, size_t index, const char* want);
template <typename T>
struct ArgReader;

template <>
struct ArgReader<std::string> {
  static Result<std::string> Read(const Json& v, std::string_view where, size_t i) {
    if (v.is_null()) return std::string();
    if (!v.is_string()) return std::unexpected(ArgError(where, i, "a string").error());
    return v.get<std::string>();
  }
};
template <>
struct ArgReader<bool> {
  static Result<bool> Read(const Json& v, std::string_view where, size_t i) {
    if (v.is_null()) return false;
    if (!v.is_boolean()) return std::unexpected(ArgError(where, i, "a boolean").error());
    return v.get<bool>();
  }
};
template <std::signed_integral T>
struct ArgReader<T> {
  static Result<T> Read(const Json& v, std::string_view where, size_t i) {
    T out = 0;
    if (v.is_null()) return out;
    if (!json::IntegerValue(v, out)) return std::unexpected(ArgError(where, i, "an integer").error());
    return out;
  }
};
template <>
struct ArgReader<double> {
  static Result<double> Read(const Json& v, std::string_view where, size_t i) {
    if (v.is_null()) return 0.0;
    if (!v.is_number()) return std::unexpected(ArgError(where, i, "a number").error());
    return v.get<double>();
  }
};
template <>
struct ArgReader<std::vector<std::string>> {
  static Result<std::vector<std::string>> Read(const Json& v, std::string_view where, size_t i) {
    std::vector<std::string> out;
    if (v.is_null()) return out;
    if (!v.is_array()) return std::unexpected(ArgError(where, i, "a list of strings").error());
    out.reserve(v.size());
    for (const Json& e : v) {
      if (e.is_null()) {
        out.emplace_back();
        continue;
      }
      if (!e.is_string()) return std::unexpected(ArgError(where, i, "a list of strings").error());
      out.push_back(e.get<std::string>());
    }
    return out;
  }
};
// A record argument: the method decodes it itself.
template <>
struct ArgReader<Json> {
  static Result<Json> Read(const Json& v, std::string_view, size_t) { return v; }
};

template <typename R>
Result<Json> ToResult(R&& r) {
  using T = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<T, Status>) {
    if (!r) return std::unexpected(r.error());
    return Json(nullptr);
  } else if constexpr (requires { typename T::error_type; }) {
    if (!r) return std::unexpected(r.error());
    // A record with a ToJson writer of its own namespace is written by it.
    if constexpr (requires { ToJson(*r); })
      return ToJson(*r);
    else
      return Json(std::move(*r));
  } else {
    return Json(std::forward<R>(r));
  }
}

template <typename... A, size_t... I>
Result<Json> Invoke(const std::function<Result<Json>(A...)>& fn, const Json& args, std::string_view where,
                    std::index_sequence<I...>) {
  (void)where;  // unused by methods without arguments
  std::tuple<Result<std::decay_t<A>>...> read{ArgReader<std::decay_t<A>>::Read(args[I], where, I)...};
  Error err;
  bool bad = false;
  (void)((std::get<I>(read) ? true : (err = std::get<I>(read).error(), bad = true, false)) && ...);
  if (bad) return std::unexpected(err);
  return fn(std::move(*std::get<I>(read))...);
}

}  // namespace detail

class Dispatcher {
 public:
  // Binds a method over raw arguments. Binding a name twice replaces the first.
  void BindRaw(std::string service, std::string method, RawMethod fn);

  // Binds fn, whose parameters are read from the positional arguments
  // (std::string, bool, int, int64_t, double, std::vector<std::string>, Json).
  // The page must pass exactly as many arguments as fn takes. fn returns a
  // value convertible to Json, a Result of one or of a record with a ToJson
  // writer, or a Status (null on success).
  template <typename... A, typename Fn>
  void Bind(std::string service, std::string method, Fn fn) {
    std::string where = service + "." + method;
    std::function<Result<Json>(A...)> typed = [fn = std::move(fn)](A... a) -> Result<Json> {
      return detail::ToResult(fn(std::move(a)...));
    };
    BindRaw(std::move(service), std::move(method),
            [typed = std::move(typed), where = std::move(where)](const Json& args) -> Result<Json> {
              if (args.size() != sizeof...(A))
                return Fail("[ERR_INVALID_ARG] " + where + " takes " + std::to_string(sizeof...(A)) +
                            " arguments, got " + std::to_string(args.size()));
              return detail::Invoke<A...>(typed, args, where, std::index_sequence_for<A...>{});
            });
  }

  // Calls service.method with args (a JSON array). Unknown names and arguments
  // that are not an array are refused; a thrown exception becomes
  // "[ERR_INTERNAL] …".
  Result<Json> Call(std::string_view service, std::string_view method, const Json& args) const;

  bool HasService(std::string_view service) const;
  // The services in the order their first method was bound.
  const std::vector<std::string>& Services() const { return services_; }

 private:
  std::unordered_map<std::string, RawMethod> methods_;  // "Service.Method"
  std::vector<std::string> services_;
};

}  // namespace tendra::shell

#include "tools/inspect/command.h"

namespace tendra::inspect {
namespace {

// The versions of what the tool's output depends on; parser and pass versions are
// added here as they land.
Result<Json> RunVersion(const Args&) {
  Json out;
  out["program"] = "varnel-inspect";
  out["version"] = "0.1.0";
  return out;
}

const Registrar kVersion({"version", "prints the versions of the program and its engines", RunVersion});

}  // namespace
}  // namespace tendra::inspect

// workspace --data DIR PAIR_ID [--light]: the pair workspace of a stored pair
// in a data folder (one that `analyze --data DIR` kept), as the page receives
// it through the bridge.
#include <filesystem>
#include <string>

#include "backend/app/app.h"
#include "backend/platform/shell/dispatch.h"
#include "tools/inspect/command.h"

namespace tendra::inspect {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: workspace --data DIR PAIR_ID [--light]";

Result<Json> RunWorkspace(const Args& args) {
  auto parsed = ParseArgs(args, {"light"}, {"data"});
  if (!parsed) return Fail(parsed.error());
  const std::string dataDir = parsed->Value("data");
  if (dataDir.empty() || parsed->positional.size() != 1) return Fail(kUsage);
  const fs::path db = fs::path(dataDir) / "tendra.db";
  std::error_code ec;
  // Opening would create an empty store: a mistyped folder says so instead.
  if (!fs::is_regular_file(db, ec)) return Fail("workspace: no tendra.db in " + dataDir);
  auto app = app::App::NewAt(db);
  if (!app) return Fail(app.error());
  shell::Dispatcher table;
  (*app)->Bind(table);
  return table.Call("CompareService", "GetPairWorkspace", Json::array({parsed->positional[0], parsed->Has("light")}));
}

const Registrar kWorkspace({"workspace", "prints the pair workspace of a stored pair in a data folder", RunWorkspace});

}  // namespace
}  // namespace tendra::inspect

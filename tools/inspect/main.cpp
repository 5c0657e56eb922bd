// varnel-inspect: the developer's look into every layer of the system. One JSON
// object per call on standard output; errors on standard error with exit code 1.
#include <cstdio>
#include <string>

#include "backend/base/json.h"
#include "tools/inspect/command.h"

using namespace tendra;

namespace {
void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: varnel-inspect <command> [args]\n\ncommands:\n");
  for (const auto& c : inspect::Commands()) std::fprintf(out, "  %-12s %s\n", c.name.c_str(), c.usage.c_str());
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  std::string name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    PrintUsage(stdout);
    return 0;
  }
  inspect::Args args(argv + 2, argv + argc);
  for (const auto& c : inspect::Commands()) {
    if (c.name != name) continue;
    Result<Json> res = c.run(args);
    if (!res) {
      std::fprintf(stderr, "%s\n", res.error().what());
      return 1;
    }
    std::string text = DumpJson(*res, 2);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  std::fprintf(stderr, "unknown command %s\n", name.c_str());
  PrintUsage(stderr);
  return 2;
}

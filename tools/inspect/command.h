// Subcommands of varnel-inspect. Each prints one JSON object on standard output;
// a failure returns its error, which main prints on standard error (exit 1).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/base/json.h"

namespace tendra::inspect {

using Args = std::vector<std::string>;
using CommandFn = std::function<Result<Json>(const Args& args)>;

struct Command {
  std::string name;
  std::string usage;  // one line: arguments and what it prints
  CommandFn run;
};

// Registers a subcommand; called from a static Registrar in each command's file.
void RegisterCommand(Command cmd);
const std::vector<Command>& Commands();

struct Registrar {
  explicit Registrar(Command cmd) { RegisterCommand(std::move(cmd)); }
};

// Splits args into flags ("--name" or "--name value" for names in valued) and
// positional arguments.
struct ParsedArgs {
  std::vector<std::pair<std::string, std::string>> flags;
  std::vector<std::string> positional;
  bool Has(std::string_view name) const;
  std::string Value(std::string_view name) const;
};
Result<ParsedArgs> ParseArgs(const Args& args, const std::vector<std::string>& boolFlags,
                             const std::vector<std::string>& valuedFlags);

}  // namespace tendra::inspect

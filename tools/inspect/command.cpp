/*
 * Keeps the list of subcommands and splits a command's arguments into flags and positional words.
 * Registrars fill the list while statics are initialized, and main looks names up in it
 * afterwards.
 */
#include "tools/inspect/command.h"

#include <algorithm>

namespace tendra::inspect {

namespace {
// Built on first use, so a Registrar in another file can add to it whatever order the files'
// statics are initialized in.
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}
}  // namespace

void RegisterCommand(Command cmd) { Registry().push_back(std::move(cmd)); }
const std::vector<Command>& Commands() { return Registry(); }

bool ParsedArgs::Has(std::string_view name) const {
  return std::any_of(flags.begin(), flags.end(), [&](const auto& f) { return f.first == name; });
}

// The first match wins. A flag without a value also gives an empty string, so use Has to test for
// presence.
std::string ParsedArgs::Value(std::string_view name) const {
  for (const auto& f : flags) {
    if (f.first == name) return f.second;
  }
  return "";
}

Result<ParsedArgs> ParseArgs(const Args& args, const std::vector<std::string>& boolFlags,
                             const std::vector<std::string>& valuedFlags) {
  ParsedArgs out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() > 2 && a.starts_with("--")) {
      std::string name = a.substr(2);
      if (std::find(boolFlags.begin(), boolFlags.end(), name) != boolFlags.end()) {
        out.flags.emplace_back(name, "");
      } else if (std::find(valuedFlags.begin(), valuedFlags.end(), name) != valuedFlags.end()) {
        if (i + 1 >= args.size()) return Fail("flag --" + name + " needs a value");
        // The next argument is taken even if it starts with dashes: "--data --light" stores
        // "--light" as the value.
        out.flags.emplace_back(name, args[++i]);
      } else {
        return Fail("unknown flag --" + name);
      }
    } else {
      out.positional.push_back(a);
    }
  }
  return out;
}

}  // namespace tendra::inspect

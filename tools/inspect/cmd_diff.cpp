/*
 * Diffs two texts passed directly as arguments and returns the chunks as a JSON array in the order
 * the diff service yields them; an argument count other than two gets the usage text.
 */
#include "backend/domain/diff/diff.h"
#include "tools/inspect/command.h"

namespace tendra::inspect {
namespace {

Result<Json> RunDiff(const Args& args) {
  if (args.size() != 2) return Fail("usage: diff TEXT_A TEXT_B");
  const diff::Service svc;
  Json chunks = Json::array();
  for (const diff::Chunk& c : svc.DiffRunes(args[0], args[1])) chunks.push_back(diff::ToJson(c));
  Json out = Json::object();
  out["chunks"] = std::move(chunks);
  return out;
}

const Registrar kDiff({"diff", "\"<A>\" \"<B>\": the rune diff chunks (equal, delete, insert) of two texts",
                       RunDiff});

}  // namespace
}  // namespace tendra::inspect

#include "backend/pkg/memguard/memguard.h"
#include "tools/inspect/command.h"

namespace tendra::inspect {
namespace {

// The memory guard's view of this machine: the process budget, a snapshot,
// whether heavy work would run on one worker, and whether an analysis may go on.
Result<Json> RunMem(const Args& args) {
  if (!args.empty()) return Fail("usage: varnel-inspect mem");
  const memguard::Budget budget = memguard::ApplyProcessBudget();
  const memguard::Snapshot s = memguard::Read();
  Json out;
  out["budget_bytes"] = budget.Limit;
  out["total_phys"] = s.TotalPhys;
  out["avail_phys"] = s.AvailPhys;
  out["heap_in_use"] = s.HeapInUse;
  out["working_set"] = s.WorkingSet;
  out["soft_limit"] = s.SoftLimit;
  out["working_set_ceiling"] = memguard::WorkingSetCeiling(s.TotalPhys);
  out["serialize"] = memguard::ShouldSerializeOf(s);
  const Status check = memguard::CheckAnalysis();
  out["check"] = check ? std::string("ok") : check.error().Text();
  return out;
}

const Registrar kMem({"mem", "prints the memory snapshot, the process budget and the serialise decision", RunMem});

}  // namespace
}  // namespace tendra::inspect

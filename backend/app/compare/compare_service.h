// The compare service: the one bound object "CompareService" through which the
// front end starts, follows and cancels analyses and reads and exports their
// results. It is a binding only: the work is done by its parts, each with its
// own state and lock, and each header states them:
//
//   ComparePreparation  settings, reference template filter, normalized reads (no state)
//   CompareWorkspace    the pair workspace, format and image views, paragraph paging
//   ResultReader        the overview, project cards, job list, visible counts
//   CompareScheduler    jobs, the global slot and its queue, reruns, their tasks
//   CompareExports      the pair evidence and project report workbooks
//
// Ownership: owns its parts; they share the collaborators of CompareServiceDeps
// with the rest of the program. The parts refer to those built before them, and
// go in reverse order, so the scheduler's tasks end before what they use goes.
//
// Thread safety: that of the parts; the binding itself holds no state.
#pragma once

#include "backend/app/compare/compare_deps.h"
#include "backend/app/compare/compare_exports.h"
#include "backend/app/compare/compare_preparation.h"
#include "backend/app/compare/compare_scheduler.h"
#include "backend/app/compare/compare_workspace.h"
#include "backend/app/compare/result_reader.h"
#include "backend/platform/shell/dispatch.h"

namespace tendra::app {

class CompareService {
 public:
  explicit CompareService(CompareServiceDeps deps);
  // Stops the job side (Close) first.
  ~CompareService();
  CompareService(const CompareService&) = delete;
  CompareService& operator=(const CompareService&) = delete;

  // Every bound method under "CompareService".
  void Bind(shell::Dispatcher& table);
  // The window the exports' save dialogs belong to.
  void SetContext(const shell::Context* ctx) { exports_.SetContext(ctx); }
  // Ends the job side for good (CompareScheduler::Close).
  void Close() { scheduler_.Close(); }

  ComparePreparation& Preparation() { return preparation_; }
  CompareWorkspace& Workspace() { return workspace_; }
  ResultReader& Results() { return results_; }
  CompareScheduler& Scheduler() { return scheduler_; }
  CompareExports& Exports() { return exports_; }

 private:
  ComparePreparation preparation_;
  CompareWorkspace workspace_;
  ResultReader results_;
  CompareScheduler scheduler_;
  CompareExports exports_;
};

}  // namespace tendra::app

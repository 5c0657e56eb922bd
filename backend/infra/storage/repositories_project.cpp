/*
 * Stores projects, with their settings encoded into one text column, and removes a project
 * together with what depends on it. Create and Update encode the settings before acquiring the
 * database, and ScanProject decodes them for both GetByID and List. Deletion is the one operation
 * here that spans several tables, and it runs in a transaction.
 */
#include "backend/base/timefmt.h"
#include "backend/infra/storage/repositories.h"

namespace tendra::storage {

namespace {

constexpr const char* kProjectColumns = "id, name, settings_json, created_at, updated_at";

Result<project::Project> ScanProject(const Stmt& st) {
  project::Project p;
  p.ID = st.Text(0);
  p.Name = st.Text(1);
  const std::string settings = st.Text(2);
  // An empty column leaves the default-constructed settings in place. Text that does not decode
  // fails the row instead of falling back to those defaults.
  if (!settings.empty()) {
    auto s = project::DecodeSettings(settings);
    if (!s) return WrapFail("unmarshal settings", s.error());
    p.Settings = std::move(*s);
  }
  p.CreatedAt = timefmt::FromUnixMillis(st.Int64(3));
  p.UpdatedAt = timefmt::FromUnixMillis(st.Int64(4));
  return p;
}

Error NotFound() { return Error(std::string(project::kErrProjectNotFound)); }

}  // namespace

Status SQLiteProjectRepo::Create(CancelToken ctx, const project::Project& p) {
  if (auto s = CheckCancelled(ctx); !s) return s;
  const std::string settings = project::EncodeSettings(p.Settings);
  auto c = db_->Acquire();
  // There is no conflict clause, so a row that breaks a table constraint comes back as a database
  // error and does not overwrite anything.
  auto st = c.Prepare(std::string("INSERT INTO projects (") + kProjectColumns + ") VALUES (?, ?, ?, ?, ?)");
  if (!st) return Fail(st.error());
  st->BindAll(p.ID, p.Name, settings, timefmt::UnixMillis(p.CreatedAt), timefmt::UnixMillis(p.UpdatedAt));
  return st->Run();
}

Status SQLiteProjectRepo::Update(CancelToken ctx, const project::Project& p) {
  if (auto s = CheckCancelled(ctx); !s) return s;
  const std::string settings = project::EncodeSettings(p.Settings);
  auto c = db_->Acquire();
  // created_at is left alone, and updated_at takes the caller's value, not the clock's, so the
  // caller must advance it for List to move the project up.
  auto st = c.Prepare("UPDATE projects SET name = ?, settings_json = ?, updated_at = ? WHERE id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(p.Name, settings, timefmt::UnixMillis(p.UpdatedAt), p.ID);
  if (auto s = st->Run(); !s) return s;
  if (c.Changes() == 0) return Fail(NotFound());
  return Ok();
}

Status SQLiteProjectRepo::Delete(CancelToken ctx, const std::string& id) {
  if (auto s = CheckCancelled(ctx); !s) return s;
  auto c = db_->Acquire();
  // The store enforces no foreign keys, so the project's documents, jobs and
  // what hangs off them are deleted here, children first, together with the
  // project row or not at all.
  static constexpr const char* kDependants[] = {
      "DELETE FROM similar_segments WHERE pair_id IN (SELECT p.id FROM compare_pairs p "
      "JOIN compare_jobs j ON p.job_id = j.id WHERE j.project_id = ?)",
      "DELETE FROM compare_pairs WHERE job_id IN (SELECT id FROM compare_jobs WHERE project_id = ?)",
      "DELETE FROM reports WHERE job_id IN (SELECT id FROM compare_jobs WHERE project_id = ?)",
      "DELETE FROM compare_jobs WHERE project_id = ?",
      "DELETE FROM fingerprints WHERE doc_id IN (SELECT id FROM documents WHERE project_id = ?)",
      "DELETE FROM metadata_records WHERE doc_id IN (SELECT id FROM documents WHERE project_id = ?)",
      "DELETE FROM normalized_cache WHERE doc_id IN (SELECT id FROM documents WHERE project_id = ?)",
      "DELETE FROM documents WHERE project_id = ?",
  };
  // The order of the statements matters because they find their rows through the parents. Segments
  // are reached from pair to job to project; if the pairs went first, the subquery would return no
  // ids and the segments would stay behind. In the same way, fingerprints, metadata records and
  // cache rows need the documents still present.
  Tx tx(c);
  if (auto s = tx.Begin(); !s) return s;
  for (const char* sql : kDependants) {
    auto dep = c.Prepare(sql);
    if (!dep) return Fail(dep.error());
    // Each statement has exactly one placeholder, the project id, which lets one loop serve them
    // all.
    dep->BindAll(id);
    if (auto s = dep->Run(); !s) return s;
  }
  auto st = c.Prepare("DELETE FROM projects WHERE id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(id);
  if (auto s = st->Run(); !s) return s;
  // The count belongs to the latest statement, so it must be read right after the projects delete.
  // For an unknown id this returns before the commit, so dependent rows deleted above are not
  // committed either.
  if (c.Changes() == 0) return Fail(NotFound());
  *st = Stmt();
  // The last statement is released before the commit, and each dependant's statement ended with
  // its loop pass, so none of them is still open at this point.
  return tx.Commit();
}

Result<project::Project> SQLiteProjectRepo::GetByID(CancelToken ctx, const std::string& id) {
  if (auto s = CheckCancelled(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  auto st = c.Prepare(std::string("SELECT ") + kProjectColumns + " FROM projects WHERE id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(id);
  auto row = FirstRow<project::Project>(*st, ScanProject);
  if (!row) return Fail(row.error());
  if (!*row) return Fail(NotFound());
  return std::move(**row);
}

Result<std::vector<project::Project>> SQLiteProjectRepo::List(CancelToken ctx) {
  if (auto s = CheckCancelled(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  // Most recently updated first.
  auto st = c.Prepare(std::string("SELECT ") + kProjectColumns + " FROM projects ORDER BY updated_at DESC");
  if (!st) return Fail(st.error());
  return CollectRows<project::Project>(*st, ScanProject);
}

Result<int64_t> SQLiteProjectRepo::CountDocuments(CancelToken ctx, const std::string& projectId) {
  if (auto s = CheckCancelled(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  auto st = c.Prepare("SELECT COUNT(*) FROM documents WHERE project_id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(projectId);
  auto row = st->Step();
  if (!row) return Fail(row.error());
  // COUNT(*) yields a row even when nothing matches, so an unknown project counts as 0 and is not
  // reported as missing.
  return *row ? st->Int64(0) : 0;
}

}  // namespace tendra::storage

/*
 * Stores and reads document rows in SQLite. Each operation checks its token, acquires the
 * database, prepares one statement, binds its values and runs it, returning at the first step that
 * fails. Reads share one column list and one row scanner, so every query yields documents filled
 * the same way. A missing id is an error for the lookup, delete and status calls that name one,
 * while the searches by hash and path report no match as an empty optional.
 */
#include "backend/base/timefmt.h"
#include "backend/infra/storage/repositories.h"
#include "backend/infra/storage/stored_file_row.h"

namespace tendra::storage {

namespace {

// The order here is a contract: ScanDocument reads these columns by position and Save binds its
// values in the same sequence. A new column needs a change in all three places, and one more
// placeholder in Save.
constexpr const char* kDocumentColumns =
    "id, project_id, file_path, file_name, file_hash, format, file_size, page_count, status, error_msg, "
    "created_at, updated_at";

// Positions count from 0 in kDocumentColumns: file_path is 2, where the stored-file helper starts,
// error_msg is 9 and created_at is 10, where the row times start.
Result<document::Document> ScanDocument(const Stmt& st) {
  document::Document d;
  d.ID = st.Text(0);
  d.ProjectID = st.Text(1);
  ScanStoredFile(st, 2, d);
  d.ErrorMsg = st.Text(9);
  ScanRowTimes(st, 10, d);
  return d;
}

Error NotFound() { return Error(std::string(document::kErrDocumentNotFound)); }

}  // namespace

// Inserts the document, or updates the row that already has its id. On such a conflict project_id
// and created_at keep their stored values, because the update list leaves them out: saving an
// existing document with another ProjectID does not move it.
Status SQLiteDocumentRepo::Save(CancelToken ctx, const document::Document& d) {
  if (auto s = CheckCancelled(ctx); !s) return s;
  auto c = db_->Acquire();
  auto st = c.Prepare(std::string("INSERT INTO documents (") + kDocumentColumns +
                      ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET "
                      "file_path = excluded.file_path, file_name = excluded.file_name, "
                      "file_hash = excluded.file_hash, format = excluded.format, file_size = excluded.file_size, "
                      "page_count = excluded.page_count, status = excluded.status, "
                      "error_msg = excluded.error_msg, updated_at = excluded.updated_at");
  if (!st) return Fail(st.error());
  // The twelve values follow kDocumentColumns one for one; both times are stored as Unix
  // milliseconds, the caller's UpdatedAt included.
  st->BindAll(d.ID, d.ProjectID, d.FilePath, d.FileName, d.FileHash, d.Format, d.FileSize, d.PageCount, d.Status,
              d.ErrorMsg, timefmt::UnixMillis(d.CreatedAt), timefmt::UnixMillis(d.UpdatedAt));
  return st->Run();
}

Result<document::Document> SQLiteDocumentRepo::GetByID(CancelToken ctx, const std::string& id) {
  if (auto s = CheckCancelled(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  auto st = c.Prepare(std::string("SELECT ") + kDocumentColumns + " FROM documents WHERE id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(id);
  // Two layers come back: the outer result carries a database or scan error, the inner optional is
  // empty when no row matched. Only the second becomes the not-found error.
  auto row = FirstRow<document::Document>(*st, ScanDocument);
  if (!row) return Fail(row.error());
  if (!*row) return Fail(NotFound());
  return std::move(**row);
}

Result<std::vector<document::Document>> SQLiteDocumentRepo::ListByProject(CancelToken ctx,
                                                                          const std::string& projectId) {
  if (auto s = CheckCancelled(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  auto st = c.Prepare(std::string("SELECT ") + kDocumentColumns +
                      " FROM documents WHERE project_id = ? ORDER BY created_at DESC");
  if (!st) return Fail(st.error());
  st->BindAll(projectId);
  return CollectRows<document::Document>(*st, ScanDocument);
}

Result<std::vector<document::Document>> SQLiteDocumentRepo::ListUnfinished(CancelToken ctx) {
  if (auto s = CheckCancelled(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  auto st = c.Prepare(std::string("SELECT ") + kDocumentColumns +
                      " FROM documents WHERE status IN (?, ?) ORDER BY created_at ASC, id ASC");
  // Oldest first, with the id deciding between equal creation times, so the order is the same on
  // every call.
  if (!st) return Fail(st.error());
  st->BindAll(std::string(document::kStatusPending), std::string(document::kStatusParsing));
  return CollectRows<document::Document>(*st, ScanDocument);
}

Status SQLiteDocumentRepo::Delete(CancelToken ctx, const std::string& id) {
  if (auto s = CheckCancelled(ctx); !s) return s;
  auto c = db_->Acquire();
  auto st = c.Prepare("DELETE FROM documents WHERE id = ?");
  if (!st) return Fail(st.error());
  st->BindAll(id);
  if (auto s = st->Run(); !s) return s;
  // A DELETE that matches nothing still succeeds in SQLite, so the change count is what tells an
  // unknown id from a removed row.
  if (c.Changes() == 0) return Fail(NotFound());
  return Ok();
}

Result<std::optional<document::Document>> SQLiteDocumentRepo::findNewest(CancelToken ctx,
                                                                         const std::string& projectId,
                                                                         std::string_view column,
                                                                         const std::string& value) {
  if (auto s = CheckCancelled(ctx); !s) return Fail(s.error());
  auto c = db_->Acquire();
  // A column name cannot be a bound parameter, so it is joined into the text; the project and the
  // value are bound. With two matches created at the same millisecond, ids "a" and "b", the
  // descending id order picks "b".
  auto st = c.Prepare(std::string("SELECT ") + kDocumentColumns + " FROM documents WHERE project_id = ? AND " +
                      std::string(column) + " = ? ORDER BY created_at DESC, id DESC LIMIT 1");
  if (!st) return Fail(st.error());
  st->BindAll(projectId, value);
  return FirstRow<document::Document>(*st, ScanDocument);
}

Result<std::optional<document::Document>> SQLiteDocumentRepo::FindByHash(CancelToken ctx,
                                                                         const std::string& projectId,
                                                                         const std::string& fileHash) {
  return findNewest(ctx, projectId, "file_hash", fileHash);
}

Result<std::optional<document::Document>> SQLiteDocumentRepo::FindByPath(CancelToken ctx,
                                                                         const std::string& projectId,
                                                                         const std::string& filePath) {
  return findNewest(ctx, projectId, "file_path", filePath);
}

Status SQLiteDocumentRepo::UpdateStatus(CancelToken ctx, const std::string& id, const document::DocStatus& status,
                                        const std::string& errorMsg) {
  if (auto s = CheckCancelled(ctx); !s) return s;
  auto c = db_->Acquire();
  auto st = c.Prepare("UPDATE documents SET status = ?, error_msg = ?, updated_at = ? WHERE id = ?");
  if (!st) return Fail(st.error());
  // Unlike Save, this stamps updated_at from the clock. The error message is written on every
  // call, so whatever an earlier status left there is replaced.
  st->BindAll(status, errorMsg, timefmt::UnixMillis(timefmt::Now()), id);
  if (auto s = st->Run(); !s) return s;
  if (c.Changes() == 0) return Fail(NotFound());
  return Ok();
}

}  // namespace tendra::storage

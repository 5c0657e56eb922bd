/*
 * Opens the database file, applies pending migration files and then adds columns that older
 * databases lack. Open drives the sequence: it makes the folder, runs a trial query, calls Migrate
 * and lastly EnsureSchemaColumns, which needs the tables the migrations create. Migrate picks
 * files through MigrationFS, skips names already in applied_migrations and commits each remaining
 * file together with its ledger row. Each step acquires the connection for itself and gives it up
 * before the next one starts. The checkpoint and backup classes work on the same Database, and the
 * commit hook is the one piece of process-wide state.
 */
#include "backend/infra/storage/migrate.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>

#include "backend/base/fileio.h"
#include "backend/base/timefmt.h"

namespace tendra::storage {

namespace {

// Guards gBeforeCommitHook, which may be replaced while a migration is reading it.
std::mutex gHookMu;
std::function<void(const std::string&)> gBeforeCommitHook;

// Copies the hook under the lock and calls the copy after releasing it, so a hook may itself set
// or remove the hook without deadlocking on this non-recursive mutex.
void RunBeforeCommitHook(const std::string& name) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(gHookMu);
    hook = gBeforeCommitHook;
  }
  if (hook) hook(name);
}

// The match is case-sensitive: "001_init.sql" passes, "001_init.SQL" does not.
bool HasSqlSuffix(const std::string& name) {
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".sql") == 0;
}

Status EnsureColumn(Conn& c, const BackfillColumn& col) {
  // Identifiers cannot be bound; they come only from kBackfillColumns.
  const std::string table(col.table);
  auto st = c.Prepare("PRAGMA table_info(" + table + ")");
  if (!st) return WrapFail("pragma table_info " + table, st.error());
  for (;;) {
    auto row = st->Step();
    if (!row) return WrapFail("pragma table_info " + table, row.error());
    if (!*row) break;
    // Field 1 of a table_info row is the column name.
    if (st->Text(1) == col.column) return Ok();
  }
  st = Stmt();
  const std::string sql = "ALTER TABLE " + table + " ADD COLUMN " + std::string(col.column) + " " +
                          std::string(col.definition);
  if (auto s = c.Exec(sql); !s) return WrapFail("add column " + table + "." + std::string(col.column), s.error());
  return Ok();
}

}  // namespace

// SQLite accepts a NOT NULL column in ADD COLUMN only with a non-null default, so each definition
// carries one; existing rows then read as that default. Keep the array size equal to the number of
// entries: a larger size would leave blank names that end up in the SQL.
const std::array<BackfillColumn, 14> kBackfillColumns = {{
    {"compare_pairs", "format_score", "REAL NOT NULL DEFAULT 0"},
    {"compare_pairs", "excluded_segment_count", "INTEGER NOT NULL DEFAULT 0"},
    {"compare_pairs", "image_compare_json", "TEXT NOT NULL DEFAULT ''"},
    {"similar_segments", "excluded_by_tender", "INTEGER NOT NULL DEFAULT 0"},
    {"similar_segments", "match_kind", "TEXT NOT NULL DEFAULT 'confirmed'"},
    {"similar_segments", "ngram_score", "REAL NOT NULL DEFAULT 0"},
    {"similar_segments", "clean_start_a", "INTEGER NOT NULL DEFAULT 0"},
    {"similar_segments", "clean_end_a", "INTEGER NOT NULL DEFAULT 0"},
    {"similar_segments", "clean_start_b", "INTEGER NOT NULL DEFAULT 0"},
    {"similar_segments", "clean_end_b", "INTEGER NOT NULL DEFAULT 0"},
    {"reference_paragraphs", "para_index", "INTEGER NOT NULL DEFAULT 0"},
    {"reference_paragraphs", "section_id", "TEXT NOT NULL DEFAULT ''"},
    {"reference_paragraphs", "block_id", "TEXT NOT NULL DEFAULT ''"},
    {"reference_paragraphs", "is_heading", "INTEGER NOT NULL DEFAULT 0"},
}};

// Folders are mostly implied by file paths. Listing "migrations" with the file
// "migrations/old.sql/inner.sql" strips the prefix, leaves "old.sql/inner.sql" and yields one
// folder entry "old.sql". The map merges repeated names and supplies the name order.
Result<std::vector<MigrationFS::Entry>> MigrationFS::List(std::string_view dir) const {
  const std::string prefix = dir.empty() ? std::string() : std::string(dir) + "/";
  // The top level exists even in an empty set; another folder needs an entry in dirs or some path
  // beneath it.
  bool found = dir.empty() || dirs.count(std::string(dir)) > 0;
  std::map<std::string, bool> entries;
  auto add = [&](const std::string& path, bool isLeafDir) {
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) return;
    found = true;
    const std::string rest = path.substr(prefix.size());
    const auto slash = rest.find('/');
    if (slash == std::string::npos) {
      // Keeps a folder mark that an earlier path has already set for the same name.
      entries[rest] = entries[rest] || isLeafDir;
    } else {
      entries[rest.substr(0, slash)] = true;
    }
  };
  for (const auto& [path, text] : files) add(path, false);
  for (const auto& d : dirs) add(d, true);
  if (!found) return Fail("open " + std::string(dir) + ": file does not exist");
  std::vector<Entry> out;
  for (const auto& [name, isDir] : entries) out.push_back({name, isDir});
  return out;
}

Result<std::string> MigrationFS::Read(std::string_view path) const {
  auto it = files.find(std::string(path));
  if (it == files.end()) return Fail("open " + std::string(path) + ": file does not exist");
  return it->second;
}

Result<std::set<std::string>> LoadAppliedMigrations(Database& db) {
  auto c = db.Acquire();
  auto st = c.Prepare("SELECT name FROM applied_migrations");
  if (!st) return WrapFail("list applied_migrations", st.error());
  std::set<std::string> names;
  for (;;) {
    auto row = st->Step();
    if (!row) return Fail(row.error());
    if (!*row) break;
    names.insert(st->Text(0));
  }
  return names;
}

// Can be run on every start. A failure stops the loop, so no later file runs on a schema that
// lacks an earlier one.
Status Migrate(Database& db, const MigrationFS& migrations) {
  {
    // The block ends this hold on the connection before LoadAppliedMigrations acquires it.
    auto c = db.Acquire();
    if (auto s = c.Exec("CREATE TABLE IF NOT EXISTS applied_migrations ("
                        "name TEXT PRIMARY KEY, applied_at INTEGER NOT NULL)");
        !s)
      return WrapFail("ensure applied_migrations", s.error());
  }
  std::string dir = "migrations";
  auto entries = migrations.List(dir);
  // The fallback depends on the folder being absent, not on its content: a "migrations" folder
  // without ".sql" files applies nothing, even if the top level has some.
  if (!entries) {
    dir.clear();
    entries = migrations.List(dir);
  }
  if (!entries) return WrapFail("read migrations dir", entries.error());
  std::vector<std::string> names;
  for (const auto& e : *entries)
    if (!e.isDir && HasSqlSuffix(e.name)) names.push_back(e.name);
  // Numbers compare as text, so "10_x.sql" would run before "2_x.sql"; the zero padding in the
  // names keeps the order right.
  std::sort(names.begin(), names.end());

  auto applied = LoadAppliedMigrations(db);
  if (!applied) return Fail(applied.error());
  for (const auto& name : names) {
    // Only the name is compared. Editing a recorded file has no effect on databases that already
    // have it, and renaming one makes it run again.
    if (applied->count(name) > 0) continue;
    auto text = migrations.Read(dir.empty() ? name : dir + "/" + name);
    if (!text) return WrapFail("read migration " + name, text.error());
    auto c = db.Acquire();
    // Declared after c, so on an early return the transaction is destroyed while the connection is
    // still held.
    Tx tx(c);
    if (auto s = tx.Begin(); !s) return WrapFail("begin migration " + name, s.error());
    // The text runs inside the open transaction, so a migration must not contain its own BEGIN or
    // COMMIT.
    if (auto s = c.Exec(*text); !s) return WrapFail("apply migration " + name, s.error());
    auto ins = c.Prepare("INSERT INTO applied_migrations (name, applied_at) VALUES (?, ?)");
    if (!ins) return WrapFail("record migration " + name, ins.error());
    ins->BindAll(name, timefmt::UnixSeconds(timefmt::Now()));
    if (auto s = ins->Run(); !s) return WrapFail("record migration " + name, s.error());
    // Lets go of the insert statement before the commit.
    ins = Stmt();
    RunBeforeCommitHook(name);
    if (auto s = tx.Commit(); !s) return WrapFail("commit migration " + name, s.error());
  }
  return Ok();
}

// No transaction spans the loop: if one column fails, those added before it stay, and the next run
// finds them and carries on. The index comes last because it uses para_index, which the loop may
// just have added.
Status EnsureSchemaColumns(Database& db) {
  auto c = db.Acquire();
  for (const auto& col : kBackfillColumns)
    if (auto s = EnsureColumn(c, col); !s) return s;
  if (auto s = c.Exec("CREATE INDEX IF NOT EXISTS idx_reference_paragraphs_para_index "
                      "ON reference_paragraphs(doc_id, para_index)");
      !s)
    return WrapFail("ensure index", s.error());
  return Ok();
}

Result<std::shared_ptr<Database>> Open(const fs::path& path, const MigrationFS& migrations) {
  // A bare file name such as "tendra.db" has an empty parent path, which becomes the current
  // folder.
  if (auto s = fileio::MkdirAll(path.parent_path().empty() ? fs::path(".") : path.parent_path()); !s)
    return WrapFail("create data dir", s.error());
  auto db = Database::OpenFile(path);
  if (!db) return WrapFail("open database", db.error());
  // Closes the database before returning, whoever else might hold the pointer. The result of Close
  // is dropped so that the caller sees the error that stopped the opening.
  auto fail = [&](std::string_view what, Error err) -> Result<std::shared_ptr<Database>> {
    (void)(*db)->Close();
    return WrapFail(what, std::move(err));
  };
  {
    auto c = (*db)->Acquire();
    auto ping = c.Prepare("SELECT 1");
    if (!ping) return fail("ping database", ping.error());
    if (auto s = ping->Run(); !s) return fail("ping database", s.error());
  }
  if (auto s = Migrate(**db, migrations); !s) return fail("migrate database", s.error());
  if (auto s = EnsureSchemaColumns(**db); !s) return fail("ensure schema columns", s.error());
  return db;
}

Status SQLiteWALCheckpointer::CheckpointFull() {
  if (db_ == nullptr) return Ok();
  auto c = db_->Acquire();
  auto st = c.Prepare("PRAGMA wal_checkpoint(FULL)");
  if (!st) return Fail(st.error());
  return st->Run();
}

Status SQLiteBackup::BackupTo(const fs::path& file) {
  if (db_ == nullptr) return Fail("backup database: no database");
  auto c = db_->Acquire();
  // The online backup needs a live source handle.
  if (c.Raw() == nullptr) return Fail("backup database: sql: database is closed");
  sqlite3* dest = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still leave a handle, which carries the error text and has to be closed;
    // the text is therefore read first.
    std::string text = ErrorText(dest, rc);
    sqlite3_close(dest);
    return Fail("backup database: " + text);
  }
  sqlite3_backup* b = sqlite3_backup_init(dest, "main", c.Raw(), "main");
  if (b == nullptr) {
    std::string text = sqlite3_errmsg(dest);
    sqlite3_close(dest);
    return Fail("backup database: " + text);
  }
  // A page count of -1 copies all remaining pages in a single call.
  rc = sqlite3_backup_step(b, -1);
  // Finishing is required even after a failed step: it frees the backup object, without which dest
  // could not be closed.
  const int finish = sqlite3_backup_finish(b);
  std::string err;
  // A complete copy reports SQLITE_DONE, not SQLITE_OK. The step's error takes precedence over the
  // one from finish.
  if (rc != SQLITE_DONE) err = ErrorText(dest, rc);
  else if (finish != SQLITE_OK) err = ErrorText(dest, finish);
  // The close runs in every case, but its error is reported only if nothing failed earlier. The
  // text comes from the code because the handle may be gone.
  if (const int closed = sqlite3_close(dest); closed != SQLITE_OK && err.empty()) err = sqlite3_errstr(closed);
  if (!err.empty()) return Fail("backup database: " + err);
  return Ok();
}

// One slot serves the whole process, so a new hook replaces the previous one for every database.
void SetBeforeMigrationCommitHookForTests(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(gHookMu);
  gBeforeCommitHook = std::move(hook);
}

}  // namespace tendra::storage

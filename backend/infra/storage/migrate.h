// Opening the database and bringing its schema up to date: the migration files
// built into the program, applied once each and recorded in applied_migrations
// (name, Unix seconds), then a back-fill of columns that older databases lack.
// Also the checkpoint and the consistent copy that the data-folder move uses.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/domain/settings/settings.h"
#include "backend/infra/storage/sqlite.h"

namespace tendra::storage {

// A read-only set of files: paths ("001_init.sql", "migrations/001_init.sql")
// to contents, plus folders that hold no file.
struct MigrationFS {
  std::map<std::string, std::string> files;
  std::set<std::string> dirs;

  struct Entry {
    std::string name;
    bool isDir = false;
  };
  // The entries directly inside dir ("" is the top level), in name order; an
  // error when dir is neither the top level nor a folder of the set.
  Result<std::vector<Entry>> List(std::string_view dir) const;
  Result<std::string> Read(std::string_view path) const;
};

// The ten migration files of the source tree's migrations folder, at the top level.
const MigrationFS& EmbeddedMigrations();

// Creates the database's folder (0755), opens the file, checks the connection,
// applies the migrations and the back-fill. Errors: "create data dir: ...",
// "open database: ...", "ping database: ...", "migrate database: ...",
// "ensure schema columns: ..."; on any failure no connection stays open.
// Foreign keys are not enforced: deleting a row removes that row alone.
Result<std::shared_ptr<Database>> Open(const fs::path& path, const MigrationFS& migrations = EmbeddedMigrations());

// Applies, in byte order of their names, the ".sql" files of the set's
// "migrations" folder (or, without one, of its top level) not yet recorded.
// Each runs with its ledger row in one transaction: a file that fails leaves
// nothing of itself ("apply migration <name>: ..."), files before it stay.
Status Migrate(Database& db, const MigrationFS& migrations);
Result<std::set<std::string>> LoadAppliedMigrations(Database& db);

struct BackfillColumn {
  std::string_view table;
  std::string_view column;
  std::string_view definition;
};
// The columns the back-fill adds where missing, in order. These constants are
// the only identifiers ever written into back-fill SQL.
extern const std::array<BackfillColumn, 14> kBackfillColumns;

// Adds every missing back-fill column, then the reference paragraph index.
Status EnsureSchemaColumns(Database& db);

// Runs "PRAGMA wal_checkpoint(FULL)" on the shared connection; with no
// database it does nothing.
class SQLiteWALCheckpointer final : public settings::WALCheckpointer {
 public:
  explicit SQLiteWALCheckpointer(std::shared_ptr<Database> db) : db_(std::move(db)) {}
  Status CheckpointFull() override;

 private:
  std::shared_ptr<Database> db_;
};

// Copies the open database with SQLite's online backup, holding the connection
// for the whole copy, so the copy is one consistent state of the database.
class SQLiteBackup final : public settings::DatabaseBackup {
 public:
  explicit SQLiteBackup(std::shared_ptr<Database> db) : db_(std::move(db)) {}
  Status BackupTo(const fs::path& file) override;

 private:
  std::shared_ptr<Database> db_;
};

// Tests only: called with a migration's name after its SQL and ledger row ran
// and before its commit (nullptr removes the hook).
void SetBeforeMigrationCommitHookForTests(std::function<void(const std::string&)> hook);

}  // namespace tendra::storage

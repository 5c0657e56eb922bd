/*
 * Checks opening and migrating against real database files in a temporary folder. Tests build a
 * migration set, often the built-in one cut short or altered through With, open a database with it
 * and read the resulting schema and ledger back through Strings and Columns. Several record the
 * names passed to the before-commit hook to see which migrations ran and in what order. Others
 * open the same file twice, to show that old data, a failed migration or a killed process leaves
 * something the next Open can complete.
 */
#include "backend/infra/storage/migrate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "backend/base/fileio.h"
#include "backend/base/timefmt.h"

namespace tendra::storage {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Returns the first column of each row as text. A failing step ends the loop just as the last row
// does, so an error there shows up as missing rows. The helper acquires the connection itself,
// which is why tests that also use it directly close that scope before calling.
std::vector<std::string> Strings(Database& db, const std::string& sql) {
  auto c = db.Acquire();
  auto st = c.Prepare(sql);
  EXPECT_TRUE(st.has_value()) << sql;
  std::vector<std::string> out;
  while (st && st->Step().value_or(false)) out.push_back(st->Text(0));
  return out;
}

// Gives the columns in table order, which the tests rely on to tell created columns from appended
// ones. An unknown table gives an empty list.
std::vector<std::string> Columns(Database& db, const std::string& table) {
  auto c = db.Acquire();
  auto st = c.Prepare("PRAGMA table_info(" + table + ")");
  std::vector<std::string> out;
  while (st && st->Step().value_or(false)) out.push_back(st->Text(1));
  return out;
}

std::vector<std::string> EmbeddedNames() {
  std::vector<std::string> names;
  for (const auto& [name, text] : EmbeddedMigrations().files) names.push_back(name);
  return names;
}

// The built-in set with files added or replaced.
MigrationFS With(std::map<std::string, std::string> extra, const std::string& dir = "") {
  // Only the built-in names get the dir prefix. Keys in extra are taken as full paths, so with dir
  // "migrations" an added file needs "migrations/" in its own key, and a key without it lands at
  // the top level. Extras go in last and therefore replace a built-in file of the same path.
  MigrationFS m;
  for (const auto& [name, text] : EmbeddedMigrations().files) m.files[dir.empty() ? name : dir + "/" + name] = text;
  for (auto& [name, text] : extra) m.files[name] = text;
  return m;
}

class MigrateTest : public ::testing::Test {
 protected:
  // The hook outlives a test, and most hooks here capture a local vector by reference; left in
  // place, it would write to a dead object during the next test's migrations.
  void TearDown() override { SetBeforeMigrationCommitHookForTests(nullptr); }
  // Neither "nested" nor "data" exists at first, so opening this path also exercises the creation
  // of several folder levels.
  fs::path DbPath() const { return tmp_.Path() / "nested" / "data" / "tendra.db"; }
  fileio::TempDir tmp_;
};

TEST_F(MigrateTest, NewDatabaseGetsTenLedgerRowsAndTheBackfill) {
  // The times taken before and after Open bracket every applied_at value. A value in milliseconds
  // would be about a thousand times larger and fail the upper bound.
  const int64_t before = timefmt::UnixSeconds(timefmt::Now());
  auto db = Open(DbPath());
  ASSERT_TRUE(db) << db.error().Text();
  const int64_t after = timefmt::UnixSeconds(timefmt::Now());

  EXPECT_THAT(Strings(**db, "SELECT name FROM applied_migrations ORDER BY name"),
              ElementsAre("001_init.sql", "002_reference_library.sql", "003_seg_norm_id.sql",
                          "004_l2_result_cache.sql", "005_segments_algo_version.sql",
                          "006_segment_evidence_fact.sql", "007_segment_diff_struct.sql", "008_card_summary.sql",
                          "009_segment_sentence_blocks.sql", "010_documents_by_path.sql"));
  for (const auto& t : Strings(**db, "SELECT applied_at FROM applied_migrations")) {
    EXPECT_GE(std::stoll(t), before);  // seconds, not milliseconds
    EXPECT_LE(std::stoll(t), after);
  }
  // The migration runner writes only to applied_migrations, so this row has to come from the
  // migrations' own SQL.
  EXPECT_THAT(Strings(**db, "SELECT version FROM schema_version"), ElementsAre("1"));
  // The last three names are the compare_pairs entries of kBackfillColumns, in the same order: 12
  // columns before them make 15 in total.
  EXPECT_THAT(Columns(**db, "compare_pairs"),
              ElementsAre("id", "job_id", "doc_a_id", "doc_b_id", "overall_score", "simhash_distance",
                          "minhash_jaccard", "ngram_score", "metadata_risk", "flag", "metadata_flags_json",
                          "segments_algo_version", "format_score", "excluded_segment_count", "image_compare_json"));
  // Here the last seven names match the back-fill list, after 21 others, giving the 28 columns
  // that later tests count.
  EXPECT_THAT(Columns(**db, "similar_segments"),
              ElementsAre("id", "pair_id", "seg_a_index", "seg_b_index", "score", "text_a", "text_b", "diff_path",
                          "seg_a_norm_id", "seg_b_norm_id", "evidence_tier", "tier_reason", "max_anchor",
                          "coverage", "evidence_scale", "local_start_a", "local_end_a", "local_start_b",
                          "local_end_b", "diff_struct_json", "sentence_blocks_json", "excluded_by_tender",
                          "match_kind", "ngram_score", "clean_start_a", "clean_end_a", "clean_start_b",
                          "clean_end_b"));
  // This table has no back-fill entry, so its whole layout comes from the migrations.
  EXPECT_THAT(Columns(**db, "compare_jobs"),
              ElementsAre("id", "project_id", "status", "config_json", "progress_json", "error_msg", "started_at",
                          "ended_at", "created_at", "l2_result_json", "card_summary_json"));
  // ADD COLUMN appends at the end, yet para_index to is_heading sit before text. The migrations
  // therefore created them, and the back-fill found nothing to add.
  EXPECT_THAT(Columns(**db, "reference_paragraphs"),
              ElementsAre("id", "doc_id", "ordinal", "para_index", "section_id", "block_id", "is_heading", "text",
                          "text_preview", "page"));
  // The name filter leaves out the automatic indexes SQLite makes for primary keys and unique
  // constraints.
  EXPECT_THAT(Strings(**db, "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name"),
              ElementsAre("idx_compare_jobs_project_id", "idx_documents_project_hash", "idx_documents_project_id",
                          "idx_documents_project_path", "idx_metadata_doc_id",
                          "idx_pairs_job_id", "idx_pairs_score", "idx_reference_documents_hash",
                          "idx_reference_paragraphs_doc_id", "idx_reference_paragraphs_para_index",
                          "idx_segments_pair_id"));
}

// The first database handle goes out of scope before the second Open, so the ledger is read back
// from the file.
TEST_F(MigrateTest, ReopeningAppliesNothing) {
  {
    auto db = Open(DbPath());
    ASSERT_TRUE(db) << db.error().Text();
  }
  std::vector<std::string> applied;
  // The hook fires only for a migration that is being applied, so an empty list proves that all
  // ten were skipped.
  SetBeforeMigrationCommitHookForTests([&](const std::string& name) { applied.push_back(name); });
  auto db = Open(DbPath());
  ASSERT_TRUE(db) << db.error().Text();
  EXPECT_TRUE(applied.empty());
  EXPECT_EQ(Strings(**db, "SELECT name FROM applied_migrations").size(), 10u);
  // The back-fill runs again on this second Open; still 28 columns means it recognised the ones it
  // had added.
  EXPECT_EQ(Columns(**db, "similar_segments").size(), 28u);
}

// Imitates a database from a program that shipped only four migrations. The comparison with "005"
// keeps "004_l2_result_cache.sql" but not "005_segments_algo_version.sql", since a longer string
// with the same beginning sorts after the shorter one.
TEST_F(MigrateTest, LedgerOfTheFirstFourGetsTheRestInOrder) {
  MigrationFS firstFour;
  for (const auto& [name, text] : EmbeddedMigrations().files)
    if (name < "005") firstFour.files[name] = text;
  {
    auto db = Open(DbPath(), firstFour);
    ASSERT_TRUE(db) << db.error().Text();
    // Confirms that the column is absent at this stage; otherwise finding it at the end would not
    // show that the fifth migration ran.
    EXPECT_THAT(Columns(**db, "compare_pairs"), ::testing::Not(::testing::Contains("segments_algo_version")));
  }
  std::vector<std::string> applied;
  SetBeforeMigrationCommitHookForTests([&](const std::string& name) { applied.push_back(name); });
  auto db = Open(DbPath());
  ASSERT_TRUE(db) << db.error().Text();
  EXPECT_THAT(applied, ElementsAre("005_segments_algo_version.sql", "006_segment_evidence_fact.sql",
                                   "007_segment_diff_struct.sql", "008_card_summary.sql",
                                   "009_segment_sentence_blocks.sql", "010_documents_by_path.sql"));
  EXPECT_THAT(Columns(**db, "compare_pairs"), ::testing::Contains("segments_algo_version"));
}

TEST_F(MigrateTest, ADataFolderOfTheOldSchemaKeepsItsDocumentsAndTakesACopyOfOneContent) {
  // A data folder written while a project kept one row per content hash.
  MigrationFS before;
  // Takes the first nine files, so the second Open has exactly the tenth left to apply to existing
  // rows.
  for (const auto& [name, text] : EmbeddedMigrations().files)
    if (name < "010") before.files[name] = text;
  {
    auto db = Open(DbPath(), before);
    ASSERT_TRUE(db) << db.error().Text();
    auto c = (*db)->Acquire();
    // The documents rows are inserted without a column list, so the values follow the old table's
    // column order. The size 5000000000 does not fit in 32 bits, and d1 and d2 share a path but
    // differ in hash, which the old schema allows.
    ASSERT_TRUE(c.Exec("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p1', '标段', 1, 1);"
                       "INSERT INTO documents VALUES ('d1', 'p1', '/bids/甲.docx', '甲.docx', 'h1', 'docx', "
                       "5000000000, 3, 'parsed', '', 1000, 1001);"
                       "INSERT INTO documents VALUES ('d2', 'p1', '/bids/甲.docx', '甲.docx', 'h2', 'docx', "
                       "7, 0, 'failed', '解析超时', 2000, 2001);"
                       "INSERT INTO parse_cache VALUES ('d1', 'h1', 'docx-quenbar', 26, '{}', 1000);"));
    // Shows the old rule at work: d3 has a new path, but its hash h1 already belongs to d1 in the
    // same project, so the insert is refused.
    auto dup = c.Exec("INSERT INTO documents (id, project_id, file_path, file_name, file_hash, format, created_at, "
                      "updated_at) VALUES ('d3', 'p1', '/bids/乙.docx', '乙.docx', 'h1', 'docx', 3000, 3000)");
    ASSERT_FALSE(dup);
    EXPECT_THAT(dup.error().Text(), HasSubstr("UNIQUE constraint failed"));
  }

  std::vector<std::string> applied;
  SetBeforeMigrationCommitHookForTests([&](const std::string& name) { applied.push_back(name); });
  auto db = Open(DbPath());
  ASSERT_TRUE(db) << db.error().Text();
  EXPECT_THAT(applied, ElementsAre("010_documents_by_path.sql"));
  EXPECT_THAT(Columns(**db, "documents"),
              ElementsAre("id", "project_id", "file_path", "file_name", "file_hash", "format", "file_size",
                          "page_count", "status", "error_msg", "created_at", "updated_at"));
  // Joins all the columns but project_id, file_name and format into one string per row, so a value
  // lost or shifted to another column shows up. The empty error_msg of d1 appears as two bars in a
  // row. Both rows stay although they share one path.
  EXPECT_THAT(Strings(**db, "SELECT id || '|' || file_path || '|' || file_hash || '|' || file_size || '|' || "
                            "page_count || '|' || status || '|' || error_msg || '|' || created_at || '|' || "
                            "updated_at FROM documents ORDER BY id"),
              ElementsAre("d1|/bids/甲.docx|h1|5000000000|3|parsed||1000|1001",
                          "d2|/bids/甲.docx|h2|7|0|failed|解析超时|2000|2001"));
  // The cached parse result refers to d1 by its id and must survive the change to the documents
  // table.
  EXPECT_THAT(Strings(**db, "SELECT doc_id FROM parse_cache"), ElementsAre("d1"));
  {
    auto c = (*db)->Acquire();
    // The same insert that was refused above now succeeds, so one project can hold two files with
    // equal content.
    ASSERT_TRUE(c.Exec("INSERT INTO documents (id, project_id, file_path, file_name, file_hash, format, created_at, "
                       "updated_at) VALUES ('d3', 'p1', '/bids/乙.docx', '乙.docx', 'h1', 'docx', 3000, 3000)"));
  }
  EXPECT_THAT(Strings(**db, "SELECT id FROM documents WHERE project_id = 'p1' AND file_hash = 'h1' ORDER BY id"),
              ElementsAre("d1", "d3"));
  // The table's own index and the lookups' indexes stand; nothing of the rebuild is left.
  EXPECT_THAT(Strings(**db, "SELECT name FROM sqlite_master WHERE tbl_name = 'documents' AND type = 'index' AND "
                            "name LIKE 'idx_%' ORDER BY name"),
              ElementsAre("idx_documents_project_hash", "idx_documents_project_id", "idx_documents_project_path"));
  EXPECT_TRUE(Strings(**db, "SELECT name FROM sqlite_master WHERE name = 'documents_by_path'").empty());
}

// The first statement of the bad file succeeds and the second fails, so the rollback has real work
// to undo. "010_bad.sql" sorts before "010_documents_by_path.sql", which means nine migrations are
// committed by then and the built-in tenth is never reached.
TEST_F(MigrateTest, FailingMigrationIsRolledBackAndUnrecorded) {
  auto bad = With({{"010_bad.sql", "CREATE TABLE half_done (x INTEGER);\nINSERT INTO no_such_table VALUES (1);"}});
  auto db = Open(DbPath(), bad);
  ASSERT_FALSE(db);
  // Checks the whole chain of prefixes: Open names the step, Migrate names the file, and SQLite's
  // own message comes last.
  EXPECT_THAT(db.error().Text(),
              StartsWith("migrate database: apply migration 010_bad.sql: no such table: no_such_table"));

  auto again = Open(DbPath());
  ASSERT_TRUE(again) << again.error().Text();
  // The nine rows from the failed attempt plus the tenth built-in file make ten; a record of the
  // bad file would make eleven.
  EXPECT_EQ(Strings(**again, "SELECT name FROM applied_migrations").size(), 10u);
  EXPECT_TRUE(Strings(**again, "SELECT name FROM sqlite_master WHERE name='half_done'").empty());
}

TEST_F(MigrateTest, ChoosesFilesByFolderSuffixAndName) {
  // The "migrations" folder wins over the top level; folders and other endings
  // are ignored; a name beginning 010 runs after 009 (and, by its name, after
  // the built-in 010 file).
  auto set = With({{"migrations/010_extra.sql", "CREATE TABLE extra (x INTEGER);"},
                   {"migrations/notes.txt", "CREATE TABLE txt_ran (x INTEGER);"},
                   {"migrations/old.sql/inner.sql", "CREATE TABLE dir_ran (x INTEGER);"},
                   {"999_top_level.sql", "CREATE TABLE top_ran (x INTEGER);"}},
                  "migrations");
  // The set also holds a folder whose name ends in ".sql", which has to be rejected by its type
  // because the suffix test alone would accept it.
  std::vector<std::string> applied;
  SetBeforeMigrationCommitHookForTests([&](const std::string& name) { applied.push_back(name); });
  auto db = Open(DbPath(), set);
  ASSERT_TRUE(db) << db.error().Text();
  // Ten built-in files and the one added under "migrations" make eleven.
  ASSERT_EQ(applied.size(), 11u);
  // After the shared "010_", "e" sorts behind "d", so the extra file follows
  // "010_documents_by_path.sql".
  EXPECT_EQ(applied.back(), "010_extra.sql");
  // The pattern matches txt_ran, dir_ran and top_ran, the tables that the three ignored files
  // would have created, but not the table extra.
  EXPECT_THAT(Strings(**db, "SELECT name FROM sqlite_master WHERE type='table' AND name LIKE '%ran'"),
              ::testing::IsEmpty());
}

// Replaces the built-in second migration by an older form that creates the table without four
// columns and puts a row in it. The ledger still records that file's name, so only the back-fill
// can supply what is missing.
TEST_F(MigrateTest, BackfillAddsColumnsToOldReferenceTablesAndKeepsRows) {
  // An older build created the reference paragraphs without their position columns.
  auto old = With({{"002_reference_library.sql",
                    "CREATE TABLE reference_documents (id TEXT PRIMARY KEY, file_hash TEXT NOT NULL);"
                    "CREATE TABLE reference_paragraphs (id TEXT PRIMARY KEY, doc_id TEXT NOT NULL, "
                    "ordinal INTEGER NOT NULL DEFAULT 0, text TEXT NOT NULL, text_preview TEXT NOT NULL "
                    "DEFAULT '', page INTEGER NOT NULL DEFAULT 0);"
                    "INSERT INTO reference_paragraphs (id, doc_id, text) VALUES ('p1', 'd1', 'kept');"}});
  auto db = Open(DbPath(), old);
  ASSERT_TRUE(db) << db.error().Text();
  // The added columns stand at the end, unlike in a new database, where they follow ordinal.
  // Queries on this table must therefore name their columns and not count on positions.
  EXPECT_THAT(Columns(**db, "reference_paragraphs"),
              ElementsAre("id", "doc_id", "ordinal", "text", "text_preview", "page", "para_index", "section_id",
                          "block_id", "is_heading"));
  // The row written before the back-fill keeps its text and reads the new columns as their
  // default, 0.
  EXPECT_THAT(Strings(**db, "SELECT text || '/' || para_index || '/' || is_heading FROM reference_paragraphs"),
              ElementsAre("kept/0/0"));
}

TEST_F(MigrateTest, OpenReportsEachStep) {
  // A file where the data folder should be.
  ASSERT_TRUE(fileio::WriteFileAtomic(tmp_.Path() / "blocker", "x"));
  // The parent folder of this path is a regular file, so creating it fails before SQLite is
  // involved.
  auto db = Open(tmp_.Path() / "blocker" / "tendra.db");
  ASSERT_FALSE(db);
  EXPECT_THAT(db.error().Text(), StartsWith("create data dir: "));

  // The folder exists this time, so Open gets past the first step. A block of 4096 letters lacks
  // the header of a SQLite file, and the test checks only SQLite's message, not which step reports
  // it.
  ASSERT_TRUE(fileio::WriteFileAtomic(tmp_.Path() / "garbage.db", std::string(4096, 'g')));
  db = Open(tmp_.Path() / "garbage.db");
  ASSERT_FALSE(db);
  EXPECT_THAT(db.error().Text(), HasSubstr("file is not a database"));
}

// SIGKILL gives the child no chance to run destructors or a rollback, so what is left on disk is
// what SQLite itself has to recover at the next open.
TEST_F(MigrateTest, ChildKilledDuringMigrateLeavesADatabaseTheNextOpenCompletes) {
  const fs::path path = DbPath();
  // The fork happens before any database is open in this process; an SQLite connection must not be
  // carried across a fork.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child's hook is set in its own copy of memory, so the parent's later Open runs without it.
  // If the child survives, _exit ends it without destructors, which would otherwise remove the
  // temporary folder the parent still needs.
  if (pid == 0) {
    // Killed in the middle of the fifth migration, before its commit.
    SetBeforeMigrationCommitHookForTests([](const std::string& name) {
      // At this point the fifth file's SQL and ledger row have run but are not committed, while
      // the first four migrations are.
      if (name == "005_segments_algo_version.sql") ::kill(::getpid(), SIGKILL);
    });
    (void)Open(path);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child that reached _exit would count as a normal exit, so this makes sure the kill really
  // struck.
  ASSERT_TRUE(WIFSIGNALED(status));

  auto db = Open(path);
  ASSERT_TRUE(db) << db.error().Text();
  // Four rows committed by the child and six from this Open. Had the fifth been recorded without
  // its column, or the column been kept without the record, the count here or the column count
  // below would be off, or Open would fail.
  EXPECT_EQ(Strings(**db, "SELECT name FROM applied_migrations").size(), 10u);
  EXPECT_EQ(Columns(**db, "compare_pairs").size(), 15u);
  EXPECT_EQ(Columns(**db, "similar_segments").size(), 28u);
}

TEST_F(MigrateTest, CheckpointRunsOnTheSharedConnectionAndWithoutOne) {
  // Without a database the call succeeds and does nothing.
  EXPECT_TRUE(SQLiteWALCheckpointer(nullptr).CheckpointFull());
  auto db = Open(DbPath());
  ASSERT_TRUE(db) << db.error().Text();
  // The checkpointer shares ownership of the open database and uses its connection, not a second
  // one.
  EXPECT_TRUE(SQLiteWALCheckpointer(*db).CheckpointFull());
}

TEST(MigrationFSTest, EmbeddedSetHoldsTheTenFilesAtTheTopLevel) {
  EXPECT_EQ(EmbeddedNames().size(), 10u);
  auto entries = EmbeddedMigrations().List("migrations");
  // This failure is what makes Migrate fall back to the top level for the built-in set.
  EXPECT_FALSE(entries);
  auto top = EmbeddedMigrations().List("");
  ASSERT_TRUE(top);
  EXPECT_EQ(top->size(), 10u);
  EXPECT_THAT(*EmbeddedMigrations().Read("001_init.sql"), HasSubstr("CREATE TABLE IF NOT EXISTS projects"));
}

}  // namespace
}  // namespace tendra::storage

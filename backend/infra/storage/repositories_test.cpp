/*
 * Exercises the repositories, the database class and the project manager against real SQLite
 * databases, mostly a file that the StoreTest fixture opens in a temporary folder for each test.
 * Small builders make rows with fixed times and hashes, the tests pass them through the
 * repositories, and Exec and Scalar go around the repositories to plant unusual rows or inspect
 * stored values. A connection lease lasts as long as the variable that holds it, so the
 * concurrency tests use inner scopes to decide when other threads may proceed. Expected orders and
 * error texts are part of what is checked.
 */
#include "backend/infra/storage/repositories.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/base/fileio.h"
#include "backend/base/timefmt.h"
#include "backend/infra/storage/migrate.h"

namespace tendra::storage {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using namespace std::chrono_literals;

// A default token has no stop source behind it, so calls that receive it are not cancelled.
const CancelToken kCtx;

// Reduces results of different value types to a Status, so that calls returning a project and
// calls returning nothing fit in one table of cases.
template <typename T>
Status Drop(const Result<T>& r) {
  if (!r) return Fail(r.error());
  return Ok();
}

timefmt::TimePoint Ms(int64_t ms) { return timefmt::FromUnixMillis(ms); }

// Gives each test its own database file, so rows and unique keys from one test cannot affect
// another.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = Open(tmp_.Path() / "tendra.db");
    // A fatal failure in SetUp makes the framework skip the test body, so tests can use db_
    // without checking it.
    ASSERT_TRUE(db) << db.error().Text();
    db_ = *db;
  }

  // Runs constant test SQL (fixture rows the repositories cannot write).
  void Exec(const std::string& sql) {
    auto c = db_->Acquire();
    // Ends just this helper when it fails; the calling test is marked as failed but runs on.
    ASSERT_TRUE(c.Exec(sql)) << sql;
  }
  std::string Scalar(const std::string& sql) {
    auto c = db_->Acquire();
    auto st = c.Prepare(sql);
    if (!st || !st->Step().value_or(false)) return "<none>";
    return st->Text(0);
  }

  // Declared before db_ and therefore destroyed after it: the fixture lets go of the database
  // before the folder.
  fileio::TempDir tmp_;
  std::shared_ptr<Database> db_;
};

// ---- documents -----------------------------------------------------------------

document::Document Doc(std::string id, std::string project, std::string hash, int64_t createdMs) {
  document::Document d;
  d.ID = std::move(id);
  d.ProjectID = std::move(project);
  // Path and name come from the id, so "old" gives /bids/old.docx. They read d.ID because the id
  // parameter has already been moved from.
  d.FilePath = "/bids/" + d.ID + ".docx";
  d.FileName = d.ID + ".docx";
  d.FileHash = std::move(hash);
  d.Format = "docx";
  d.FileSize = 5'000'000'000;  // beyond 32 bits
  d.Status = std::string(document::kStatusPending);
  d.CreatedAt = Ms(createdMs);
  d.UpdatedAt = Ms(createdMs);
  return d;
}

// Save inserts or updates by id. The second call offers project p2 and creation time 5000, but p1
// and 1000 must survive while the other fields take their new values.
TEST_F(StoreTest, DocumentSaveUpdatesAnExistingRowButKeepsItsProjectAndCreationTime) {
  SQLiteDocumentRepo repo(db_);
  ASSERT_TRUE(repo.Save(kCtx, Doc("d1", "p1", "h1", 1000)));
  document::Document changed = Doc("d1", "p2", "h9", 5000);
  changed.FilePath = "/elsewhere/x.pdf";
  changed.FileName = "x.pdf";
  changed.Format = "pdf";
  changed.FileSize = 7;
  changed.PageCount = 12;
  changed.Status = std::string(document::kStatusFailed);
  changed.ErrorMsg = "boom";
  ASSERT_TRUE(repo.Save(kCtx, changed));

  auto got = repo.GetByID(kCtx, "d1");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->ProjectID, "p1");
  EXPECT_EQ(got->CreatedAt, Ms(1000));
  EXPECT_EQ(got->UpdatedAt, Ms(5000));
  EXPECT_EQ(got->FilePath, "/elsewhere/x.pdf");
  EXPECT_EQ(got->FileName, "x.pdf");
  EXPECT_EQ(got->FileHash, "h9");
  EXPECT_EQ(got->Format, "pdf");
  EXPECT_EQ(got->FileSize, 7);
  EXPECT_EQ(got->PageCount, 12);
  EXPECT_EQ(got->Status, "failed");
  EXPECT_EQ(got->ErrorMsg, "boom");
}

TEST_F(StoreTest, DocumentLookupsAndTheirMisses) {
  SQLiteDocumentRepo repo(db_);
  ASSERT_TRUE(repo.Save(kCtx, Doc("old", "p1", "h1", 1000)));
  ASSERT_TRUE(repo.Save(kCtx, Doc("new", "p1", "h2", 2000)));
  ASSERT_TRUE(repo.Save(kCtx, Doc("other", "p2", "h1", 3000)));

  // Another bidder's byte copy is a document of its own.
  ASSERT_TRUE(repo.Save(kCtx, Doc("copy", "p1", "h1", 500)));

  // Newest first by creation time: 2000, 1000, 500. The document "other" belongs to p2 and stays
  // out.
  auto list = repo.ListByProject(kCtx, "p1");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].ID, "new");
  EXPECT_EQ((*list)[1].ID, "old");
  EXPECT_EQ((*list)[2].ID, "copy");
  EXPECT_EQ((*list)[1].FileSize, 5'000'000'000);

  auto found = repo.FindByHash(kCtx, "p2", "h1");
  ASSERT_TRUE(found && found->has_value());
  EXPECT_EQ((*found)->ID, "other");
  // Both "old" (1000) and "copy" (500) carry h1 in p1, so the newer one must be returned.
  auto newestOfHash = repo.FindByHash(kCtx, "p1", "h1");
  ASSERT_TRUE(newestOfHash && newestOfHash->has_value());
  EXPECT_EQ((*newestOfHash)->ID, "old");
  // The hash h2 exists, but in p1. A lookup that finds nothing succeeds with an empty optional.
  auto missing = repo.FindByHash(kCtx, "p2", "h2");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());

  // By path: exactly that path in exactly that project, the newest row first.
  document::Document again = Doc("old-again", "p1", "h9", 6000);
  // Gives this row the path of "old", so two rows of p1 share it. Created at 6000 rather than
  // 1000, this one must win.
  again.FilePath = "/bids/old.docx";
  ASSERT_TRUE(repo.Save(kCtx, again));
  struct PathCase {
    const char* project;
    const char* path;
    const char* want;  // "" for none
  } pathCases[] = {
      {"p1", "/bids/old.docx", "old-again"},
      {"p1", "/bids/copy.docx", "copy"},
      {"p2", "/bids/old.docx", ""},
      {"p1", "/bids/OLD.docx", ""},
      {"p1", "/bids/old.docx ", ""},
  };
  // The last two cases differ from a stored path by letter case or a trailing space and must find
  // nothing, so paths are compared exactly.
  for (const auto& c : pathCases) {
    auto byPath = repo.FindByPath(kCtx, c.project, c.path);
    ASSERT_TRUE(byPath) << c.path;
    EXPECT_EQ(byPath->has_value() ? (*byPath)->ID : "", c.want) << c.project << " " << c.path;
  }

  const std::string notFound(document::kErrDocumentNotFound);
  // Reading, deleting and updating an unknown document all report the same error. ReferenceRepo,
  // by contrast, accepts updates and deletes of unknown ids.
  EXPECT_EQ(repo.GetByID(kCtx, "nope").error().Text(), notFound);
  EXPECT_EQ(repo.Delete(kCtx, "nope").error().Text(), notFound);
  EXPECT_EQ(repo.UpdateStatus(kCtx, "nope", "parsed", "").error().Text(), notFound);
  ASSERT_TRUE(repo.Delete(kCtx, "old"));
  EXPECT_EQ(repo.GetByID(kCtx, "old").error().Text(), notFound);
}

// The caller passes no time to UpdateStatus, so the stored stamp must come from the clock and the
// creation time must stay as it was.
TEST_F(StoreTest, UpdateStatusStampsTheTimeOfTheCall) {
  SQLiteDocumentRepo repo(db_);
  ASSERT_TRUE(repo.Save(kCtx, Doc("d1", "p1", "h1", 1000)));
  // Taken in whole milliseconds, like the value it is compared with below; a finer start time
  // could appear later than a stamp rounded down within the same millisecond.
  const auto before = timefmt::UnixMillis(timefmt::Now());
  ASSERT_TRUE(repo.UpdateStatus(kCtx, "d1", "failed", "bad file"));
  auto got = repo.GetByID(kCtx, "d1");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Status, "failed");
  EXPECT_EQ(got->ErrorMsg, "bad file");
  EXPECT_GE(timefmt::UnixMillis(got->UpdatedAt), before);
  EXPECT_EQ(got->CreatedAt, Ms(1000));
}

// Metadata of d1 outlives the deletion of d1 itself, while deleting the project removes its
// remaining document d2 together with the metadata of d2.
TEST_F(StoreTest, DeletingADocumentLeavesDependentRowsButAProjectTakesItsDocuments) {
  SQLiteDocumentRepo docs(db_);
  SQLiteProjectRepo projects(db_);
  SQLiteMetadataRepo meta(db_);
  ASSERT_TRUE(projects.Create(kCtx, project::Project{"p1", "tender", {}, Ms(1), Ms(1)}));
  ASSERT_TRUE(docs.Save(kCtx, Doc("d1", "p1", "h1", 1000)));
  ASSERT_TRUE(docs.Save(kCtx, Doc("d2", "p1", "h2", 1000)));
  ASSERT_TRUE(meta.SaveBatch(kCtx, {{"m1", "d1", "author", "A", "docx"}, {"m2", "d2", "author", "B", "docx"}}));
  ASSERT_TRUE(docs.Delete(kCtx, "d1"));
  EXPECT_EQ(meta.ListByDocID(kCtx, "d1")->size(), 1u);
  ASSERT_TRUE(projects.Delete(kCtx, "p1"));
  EXPECT_FALSE(docs.GetByID(kCtx, "d2"));
  EXPECT_EQ(meta.ListByDocID(kCtx, "d2")->size(), 0u);
}

TEST_F(StoreTest, CancelledTokenStopsBeforeTheDatabase) {
  SQLiteDocumentRepo repo(db_);
  std::stop_source stop;
  // The stop is requested before the call, so Save must return a cancellation error and leave the
  // table empty.
  stop.request_stop();
  auto st = repo.Save(stop.get_token(), Doc("d1", "p1", "h1", 1000));
  ASSERT_FALSE(st);
  EXPECT_TRUE(IsCancellation(st.error()));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM documents"), "0");
}

TEST_F(StoreTest, TransactionHoldsTheConnectionUntilItEnds) {
  SQLiteDocumentRepo repo(db_);
  // The optional tells a reader that has not run from one that ran and failed; the assertion after
  // the join needs both levels to hold.
  std::optional<Result<std::vector<document::Document>>> seen;
  // Declared outside the inner scope on purpose. A jthread joins when destroyed, and joining while
  // the lease is still held would wait for a reader that is itself waiting for the lease.
  std::jthread reader;
  {
    auto c = db_->Acquire();
    Tx tx(c);
    ASSERT_TRUE(tx.Begin());
    ASSERT_TRUE(c.Exec("INSERT INTO documents (id, project_id, file_path, file_name, file_hash, format, "
                       "created_at, updated_at) VALUES ('d1', 'p1', '/x', 'x', 'h', 'pdf', 1, 1)"));
    // The reader cannot run a statement inside this transaction: it waits for it.
    reader = std::jthread([&] { seen = repo.ListByProject(kCtx, "p1"); });
    // Gives the reader time to reach its wait. A reader that starts late sees the committed row as
    // well, so the test does not depend on the exact timing.
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(tx.Commit());
  }
  // Joined before seen is read, because the other thread writes it.
  reader.join();
  ASSERT_TRUE(seen && *seen);
  // The reader asked during the transaction but got its answer after the commit, so it finds the
  // row.
  EXPECT_EQ((*seen)->size(), 1u);
}

// Reads that take a read-only lease run beside the writing connection: they
// see what was committed, and wait out a write that holds the whole file.
TEST_F(StoreTest, ReadLeasesSeeWhatWasCommittedAndWaitOutAnExclusiveWrite) {
  // The percent sign is a placeholder that the lambda "with" replaces by a document id.
  const std::string insert =
      "INSERT INTO documents (id, project_id, file_path, file_name, file_hash, format, created_at, updated_at) "
      "VALUES ('%', 'p1', '/x', 'x', 'h', 'pdf', 1, 1)";
  // Returns the error text in place of the number, so a failure on another thread reaches the
  // comparison, and the closed database can be recognised at the end.
  auto count = [&]() -> std::string {
    auto c = db_->AcquireRead();
    auto st = c.Prepare("SELECT COUNT(*) FROM documents");
    if (!st) return st.error().Text();
    auto row = st->Step();
    if (!row) return row.error().Text();
    return st->Text(0);
  };
  auto with = [&](const char* id) { return std::string(insert).replace(insert.find('%'), 1, id); };
  {
    auto c = db_->Acquire();
    Tx tx(c);
    ASSERT_TRUE(tx.Begin());
    ASSERT_TRUE(c.Exec(with("d1")));
    // An open transaction of the writer does not stop a read; it is not seen.
    std::string during;
    // The temporary thread is joined at the end of this statement, so "during" is complete on the
    // next line. The read takes its own lease while this thread keeps the writing one.
    std::jthread([&] { during = count(); }).join();
    EXPECT_EQ(during, "0");
    ASSERT_TRUE(tx.Commit());
  }
  EXPECT_EQ(count(), "1");

  std::string after;
  std::jthread reader;
  {
    auto c = db_->Acquire();
    // Unlike the plain transaction above, an exclusive one keeps the readers out until it ends, so
    // the count must be 2 and not the earlier 1.
    ASSERT_TRUE(c.Exec("BEGIN EXCLUSIVE"));
    ASSERT_TRUE(c.Exec(with("d2")));
    reader = std::jthread([&] { after = count(); });
    std::this_thread::sleep_for(50ms);
    // The transaction was begun with plain SQL and has no Tx to end it, so it is committed on the
    // connection itself.
    ASSERT_TRUE(c.Commit());
  }
  reader.join();
  EXPECT_EQ(after, "2");

  // More readers than read-only connections: each waits its turn.
  std::vector<std::string> seen(12);
  {
    // Leaving this scope joins all twelve threads before the results are read. Each thread writes
    // its own element, so no lock is needed.
    std::vector<std::jthread> many;
    for (size_t k = 0; k < seen.size(); ++k) many.emplace_back([&, k] { seen[k] = count(); });
  }
  EXPECT_THAT(seen, ::testing::Each("2"));

  ASSERT_TRUE(db_->Close());
  // A lease can still be requested after Close; the error appears when count prepares its
  // statement and names the closed state.
  EXPECT_THAT(count(), HasSubstr("closed"));
}

// SQLite gives each new connection to ":memory:" an empty database of its own, so a read lease
// must share the single connection or the table would not exist.
TEST(DatabaseTest, AnUnnamedDatabaseReadsThroughItsOneConnection) {
  auto db = Database::OpenFile(":memory:");
  ASSERT_TRUE(db);
  // The lease is a temporary that ends with this statement, which frees the one connection for the
  // read lease that follows.
  ASSERT_TRUE((*db)->Acquire().Exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('kept')"));
  auto c = (*db)->AcquireRead();
  auto st = c.Prepare("SELECT v FROM t");
  ASSERT_TRUE(st) << st.error().Text();
  ASSERT_TRUE(st->Step().value_or(false));
  EXPECT_EQ(st->Text(0), "kept");
}

// ---- fingerprints ----------------------------------------------------------------

TEST_F(StoreTest, FingerprintRoundTripKeepsEveryBit) {
  SQLiteFingerprintRepo repo(db_);
  fingerprint::Fingerprint fp;
  fp.DocID = "d1";
  // SQLite integers are signed 64-bit, so this value passes through a negative number and must
  // come back with the same bits.
  fp.SimHash = 0x8000'0000'0000'0001ULL;  // top bit set
  // Unsigned multiplication wraps, which spreads values over the full 64-bit range. At 8 bytes
  // each, 128 values fill the 1024-byte blob checked below.
  for (uint64_t i = 0; i < 128; ++i) fp.MinHash.push_back(i * 0x0123'4567'89ab'cdefULL);
  fp.ShingleCount = 77;
  fp.Version = 2;
  fp.WinnowHashes = fingerprint::HashSet{1, 2, 3};
  const auto before = timefmt::Now();
  ASSERT_TRUE(repo.Save(kCtx, fp));  // zero UpdatedAt: stored as now
  EXPECT_EQ(Scalar("SELECT length(minhash_blob) FROM fingerprints"), "1024");

  auto got = repo.GetByDocID(kCtx, "d1");
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->SimHash, fp.SimHash);
  EXPECT_EQ((*got)->MinHash, fp.MinHash);
  EXPECT_EQ((*got)->ShingleCount, 77);
  EXPECT_EQ((*got)->Version, 2);
  // The winnow hashes were set before saving but are not kept by the store, so a loaded
  // fingerprint has none.
  EXPECT_TRUE((*got)->WinnowHashes.empty());
  // Both sides are reduced to milliseconds, so clock digits finer than that cannot fail the
  // comparison.
  EXPECT_GE(timefmt::UnixMillis((*got)->UpdatedAt), timefmt::UnixMillis(before));

  // A second save for the same document replaces the row: one value instead of 128, and the given
  // time instead of the current one.
  fp.MinHash = {42};
  fp.UpdatedAt = Ms(9000);
  ASSERT_TRUE(repo.Save(kCtx, fp));
  got = repo.GetByDocID(kCtx, "d1");
  ASSERT_TRUE(got && *got);
  EXPECT_THAT((*got)->MinHash, ElementsAre(42u));
  EXPECT_EQ((*got)->UpdatedAt, Ms(9000));
}

TEST_F(StoreTest, FingerprintListsAndDamagedBlobs) {
  SQLiteFingerprintRepo repo(db_);
  fingerprint::Fingerprint fp;
  fp.DocID = "d1";
  fp.MinHash = {1, 2};
  ASSERT_TRUE(repo.Save(kCtx, fp));
  auto map = repo.ListByDocIDs(kCtx, {"d1", "d2"});
  ASSERT_TRUE(map);
  // A document without a fingerprint gets no entry in the map, rather than an entry holding null.
  EXPECT_EQ(map->size(), 1u);
  EXPECT_EQ(map->count("d1"), 1u);
  auto none = repo.GetByDocID(kCtx, "d2");
  ASSERT_TRUE(none);
  // A single lookup reports the same absence as a successful result holding a null pointer, so
  // callers must test both levels.
  EXPECT_EQ(*none, nullptr);

  // Eleven bytes: one whole value and a remainder that is ignored; an empty blob has no values.
  Exec("INSERT INTO fingerprints (doc_id, simhash, minhash_blob, updated_at) VALUES "
       "('odd', 0, X'0100000000000000FFFFFF', 0), ('empty', 0, X'', 0)");
  auto odd = repo.GetByDocID(kCtx, "odd");
  ASSERT_TRUE(odd && *odd) << (odd ? "" : odd.error().Text());
  // The first byte is the lowest one: 01 followed by seven zero bytes reads as 1.
  EXPECT_THAT((*odd)->MinHash, ElementsAre(1u));
  auto empty = repo.GetByDocID(kCtx, "empty");
  ASSERT_TRUE(empty && *empty);
  EXPECT_TRUE((*empty)->MinHash.empty());

  ASSERT_TRUE(repo.DeleteByDocID(kCtx, "d1"));
  // Deleting again removes nothing and still succeeds.
  ASSERT_TRUE(repo.DeleteByDocID(kCtx, "d1"));
  EXPECT_EQ(*repo.GetByDocID(kCtx, "d1"), nullptr);
}

// ---- metadata --------------------------------------------------------------------

TEST_F(StoreTest, MetadataSaveBatchReplacesTheDocumentsRecords) {
  SQLiteMetadataRepo repo(db_);
  ASSERT_TRUE(repo.SaveBatch(kCtx, {{"m1", "d1", "author", "A", "docx"}, {"m2", "d1", "title", "T", "docx"}}));
  ASSERT_TRUE(repo.SaveBatch(kCtx, {{"o1", "d2", "author", "B", "pdf"}}));
  // The batch's records say which document to replace, so an empty batch names none and removes
  // nothing; both records of d1 remain.
  ASSERT_TRUE(repo.SaveBatch(kCtx, {}));
  EXPECT_EQ(repo.ListByDocID(kCtx, "d1")->size(), 2u);

  // One new record for d1 displaces m1 and m2 together, whatever their keys, while d2 keeps its
  // own.
  ASSERT_TRUE(repo.SaveBatch(kCtx, {{"m3", "d1", "company", "C", "docx"}}));
  auto list = repo.ListByDocID(kCtx, "d1");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].ID, "m3");
  EXPECT_EQ((*list)[0].GetKey(), "company");
  EXPECT_EQ((*list)[0].GetValue(), "C");
  EXPECT_EQ((*list)[0].Source, "docx");
  EXPECT_EQ(repo.ListByDocID(kCtx, "d2")->size(), 1u);

  ASSERT_TRUE(repo.DeleteByDocID(kCtx, "d1"));
  EXPECT_THAT(*repo.ListByDocID(kCtx, "d1"), IsEmpty());
}

// Removing the earlier records and inserting the new ones form one transaction, so the failure on
// the second insert brings m1 back.
TEST_F(StoreTest, MetadataSaveBatchFailureKeepsTheEarlierRecords) {
  SQLiteMetadataRepo repo(db_);
  ASSERT_TRUE(repo.SaveBatch(kCtx, {{"m1", "d1", "author", "A", "docx"}}));
  // The second record repeats the first one's id: the batch fails halfway.
  auto st = repo.SaveBatch(kCtx, {{"n1", "d1", "author", "B", "docx"}, {"n1", "d1", "title", "T", "docx"}});
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Text(), HasSubstr("UNIQUE constraint failed"));
  auto list = repo.ListByDocID(kCtx, "d1");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].ID, "m1");
  EXPECT_EQ((*list)[0].Value, "A");
}

// ---- projects and the manager ------------------------------------------------------

TEST_F(StoreTest, ManagerCreatesTrimmedProjectsWithEmptySettings) {
  SQLiteProjectRepo repo(db_);
  project::Manager m(&repo);
  auto p = m.Create(kCtx, "  东区标段  ");
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_EQ(p->Name, "东区标段");
  EXPECT_EQ(p->ID.size(), 36u);
  EXPECT_EQ(p->CreatedAt, p->UpdatedAt);
  // Unset lists are written as null, and reading them back must give settings equal to the default
  // ones.
  EXPECT_EQ(Scalar("SELECT settings_json FROM projects"), R"({"whitelistTexts":null,"focusKeywords":null})");

  auto got = m.Get(kCtx, p->ID);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Name, "东区标段");
  EXPECT_EQ(got->Settings, project::ProjectSettings{});
  // The project returned by Create still holds the clock value it was made with, so the two times
  // are compared at millisecond precision.
  EXPECT_EQ(timefmt::UnixMillis(got->CreatedAt), timefmt::UnixMillis(p->CreatedAt));
}

TEST_F(StoreTest, ManagerRefusesAndReportsAsTheProjectServiceExpects) {
  SQLiteProjectRepo repo(db_);
  project::Manager m(&repo);
  const std::string emptyName(project::kErrEmptyName), emptyId(project::kErrEmptyID),
      notFound(project::kErrProjectNotFound);
  struct Case {
    const char* what;
    std::function<Status()> call;
    std::string want;
  };
  // In "rename blank" both the id and the name are blank and the name error is expected, so the
  // name is checked before the id. Just the deletion of an unknown project carries a prefix in
  // front of the error text.
  const std::vector<Case> cases = {
      {"create blank", [&] { return Drop(m.Create(kCtx, " \t ")); }, emptyName},
      {"get blank", [&] { return Drop(m.Get(kCtx, "  ")); }, emptyId},
      {"get missing", [&] { return Drop(m.Get(kCtx, "nope")); }, notFound},
      {"rename blank", [&] { return Drop(m.Update(kCtx, "  ", "")); }, emptyName},
      {"rename missing", [&] { return Drop(m.Update(kCtx, "nope", "x")); }, notFound},
      {"settings missing", [&] { return Drop(m.UpdateSettings(kCtx, "nope", {})); }, notFound},
      {"delete blank", [&] { return m.Delete(kCtx, " "); }, emptyId},
      {"delete missing", [&] { return m.Delete(kCtx, "nope"); }, "delete project: " + notFound},
  };
  for (const auto& c : cases) {
    auto st = c.call();
    // Stops at the first call that wrongly succeeds, since there would be no error to read; a
    // wrong text is recorded and the loop goes on.
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error().Text(), c.want) << c.what;
  }
}

TEST_F(StoreTest, ManagerRenamesReconfiguresListsAndDeletes) {
  SQLiteProjectRepo repo(db_);
  SQLiteDocumentRepo docs(db_);
  project::Manager m(&repo);
  auto a = m.Create(kCtx, "A");
  auto b = m.Create(kCtx, "B");
  ASSERT_TRUE(a && b);
  Exec("UPDATE projects SET updated_at = 1");  // both older than any change below

  project::ProjectSettings s;
  s.WhitelistTexts = {"投标人须知"};
  s.FocusKeywords = {"报价"};
  // Index 0 is a real position here, so it must appear in the stored JSON and not be left out as a
  // default.
  s.ExclusionRefs.push_back({.Source = "project", .DocID = "d1", .ParaIndex = 3, .SentenceIndex = 0});
  s.TenderDocID = "d9";
  s.MinHashThreshold = 0.5;
  s.SimHashMaxDistance = 12;
  s.ScreeningMode = true;
  auto configured = m.UpdateSettings(kCtx, a->ID, s);
  ASSERT_TRUE(configured) << configured.error().Text();
  // Looks at the stored text itself, because a round trip alone would not notice renamed JSON keys
  // that existing rows rely on.
  EXPECT_THAT(Scalar("SELECT settings_json FROM projects WHERE id = '" + a->ID + "'"),
              HasSubstr(R"("exclusionRefs":[{"source":"project","docId":"d1","paraIndex":3,"sentenceIndex":0}])"));
  // Renaming after the settings were saved shows that the two updates leave each other's part
  // alone: the checks below expect both the trimmed name and the settings.
  auto renamed = m.Update(kCtx, a->ID, " A2 ");
  ASSERT_TRUE(renamed);
  auto got = m.Get(kCtx, a->ID);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Name, "A2");
  EXPECT_EQ(got->Settings, s);

  auto list = m.List(kCtx);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].ID, a->ID);  // most recently updated first

  // Default settings replace the stored ones completely; nothing is merged with the earlier
  // values.
  ASSERT_TRUE(m.UpdateSettings(kCtx, a->ID, {}));
  EXPECT_EQ(m.Get(kCtx, a->ID)->Settings, project::ProjectSettings{});

  // Both documents belong to b, so the counts must be 2 and 0, which shows that counting is
  // limited to the project.
  ASSERT_TRUE(docs.Save(kCtx, Doc("d1", b->ID, "h1", 1)));
  ASSERT_TRUE(docs.Save(kCtx, Doc("d2", b->ID, "h2", 2)));
  EXPECT_EQ(*m.DocumentCount(kCtx, b->ID), 2);
  EXPECT_EQ(*m.DocumentCount(kCtx, a->ID), 0);
  ASSERT_TRUE(m.Delete(kCtx, b->ID));
  EXPECT_EQ(m.List(kCtx)->size(), 1u);
}

TEST_F(StoreTest, ProjectSettingsTextsOnRead) {
  SQLiteProjectRepo repo(db_);
  Exec("INSERT INTO projects (id, name, settings_json, created_at, updated_at) VALUES "
       "('empty', 'E', '', 1, 1)");
  auto empty = repo.GetByID(kCtx, "empty");
  ASSERT_TRUE(empty);
  // An empty settings text counts as default settings, not as broken JSON.
  EXPECT_EQ(empty->Settings, project::ProjectSettings{});

  Exec("INSERT INTO projects (id, name, settings_json, created_at, updated_at) VALUES "
       "('broken', 'B', '{not json', 2, 2)");
  auto broken = repo.GetByID(kCtx, "broken");
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().Text(), StartsWith("unmarshal settings: "));
  // One unreadable row fails the whole listing, although the row "empty" beside it can be read.
  auto list = repo.List(kCtx);
  ASSERT_FALSE(list);
  EXPECT_THAT(list.error().Text(), StartsWith("unmarshal settings: "));

  auto dup = repo.Create(kCtx, {"empty", "again", {}, Ms(3), Ms(3)});
  ASSERT_FALSE(dup);
  EXPECT_THAT(dup.error().Text(), HasSubstr("UNIQUE constraint failed: projects.id"));
}

// ---- reference library -----------------------------------------------------------

reference::Document RefDoc(std::string id, std::string name, std::string hash, std::string status,
                           int64_t createdMs) {
  reference::Document d;
  d.ID = std::move(id);
  d.Category = std::string(reference::kCategoryTemplate);
  // Uses name before the next line moves it away; swapping the two would leave the path without
  // its file name.
  d.FilePath = "/data/reference/" + name;
  d.FileName = std::move(name);
  d.FileHash = std::move(hash);
  d.Format = "docx";
  d.Status = std::move(status);
  d.CreatedAt = Ms(createdMs);
  d.UpdatedAt = Ms(createdMs);
  return d;
}

reference::Paragraph Para(std::string id, int ordinal, int paraIndex, std::string text) {
  reference::Paragraph p;
  p.ID = std::move(id);
  // ReplaceParagraphs takes the document from its own argument, so this value must not turn up in
  // a stored row.
  p.DocID = "ignored";
  p.Ordinal = ordinal;
  p.ParaIndex = paraIndex;
  p.Text = std::move(text);
  // Ordinal 0 makes the paragraph a heading, which lets tests check both values of the flag.
  p.IsHeading = ordinal == 0;
  p.Page = 4;
  return p;
}

TEST_F(StoreTest, ReferenceDocumentsInsertFindUpdateAndList) {
  ReferenceRepo repo(db_);
  ASSERT_TRUE(repo.InsertDocument(kCtx, RefDoc("r1", "b.docx", "h1", "indexing", 1000)));
  ASSERT_TRUE(repo.InsertDocument(kCtx, RefDoc("r2", "a.docx", "h2", "indexed", 2000)));
  // The id is new but h1 already belongs to r1. A hash is unique across the reference library,
  // whereas project documents may share one.
  auto dup = repo.InsertDocument(kCtx, RefDoc("r3", "c.docx", "h1", "indexing", 3000));
  ASSERT_FALSE(dup);
  EXPECT_THAT(dup.error().Text(), StartsWith("insert reference document: UNIQUE constraint failed"));

  auto list = repo.ListDocuments(kCtx);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].ID, "r2");

  // The name and hash are deliberately wrong: UpdateDocument must not write them, so the name is
  // still b.docx when read back.
  reference::Document done = RefDoc("r1", "ignored", "ignored", "indexed", 1000);
  done.ParagraphCount = 3;
  done.PageCount = 2;
  done.ErrorMsg = "";
  done.UpdatedAt = Ms(8000);
  ASSERT_TRUE(repo.UpdateDocument(kCtx, done));
  // Updating an unknown id changes nothing and reports success.
  ASSERT_TRUE(repo.UpdateDocument(kCtx, RefDoc("nope", "x", "x", "failed", 1)));
  auto got = repo.GetDocument(kCtx, "r1");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Status, "indexed");
  EXPECT_EQ(got->ParagraphCount, 3);
  EXPECT_EQ(got->PageCount, 2);
  EXPECT_EQ(got->FileName, "b.docx");
  EXPECT_EQ(got->UpdatedAt, Ms(8000));

  EXPECT_EQ(repo.GetDocument(kCtx, "nope").error().Text(), std::string(reference::kErrReferenceNotFound));
  auto byHash = repo.FindByHash(kCtx, "h2");
  ASSERT_TRUE(byHash && byHash->has_value());
  EXPECT_EQ((*byHash)->ID, "r2");
  EXPECT_FALSE(repo.FindByHash(kCtx, "h9")->has_value());
  // Deleting an unknown reference document succeeds as well.
  EXPECT_TRUE(repo.DeleteDocument(kCtx, "nope"));
}

TEST_F(StoreTest, ReferenceParagraphsReplaceInOneTransaction) {
  ReferenceRepo repo(db_);
  ASSERT_TRUE(repo.InsertDocument(kCtx, RefDoc("r1", "a.docx", "h1", "indexed", 1)));
  // Passed in a different order from the one expected back. As paragraph index and ordinal the
  // rows are p1 (5, 2), p2 (1, 0) and p3 (5, 1), which sorts to p2, p3, p1.
  ASSERT_TRUE(repo.ReplaceParagraphs(kCtx, "r1", {Para("p1", 2, 5, "c"), Para("p2", 0, 1, "a"),
                                                  Para("p3", 1, 5, "b")}));
  auto list = repo.ListParagraphsByDoc(kCtx, "r1");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].ID, "p2");
  EXPECT_EQ((*list)[1].ID, "p3");  // equal paragraph index: ordinal order
  EXPECT_EQ((*list)[2].ID, "p1");
  EXPECT_EQ((*list)[0].DocID, "r1");
  EXPECT_TRUE((*list)[0].IsHeading);
  EXPECT_FALSE((*list)[1].IsHeading);
  EXPECT_EQ((*list)[1].Page, 4);

  // The repeated id fails on the second insert, after the old rows were deleted and one new row
  // was written. The rollback must restore all three old paragraphs.
  auto failed = repo.ReplaceParagraphs(kCtx, "r1", {Para("n1", 0, 0, "x"), Para("n1", 1, 1, "y")});
  ASSERT_FALSE(failed);
  EXPECT_EQ(repo.ListParagraphsByDoc(kCtx, "r1")->size(), 3u);

  // An empty list is a valid replacement and clears the document.
  ASSERT_TRUE(repo.ReplaceParagraphs(kCtx, "r1", {}));
  EXPECT_THAT(*repo.ListParagraphsByDoc(kCtx, "r1"), IsEmpty());
}

TEST_F(StoreTest, ReferenceListAllParagraphsOnlyOfIndexedDocuments) {
  ReferenceRepo repo(db_);
  ASSERT_TRUE(repo.InsertDocument(kCtx, RefDoc("rb", "b.docx", "h1", "indexed", 1)));
  ASSERT_TRUE(repo.InsertDocument(kCtx, RefDoc("ra", "a.docx", "h2", "indexed", 2)));
  // The names 0.docx and 1.docx sort before the others, so their paragraphs would come first if
  // the status filter let them through.
  ASSERT_TRUE(repo.InsertDocument(kCtx, RefDoc("ri", "0.docx", "h3", "indexing", 3)));
  ASSERT_TRUE(repo.InsertDocument(kCtx, RefDoc("rf", "1.docx", "h4", "failed", 4)));
  ASSERT_TRUE(repo.ReplaceParagraphs(kCtx, "rb", {Para("b1", 0, 0, "b")}));
  ASSERT_TRUE(repo.ReplaceParagraphs(kCtx, "ra", {Para("a2", 1, 3, "a"), Para("a1", 0, 1, "a")}));
  ASSERT_TRUE(repo.ReplaceParagraphs(kCtx, "ri", {Para("i1", 0, 0, "i")}));
  ASSERT_TRUE(repo.ReplaceParagraphs(kCtx, "rf", {Para("f1", 0, 0, "f")}));

  auto all = repo.ListAllParagraphs(kCtx);
  ASSERT_TRUE(all);
  std::vector<std::string> ids;
  for (const auto& p : all->Paragraphs) ids.push_back(p.ID);
  // File name decides before paragraph index: a.docx leads although it was inserted second, and
  // within it index 1 comes before 3.
  EXPECT_THAT(ids, ElementsAre("a1", "a2", "b1"));
  EXPECT_EQ(all->FileNames, (std::map<std::string, std::string>{{"ra", "a.docx"}, {"rb", "b.docx"}}));
}

TEST_F(StoreTest, ReferenceParagraphTexts) {
  ReferenceRepo repo(db_);
  ASSERT_TRUE(repo.InsertDocument(kCtx, RefDoc("r1", "a.docx", "h1", "indexed", 1)));
  ASSERT_TRUE(repo.ReplaceParagraphs(kCtx, "r1", {Para("p1", 0, 0, "  第一条  "), Para("p2", 1, 1, " \t\n "),
                                                  Para("p3", 2, 2, "第三条")}));
  // p1 is asked for twice and returned once, p2 is blank after trimming, and the unknown id is
  // passed over without an error.
  auto texts = repo.GetParagraphTextsByIDs(kCtx, {"p1", "p2", "p3", "p1", "unknown"});
  ASSERT_TRUE(texts);
  // Compared without order because the query does not sort its rows.
  EXPECT_THAT(*texts, UnorderedElementsAre("第一条", "第三条"));
  EXPECT_THAT(*repo.GetParagraphTextsByIDs(kCtx, {"p2"}), IsEmpty());

  // More ids than one query binds.
  std::vector<std::string> many(1200, "x");
  for (size_t i = 0; i < many.size(); ++i) many[i] = "id" + std::to_string(i);
  // Makes 1201 ids, queried as 500, 500 and 201. The ids are sorted as text and "p3" follows every
  // "id..." value, so the one match lies in the last chunk.
  many.push_back("p3");
  EXPECT_THAT(*repo.GetParagraphTextsByIDs(kCtx, many), ElementsAre("第三条"));

  // An empty list asks nothing of the store, so it succeeds even when the store is gone.
  ASSERT_TRUE(db_->Close());
  auto none = repo.GetParagraphTextsByIDs(kCtx, {});
  ASSERT_TRUE(none);
  EXPECT_THAT(*none, IsEmpty());
  // With an id to look up, the closed database is reached and the call fails.
  EXPECT_FALSE(repo.GetParagraphTextsByIDs(kCtx, {"p1"}));
}

TEST_F(StoreTest, DeletedReferenceDocumentTakesItsParagraphsAlong) {
  ReferenceRepo repo(db_);
  ASSERT_TRUE(repo.InsertDocument(kCtx, RefDoc("r1", "a.docx", "h1", "indexed", 1)));
  ASSERT_TRUE(repo.InsertDocument(kCtx, RefDoc("r2", "b.docx", "h2", "indexed", 2)));
  ASSERT_TRUE(repo.ReplaceParagraphs(kCtx, "r1", {Para("p1", 0, 0, "gone")}));
  ASSERT_TRUE(repo.ReplaceParagraphs(kCtx, "r2", {Para("q1", 0, 0, "kept")}));
  ASSERT_TRUE(repo.DeleteDocument(kCtx, "r1"));
  // Counts the rows directly, because GetParagraphTextsByIDs joins the documents and would hide
  // paragraphs that were left behind.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM reference_paragraphs WHERE doc_id = 'r1'"), "0");
  EXPECT_THAT(*repo.GetParagraphTextsByIDs(kCtx, {"p1", "q1"}), ElementsAre("kept"));

  // Paragraphs an older build left behind without their document are not served either.
  Exec("INSERT INTO reference_paragraphs (id, doc_id, text) VALUES ('orphan', 'r0', 'stale')");
  // The row exists, but the join finds no document r0 and drops it.
  EXPECT_THAT(*repo.GetParagraphTextsByIDs(kCtx, {"orphan"}), IsEmpty());
}

// ---- data folder copy through the online backup ------------------------------------

TEST_F(StoreTest, DataFolderCopyTakesTheOpenDatabaseThroughTheBackup) {
  SQLiteProjectRepo repo(db_);
  ASSERT_TRUE(repo.Create(kCtx, {"p1", "kept", {}, Ms(1), Ms(1)}));
  ASSERT_TRUE(fileio::WriteFileAtomic(tmp_.Path() / "tendra.db-wal", "stale log"));
  ASSERT_TRUE(fileio::WriteFileAtomic(tmp_.Path() / "tendra.log", "tendra starting at"));

  SQLiteBackup backup(db_);
  // A sibling of the temporary folder, so the copy does not land inside its own source. The
  // fixture does not own this folder, hence the removal at the end of the test.
  const fs::path target = tmp_.Path().parent_path() / (tmp_.Path().filename().string() + "-copy");
  auto r = settings::CopyDataDirectory(tmp_.Path(), target, &backup);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->Files, 2);  // the database and the log; the journal stays behind
  EXPECT_FALSE(fs::exists(target / "tendra.db-wal"));
  EXPECT_TRUE(fs::exists(tmp_.Path() / "tendra.db-wal"));
  // The log text "tendra starting at" is 18 bytes long; the rest of the total is the size of the
  // copied database.
  EXPECT_EQ(r->Bytes, static_cast<int64_t>(fs::file_size(target / "tendra.db") + 18));

  // The source keeps working, and the copy opens with its rows.
  ASSERT_TRUE(repo.Create(kCtx, {"p2", "after", {}, Ms(2), Ms(2)}));
  auto copy = Open(target / "tendra.db");
  ASSERT_TRUE(copy) << copy.error().Text();
  auto list = SQLiteProjectRepo(*copy).List(kCtx);
  ASSERT_TRUE(list);
  // The copy holds p1 alone: p2 was created in the source after the copy was taken.
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Name, "kept");
  // Closed before its folder is removed, since Windows does not delete files that are still open.
  ASSERT_TRUE((*copy)->Close());
  fs::remove_all(target);
}

}  // namespace
}  // namespace tendra::storage

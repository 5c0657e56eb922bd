#include "backend/infra/storage/sqlite.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace tendra::storage {

std::string ErrorText(sqlite3* db, int rc) {
  if (db != nullptr && sqlite3_errcode(db) == rc) return sqlite3_errmsg(db);
  return sqlite3_errstr(rc);
}

namespace {
Error ClosedError() { return Error("sql: database is closed"); }
}  // namespace

Result<std::shared_ptr<Database>> Database::OpenFile(const fs::path& path) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = ErrorText(db, rc);
    sqlite3_close(db);
    return Fail(text);
  }
  sqlite3_extended_result_codes(db, 1);
  // Another process (a second instance) may hold the file for a moment.
  sqlite3_busy_timeout(db, 5000);
  return std::shared_ptr<Database>(new Database(db, path));
}

Database::~Database() { (void)Close(); }

Conn Database::Acquire() {
  std::unique_lock lock(mu_);
  return Conn(std::move(lock), db_, this);
}

namespace {
// Only a named file can be opened a second time as the same database.
bool sharesFile(const fs::path& path) {
  const std::string p = path.string();
  return !p.empty() && p != ":memory:" && !p.starts_with("file:");
}
}  // namespace

// The writing connection holds the file while it commits, and all through a
// large save; a reader waits that out as it would wait for the one connection.
// SQLite's own timed wait sleeps ever longer between its tries (up to 100 ms),
// which stalled readers behind commits of a few milliseconds, so the tries
// come often, for as long as a minute.
int Database::readerBusy(void* self, int tries) {
  constexpr int kTryEveryUs = 250;
  constexpr int kTries = 60 * 1000 * 1000 / kTryEveryUs;
  if (tries >= kTries || static_cast<Database*>(self)->closed_) return 0;
  std::this_thread::sleep_for(std::chrono::microseconds(kTryEveryUs));
  return 1;
}

Conn Database::AcquireRead() {
  if (!closed_ && sharesFile(path_)) {
    const size_t first = nextReader_.fetch_add(1) % kReaders;
    for (size_t k = 0; k < kReaders; ++k) {
      Reader& r = readers_[(first + k) % kReaders];
      std::unique_lock lock(r.mu, std::try_to_lock);
      if (!lock.owns_lock()) continue;
      if (auto c = leaseReader(r, std::move(lock))) return std::move(*c);
      break;
    }
    Reader& r = readers_[first];
    if (auto c = leaseReader(r, std::unique_lock(r.mu))) return std::move(*c);
  }
  return Acquire();
}

std::optional<Conn> Database::leaseReader(Reader& r, std::unique_lock<std::mutex> lock) {
  // Checked under the reader's lock: Close takes every reader's lock after
  // marking the database closed, so no reader opens behind it.
  if (closed_ || r.failed) return std::nullopt;
  if (r.db == nullptr) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_close(db);
      r.failed = true;
      return std::nullopt;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_handler(db, &Database::readerBusy, this);
    r.db = db;
  }
  // No owner: nothing written through a reader, so no after-write call.
  return Conn(std::move(lock), r.db, nullptr);
}

Conn::Conn(std::unique_lock<std::mutex> lock, sqlite3* db, Database* owner)
    : lock_(std::move(lock)), db_(db), owner_(owner), changesAtAcquire_(db ? sqlite3_total_changes64(db) : 0) {}

Conn::~Conn() {
  if (!lock_.owns_lock()) return;
  const bool wrote = owner_ != nullptr && owner_->afterWrite_ && db_ != nullptr &&
                     sqlite3_total_changes64(db_) > changesAtAcquire_;
  lock_.unlock();
  if (wrote) owner_->afterWrite_();
}

Status Database::Close() {
  closed_ = true;
  for (Reader& r : readers_) {
    std::lock_guard lock(r.mu);
    if (r.db != nullptr) sqlite3_close(r.db);
    r.db = nullptr;
  }
  std::lock_guard lock(mu_);
  if (db_ == nullptr) return Ok();
  const int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) return Fail("close database: " + ErrorText(db_, rc));
  db_ = nullptr;
  return Ok();
}

Stmt::~Stmt() {
  if (st_ != nullptr) sqlite3_finalize(st_);
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    if (st_ != nullptr) sqlite3_finalize(st_);
    st_ = std::exchange(o.st_, nullptr);
    db_ = o.db_;
    err_ = std::move(o.err_);
  }
  return *this;
}

void Stmt::BindResult(int rc) {
  if (rc != SQLITE_OK && err_.empty()) err_ = "bind: " + ErrorText(db_, rc);
}

Stmt& Stmt::Bind(int i, std::string_view text) {
  BindResult(sqlite3_bind_text64(st_, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}
Stmt& Stmt::Bind(int i, TextRef v) {
  // An empty text still binds a text, never NULL.
  BindResult(sqlite3_bind_text64(st_, i, v.text.empty() ? "" : v.text.data(), v.text.size(), SQLITE_STATIC,
                                 SQLITE_UTF8));
  return *this;
}
Stmt& Stmt::Bind(int i, int64_t v) {
  BindResult(sqlite3_bind_int64(st_, i, v));
  return *this;
}
Stmt& Stmt::Bind(int i, double v) {
  BindResult(sqlite3_bind_double(st_, i, v));
  return *this;
}
Stmt& Stmt::Bind(int i, Blob v) {
  // A zero-length blob still binds a blob, never NULL (the column is NOT NULL).
  BindResult(sqlite3_bind_blob64(st_, i, v.bytes.empty() ? "" : v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT));
  return *this;
}
Stmt& Stmt::BindNull(int i) {
  BindResult(sqlite3_bind_null(st_, i));
  return *this;
}

Result<bool> Stmt::Step() {
  if (!err_.empty()) return Fail(err_);
  const int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Fail(ErrorText(db_, rc));
}

Status Stmt::Run() {
  for (;;) {
    auto row = Step();
    if (!row) return Fail(row.error());
    if (!*row) return Ok();
  }
}

void Stmt::Reset() {
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
  err_.clear();
}

int64_t Stmt::Int64(int col) const { return sqlite3_column_int64(st_, col); }
double Stmt::Double(int col) const { return sqlite3_column_double(st_, col); }
std::string Stmt::Text(int col) const {
  const auto* p = sqlite3_column_text(st_, col);
  const int n = sqlite3_column_bytes(st_, col);
  return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}
std::string Stmt::BlobBytes(int col) const {
  const void* p = sqlite3_column_blob(st_, col);
  const int n = sqlite3_column_bytes(st_, col);
  return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), static_cast<size_t>(n));
}
bool Stmt::IsNull(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

Result<Stmt> Conn::Prepare(std::string_view sql) {
  if (db_ == nullptr) return Fail(ClosedError());
  sqlite3_stmt* st = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    return Fail(ErrorText(db_, rc));
  }
  return Stmt(st, db_);
}

Status Conn::Exec(std::string_view sql) {
  if (db_ == nullptr) return Fail(ClosedError());
  const std::string text(sql);
  char* msg = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
  if (rc == SQLITE_OK) return Ok();
  std::string err = msg != nullptr ? msg : ErrorText(db_, rc);
  sqlite3_free(msg);
  return Fail(err);
}

int64_t Conn::Changes() const { return db_ == nullptr ? 0 : sqlite3_changes64(db_); }

void Conn::Rollback() {
  if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) (void)Exec("ROLLBACK");
}

Status Tx::Begin() {
  if (auto st = c_.Begin(); !st) return st;
  active_ = true;
  return Ok();
}

Status Tx::Commit() {
  if (auto st = c_.Commit(); !st) return st;
  active_ = false;
  return Ok();
}

}  // namespace tendra::storage

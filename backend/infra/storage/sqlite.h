// The one wrapper over SQLite's C API. A Database owns one connection that
// every write and most reads run on, one user at a time: Acquire returns a Conn
// lease that holds the connection until it is destroyed, so a transaction or an
// open statement keeps it to its end and nothing interleaves. Reads that many
// threads make at once (a result's segments, the caches' documents) may take a
// lease on one of a few read-only connections of the same file instead
// (AcquireRead); each sees what was committed when its statement began. Values
// reach SQL only through bound parameters; Exec (text without parameters) is for
// the program's own constant SQL (migrations, pragmas).
//
// Thread safety: Database may be shared by any number of threads; a Conn and
// the Stmts made from it belong to the thread that acquired it. Nothing throws.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tendra::storage {

namespace fs = std::filesystem;

class Conn;

class Database {
 public:
  // Opens (creating when missing) the database file on its plain path.
  static Result<std::shared_ptr<Database>> OpenFile(const fs::path& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Waits until the connection is free and holds it for the lease's lifetime.
  Conn Acquire();
  // A lease for reading only, on a free read-only connection (the first free
  // one, else the next in turn, waited for), opened at its first use. Where no
  // read-only connection can be had (closed, an unnamed database, the open
  // failed) it is the lease Acquire gives. Never write through it, and never
  // hold it while holding the writing lease: a reader waits for a commit.
  Conn AcquireRead();
  // Closes the connections (waits for their current users); later leases fail
  // every statement. A second Close is no error.
  Status Close();
  const fs::path& Path() const { return path_; }

  // Called after a lease that changed rows is released, on the thread that
  // held it, with the connection free again (so it may use the store itself).
  // Set once at start-up, before the first lease.
  void SetAfterWrite(std::function<void()> fn) { afterWrite_ = std::move(fn); }

 private:
  friend class Conn;
  Database(sqlite3* db, fs::path path) : db_(db), path_(std::move(path)) {}
  struct Reader {
    std::mutex mu;
    sqlite3* db = nullptr;
    bool failed = false;  // its open failed once: the writing connection serves
  };
  // A reader's lease, opening its connection when it has none; no lease when
  // none can be had.
  std::optional<Conn> leaseReader(Reader& r, std::unique_lock<std::mutex> lock);
  static int readerBusy(void* self, int tries);

  static constexpr size_t kReaders = 4;
  sqlite3* db_;
  fs::path path_;
  std::mutex mu_;
  std::function<void()> afterWrite_;
  std::atomic<bool> closed_{false};
  std::atomic<size_t> nextReader_{0};
  std::array<Reader, kReaders> readers_;
};

// A blob parameter or column value.
struct Blob {
  std::string_view bytes;
};

// A text parameter that SQLite reads where it lies instead of copying it first:
// for large texts bound row after row. The caller keeps the bytes alive and
// unchanged until the statement is reset, bound anew or destroyed.
struct TextRef {
  std::string_view text;
};

class Stmt {
 public:
  Stmt() = default;
  ~Stmt();
  Stmt(Stmt&& o) noexcept : st_(std::exchange(o.st_, nullptr)), db_(o.db_), err_(std::move(o.err_)) {}
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // Binds parameter i (from 1). A failed bind is reported by the next Step/Run.
  Stmt& Bind(int i, std::string_view text);
  Stmt& Bind(int i, const std::string& text) { return Bind(i, std::string_view(text)); }
  Stmt& Bind(int i, const char* text) { return Bind(i, std::string_view(text)); }
  Stmt& Bind(int i, int64_t v);
  Stmt& Bind(int i, int v) { return Bind(i, static_cast<int64_t>(v)); }
  Stmt& Bind(int i, bool v) { return Bind(i, static_cast<int64_t>(v ? 1 : 0)); }
  Stmt& Bind(int i, double v);
  Stmt& Bind(int i, Blob v);
  Stmt& Bind(int i, TextRef v);
  Stmt& BindNull(int i);
  // Binds args to parameters 1, 2, ... in order.
  template <typename... A>
  Stmt& BindAll(const A&... args) {
    int i = 0;
    (Bind(++i, args), ...);
    return *this;
  }

  // Steps once: true when a row is ready, false when done.
  Result<bool> Step();
  // Steps to the end, ignoring rows.
  Status Run();
  // Resets for another execution with new bindings.
  void Reset();

  int64_t Int64(int col) const;
  int Int(int col) const { return static_cast<int>(Int64(col)); }
  double Double(int col) const;
  std::string Text(int col) const;
  std::string BlobBytes(int col) const;
  bool IsNull(int col) const;

 private:
  friend class Conn;
  Stmt(sqlite3_stmt* st, sqlite3* db) : st_(st), db_(db) {}
  void BindResult(int rc);
  sqlite3_stmt* st_ = nullptr;
  sqlite3* db_ = nullptr;
  std::string err_;
};

class Conn {
 public:
  Conn(Conn&&) = default;
  Conn& operator=(Conn&&) = default;
  ~Conn();

  Result<Stmt> Prepare(std::string_view sql);
  // Runs constant SQL, several statements allowed. Never pass outside input.
  Status Exec(std::string_view sql);
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int64_t Changes() const;

  Status Begin() { return Exec("BEGIN"); }
  Status Commit() { return Exec("COMMIT"); }
  void Rollback();

  // The raw handle, for the backup of a whole database; null after Close.
  sqlite3* Raw() const { return db_; }

 private:
  friend class Database;
  Conn(std::unique_lock<std::mutex> lock, sqlite3* db, Database* owner);
  std::unique_lock<std::mutex> lock_;
  sqlite3* db_;
  Database* owner_ = nullptr;
  int64_t changesAtAcquire_ = 0;
};

// A transaction on a lease: rolled back on destruction unless committed.
class Tx {
 public:
  explicit Tx(Conn& c) : c_(c) {}
  ~Tx() {
    if (active_) c_.Rollback();
  }
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;
  Status Begin();
  Status Commit();

 private:
  Conn& c_;
  bool active_ = false;
};

// The text of SQLite's last error on db ("no such table: x").
std::string ErrorText(sqlite3* db, int rc);

}  // namespace tendra::storage

namespace tendra::storage {

// Runs a prepared query to its end, turning each row into a T with scan
// (const Stmt& -> Result<T>); the first row that fails ends it with that error.
template <typename T, typename Scan>
Result<std::vector<T>> CollectRows(Stmt& st, Scan&& scan) {
  std::vector<T> out;
  for (;;) {
    auto row = st.Step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    auto v = scan(static_cast<const Stmt&>(st));
    if (!v) return std::unexpected(v.error());
    out.push_back(std::move(*v));
  }
}

// The first row as a T, or nullopt when there is none.
template <typename T, typename Scan>
Result<std::optional<T>> FirstRow(Stmt& st, Scan&& scan) {
  auto row = st.Step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<T>();
  auto v = scan(static_cast<const Stmt&>(st));
  if (!v) return std::unexpected(v.error());
  return std::optional<T>(std::move(*v));
}

}  // namespace tendra::storage

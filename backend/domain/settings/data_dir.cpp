/*
 * Measures, inspects and copies a data folder. WalkSorted drives both the statistics and the copy:
 * it hands each entry to a callback, and the first failed Status ends the walk and travels back to
 * the caller. CopyDataDirectory checks its grounds for refusal before it creates anything, then
 * rebuilds the tree folder by folder. Given a DatabaseBackup, it takes the top-level database
 * through that and skips the journal files.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>
#include <vector>

#include "backend/base/fileio.h"
#include "backend/domain/settings/settings.h"

namespace tendra::settings {

namespace {

Error FsError(const fs::path& p, const std::error_code& ec) { return Error(p.string() + ": " + ec.message()); }
// Reads errno, so call it before anything else that may change errno, such as a close.
Error ErrnoError(std::string_view what, const fs::path& p) {
  return Error(std::string(what) + " " + p.string() + ": " + std::strerror(errno));
}

struct WalkEntry {
  fs::path path;
  fs::path rel;  // relative to the root; empty for the root itself
  bool isDir = false;
};

// Depth first in lexical order, the root first. Symbolic links are entries, not
// folders, as a walk that never follows them reports them. The first error
// (from the listing or from fn) ends the walk.
Status WalkSorted(const fs::path& root, const fs::path& rel, const std::function<Status(const WalkEntry&)>& fn) {
  // The folder is reported before its content, which lets the copy create it before files are
  // written into it.
  if (auto st = fn(WalkEntry{root, rel, true}); !st) return st;
  // The listing is complete before the callback sees a child, so changes the callback makes on
  // disk cannot disturb the iterator.
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) return Fail(FsError(root, ec));
  // Directory order is unspecified; sorting by the bytes of the name makes it predictable which
  // entry fails first.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename().native() < b.path().filename().native(); });
  for (const auto& e : entries) {
    const fs::path childRel = rel.empty() ? e.path().filename() : rel / e.path().filename();
    // A missing entry sets ec as well, so the not_found test has to come before the test of ec.
    const auto st = e.symlink_status(ec);
    // An entry removed since the listing (a journal the database closed) is gone, not an error.
    if (st.type() == fs::file_type::not_found) continue;
    if (ec) return Fail(FsError(e.path(), ec));
    if (st.type() == fs::file_type::directory) {
      if (auto s = WalkSorted(e.path(), childRel, fn); !s) return s;
    } else if (auto s = fn(WalkEntry{e.path(), childRel, false}); !s) {
      return s;
    }
  }
  return Ok();
}

// Links are measured, not followed: a link holding "/srv/x" counts 6 bytes. Entries that are
// neither link nor regular file, such as sockets, count 0.
Result<int64_t> EntrySize(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::symlink_status(p, ec);
  if (ec) return Fail(FsError(p, ec));
  if (st.type() == fs::file_type::symlink) {
    const auto target = fs::read_symlink(p, ec);
    if (ec) return Fail(FsError(p, ec));
    return static_cast<int64_t>(target.native().size());
  }
  if (st.type() != fs::file_type::regular) return 0;
  const auto size = fs::file_size(p, ec);
  if (ec) return Fail(FsError(p, ec));
  return static_cast<int64_t>(size);
}

// Copies every byte of source into target (created or truncated, 0644); a
// failed read, write or close is an error, so a short copy never passes.
Result<int64_t> CopyFile(const fs::path& source, const fs::path& target) {
  if (auto st = fileio::MkdirAll(target.parent_path()); !st) return Fail(st.error());
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(ErrnoError("open", source));
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, fileio::kFileMode);
  if (out < 0) {
    // The error is built before the close, which could overwrite errno.
    Error err = ErrnoError("create", target);
    ::close(in);
    return Fail(err);
  }
  int64_t total = 0;
  std::optional<Error> err;
  std::vector<char> buf(1 << 16);
  while (!err) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      // A signal interrupted the call before any data moved; it is repeated, not reported.
      if (errno == EINTR) continue;
      err = ErrnoError("read", source);
      break;
    }
    if (n == 0) break;
    // A write may take less than it was given. If 40000 of 65536 bytes are taken, the next round
    // starts at offset 40000 with 25536 left.
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = ::write(out, buf.data() + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        err = ErrnoError("write", target);
        // Leaves only the inner loop; the outer one ends because err is now set.
        break;
      }
      off += w;
    }
    if (!err) total += n;
  }
  ::close(in);
  // Some file systems report a failed write only at close, so its result counts. An earlier error
  // is kept, being the first cause.
  if (::close(out) != 0 && !err) err = ErrnoError("close", target);
  if (err) return Fail(*err);
  return total;
}

// Compares the whole relative path, so only journals at the top level match; "old/tendra.db-wal"
// is copied like other files.
bool IsJournalOf(const fs::path& rel) {
  const std::string db(kDatabaseFileName);
  const std::string name = rel.native();
  return name == db + "-journal" || name == db + "-wal" || name == db + "-shm";
}

// Whether inner lies inside outer (or is outer), following symbolic links of the
// parts that exist.
bool Contains(const fs::path& outer, const fs::path& inner) {
  std::error_code ec;
  const fs::path o = fs::weakly_canonical(fs::absolute(outer, ec), ec);
  if (ec) return false;
  const fs::path i = fs::weakly_canonical(fs::absolute(inner, ec), ec);
  if (ec) return false;
  // Seen from "/d", "/d/new" gives "new" and "/d" itself gives ".", both inside; "/e" gives "../e"
  // and is outside.
  const fs::path rel = i.lexically_relative(o);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

fs::path CleanPath(const fs::path& p) {
  // lexically_normal can leave a trailing slash: "src/./reference/.." becomes "src/". The loop
  // below strips it but keeps a lone "/".
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  if (s.empty()) s = ".";
  return fs::path(s);
}

Result<DirStatsResult> DirStats(const fs::path& dir) {
  DirStatsResult r;
  r.Dir = CleanPath(dir);
  std::error_code ec;
  // Follows a link, so dir itself may be a link to a folder, while links found below it are
  // counted as entries.
  const auto st = fs::status(r.Dir, ec);
  if (ec) return Fail(FsError(r.Dir, ec));
  if (st.type() != fs::file_type::directory) return Fail("not a directory: " + r.Dir.string());
  auto walked = WalkSorted(r.Dir, {}, [&](const WalkEntry& e) -> Status {
    if (e.isDir) return Ok();
    auto size = EntrySize(e.path);
    if (!size) return Fail(size.error());
    ++r.Files;
    r.Bytes += *size;
    return Ok();
  });
  if (!walked) return Fail(walked.error());
  return r;
}

Result<TargetInfo> InspectTargetDir(const fs::path& dir) {
  const fs::path clean = CleanPath(dir);
  std::error_code ec;
  const auto st = fs::status(clean, ec);
  // Tested before ec, because a missing path sets ec too and is a valid answer here.
  if (st.type() == fs::file_type::not_found) return TargetInfo{};
  if (ec) return Fail(FsError(clean, ec));
  if (st.type() != fs::file_type::directory) return Fail(std::string(kErrTargetNotDir));
  TargetInfo info;
  info.Exists = true;
  fs::directory_iterator it(clean, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // The loop does not stop at the first entry, since the database may come later in the listing.
    info.HasEntries = true;
    if (it->path().filename() == kDatabaseFileName) info.HasDatabase = true;
  }
  if (ec) return Fail(FsError(clean, ec));
  info.Empty = !info.HasEntries;
  return info;
}

bool TargetInsideSource(const fs::path& source, const fs::path& target) { return Contains(source, target); }

Result<CopyResult> CopyDataDirectory(const fs::path& source, const fs::path& target, DatabaseBackup* db) {
  CopyResult r;
  r.Source = CleanPath(source);
  r.Target = CleanPath(target);
  // Catches equal spellings such as "src" and "src/". The same folder reached through a link is
  // caught by the next check, with the other message.
  if (r.Source.native() == r.Target.native()) return Fail(std::string(kErrSameDir));
  // A target inside the source would be walked and copied into itself.
  if (TargetInsideSource(r.Source, r.Target)) return Fail(std::string(kErrTargetInsideSource));
  auto info = InspectTargetDir(r.Target);
  if (!info) return Fail(info.error());
  if (info->HasEntries) return Fail(std::string(kErrTargetNotEmpty));
  if (auto st = fileio::MkdirAll(r.Target); !st) return WrapFail("create target dir", st.error());

  auto walked = WalkSorted(r.Source, {}, [&](const WalkEntry& e) -> Status {
    // Appending an empty path would add a trailing separator, so the root is mapped to the target
    // directly.
    const fs::path to = e.rel.empty() ? r.Target : r.Target / e.rel;
    if (e.isDir) return fileio::MkdirAll(to);
    const bool topLevelDb = db != nullptr && e.rel == kDatabaseFileName;
    // The backup is a complete database of its own; journals of the source beside it would not
    // belong to it.
    if (db != nullptr && IsJournalOf(e.rel)) return Ok();
    Result<int64_t> copied = 0;
    if (topLevelDb) {
      if (auto st = db->BackupTo(to); !st) {
        copied = Fail(st.error());
      } else {
        // BackupTo returns no byte count, so the size is taken from the file it wrote, which may
        // differ from the source's size.
        copied = EntrySize(to);
      }
    } else {
      copied = CopyFile(e.path, to);
    }
    if (!copied) return WrapFail("copy " + e.rel.string(), copied.error());
    ++r.Files;
    r.Bytes += *copied;
    return Ok();
  });
  if (!walked) return Fail(walked.error());
  return r;
}

}  // namespace tendra::settings

// The set of file paths picked in a service's last file dialog: only those may
// be imported, so the front end cannot name arbitrary files.
//
// Thread safety: Mark and Allowed may run on any thread; one mutex guards the set.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tendra::app {

// The cleaned absolute form of path (blanks trimmed, separators collapsed, "."
// and ".." resolved, letter case kept), or nullopt when the path is empty,
// cannot be made absolute, still holds a ".." element, does not exist or is a
// folder. Two dots inside a name ("标书..v2.docx") are a name like any other.
std::optional<std::string> normalizeImportPath(std::string_view path);

class ImportPathAllowlist {
 public:
  // Replaces the set by the normalised forms of the accepted paths; rejected
  // ones are dropped silently.
  void Mark(const std::vector<std::string>& paths);
  // Adds one path, as a dialog that picked it alongside the others would (an
  // upload: each file of a batch arrives on its own); a rejected path is dropped.
  void Add(const std::string& path);
  // Whether the normalised path is in the set (exact comparison); false before
  // the first Mark.
  bool Allowed(std::string_view path) const;

 private:
  mutable std::mutex mu_;
  std::optional<std::set<std::string>> allowed_;
};

}  // namespace tendra::app

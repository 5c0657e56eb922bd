// Native dialogs behind one interface, and the window context that hands them to
// the services.
//
// The window context is what the shell gives the services at window start: the
// dialog provider and the event hub. A service keeps the pointer it was given;
// before that (a null context) every dialog fails with
// "[ERR_INTERNAL] 应用未就绪".
//
// ScriptedDialogs answers from a JSON file instead of asking anyone (tests, and a
// browser run without a desktop). The file is an object of answer queues by
// dialog kind:
//   {"files": [["/a.docx", "/b.pdf"], []], "folder": ["/x"], "save": [""],
//    "question": ["仍要退出"]}
// Each dialog takes the first answer of its kind and writes the rest back, so a
// test may add answers while the program runs. A missing file or an empty queue
// answers as a cancelled dialog: no files, "" for a folder or save path, and the
// question's default button (the cancel button when there is no default).
// Picked files that match none of the dialog's filters are left out, as a
// chooser would not offer them.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/base/json.h"

namespace tendra::shell {

class EventHub;

// Patterns separated by ";" ("*.pdf;*.docx;*.doc"), matched against a file's
// name without letter case.
struct FileFilter {
  std::string DisplayName;
  std::string Pattern;
};

struct OpenDialogOptions {
  std::string Title;
  std::string DefaultDirectory;
  std::vector<FileFilter> Filters;
  bool ShowHiddenFiles = false;
};

struct SaveDialogOptions {
  std::string Title;
  std::string DefaultDirectory;
  std::string DefaultFilename;
  std::vector<FileFilter> Filters;
};

struct MessageDialogOptions {
  std::string Type;  // "question", "info", "warning" or "error"
  std::string Title;
  std::string Message;
  std::vector<std::string> Buttons;
  std::string DefaultButton;
  std::string CancelButton;
};

// The patterns of one filter, trimmed, empty ones dropped.
std::vector<std::string> FilterPatterns(std::string_view pattern);
// Whether the file's name matches one pattern of one filter (true without filters).
bool MatchesFilters(const std::filesystem::path& file, const std::vector<FileFilter>& filters);

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The picked files; empty when cancelled.
  virtual Result<std::vector<std::string>> OpenMultipleFiles(const OpenDialogOptions& opts) = 0;
  // The picked folder; "" when cancelled.
  virtual Result<std::string> OpenDirectory(const OpenDialogOptions& opts) = 0;
  // The chosen path; "" when cancelled.
  virtual Result<std::string> SaveFile(const SaveDialogOptions& opts) = 0;
  // The label of the chosen button.
  virtual Result<std::string> Message(const MessageDialogOptions& opts) = 0;
};

// The window context. Owned by the shell for the life of the process.
struct Context {
  Dialogs* dialogs = nullptr;
  EventHub* events = nullptr;
  // The page in a browser is the whole client: no native dialog opens, files
  // arrive as uploads and leave as downloads.
  bool browser = false;
};

inline constexpr std::string_view kErrNotReady = "[ERR_INTERNAL] 应用未就绪";

// The dialogs through a context that may not exist yet.
Result<std::vector<std::string>> OpenMultipleFilesDialog(const Context* ctx, const OpenDialogOptions& opts);
Result<std::string> OpenDirectoryDialog(const Context* ctx, const OpenDialogOptions& opts);
Result<std::string> SaveFileDialog(const Context* ctx, const SaveDialogOptions& opts);
Result<std::string> MessageDialog(const Context* ctx, const MessageDialogOptions& opts);

// The environment variable that names the answer file.
inline constexpr std::string_view kDialogScriptEnv = "VARNEL_DIALOG_SCRIPT";

class ScriptedDialogs final : public Dialogs {
 public:
  // Answers are capped at 1 MiB of file.
  static constexpr size_t kMaxScriptBytes = 1 << 20;

  explicit ScriptedDialogs(std::filesystem::path answerFile) : file_(std::move(answerFile)) {}

  Result<std::vector<std::string>> OpenMultipleFiles(const OpenDialogOptions& opts) override;
  Result<std::string> OpenDirectory(const OpenDialogOptions& opts) override;
  Result<std::string> SaveFile(const SaveDialogOptions& opts) override;
  Result<std::string> Message(const MessageDialogOptions& opts) override;

 private:
  // The next answer of kind (JSON null when none is left).
  Result<Json> Take(const char* kind);

  std::filesystem::path file_;
  std::mutex mu_;
};

// The dialogs of a browser run without a desktop. Nothing can be picked here
// (the page uploads files and types folder paths), so the open dialogs are
// refused; a save is answered at once with the proposed name (its last element
// only) in the folder saveFolder gives, where the page then downloads it from.
class BrowserDialogs final : public Dialogs {
 public:
  explicit BrowserDialogs(std::function<Result<std::filesystem::path>()> saveFolder)
      : saveFolder_(std::move(saveFolder)) {}
  Result<std::vector<std::string>> OpenMultipleFiles(const OpenDialogOptions&) override;
  Result<std::string> OpenDirectory(const OpenDialogOptions&) override;
  Result<std::string> SaveFile(const SaveDialogOptions& opts) override;
  Result<std::string> Message(const MessageDialogOptions&) override;

 private:
  std::function<Result<std::filesystem::path>()> saveFolder_;
};

}  // namespace tendra::shell

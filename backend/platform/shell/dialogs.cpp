/*
 * Answers file, folder, save and message dialogs through whichever provider the window context
 * holds. The free functions check the context and forward; ScriptedDialogs draws its answers from
 * a JSON file through Take, which reads that file afresh on each call; BrowserDialogs refuses what
 * needs a chooser and builds a save path itself. A cancelled dialog is a success with an empty
 * value or a fallback button, while an error means the dialog could not be answered.
 */
#include "backend/platform/shell/dialogs.h"

#include <fnmatch.h>

#include <algorithm>

#include "backend/base/fileio.h"
#include "backend/base/json.h"
#include "backend/base/text.h"

namespace tendra::shell {

namespace {
constexpr std::string_view kErrNoDialog = "[ERR_INTERNAL] 当前运行方式没有可用的对话框";
}  // namespace

// " *.pdf;;*.doc " gives *.pdf and *.doc: blanks around a pattern go, and the empty piece between
// two semicolons is skipped. A pattern of only semicolons and blanks gives an empty list, so that
// filter matches no file.
std::vector<std::string> FilterPatterns(std::string_view pattern) {
  std::vector<std::string> out;
  for (std::string_view p : text::Split(pattern, ";")) {
    p = text::TrimSpace(p);
    if (!p.empty()) out.emplace_back(p);
  }
  return out;
}

bool MatchesFilters(const std::filesystem::path& file, const std::vector<FileFilter>& filters) {
  if (filters.empty()) return true;
  const std::string name = file.filename().string();
  for (const FileFilter& f : filters) {
    for (const std::string& p : FilterPatterns(f.Pattern)) {
      // fnmatch returns 0 on a match and must cover the whole name, so *.doc refuses b.docx.
      // FNM_CASEFOLD lets c.PDF match *.pdf.
      if (fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    }
  }
  return false;
}

Result<std::vector<std::string>> OpenMultipleFilesDialog(const Context* ctx, const OpenDialogOptions& opts) {
  if (ctx == nullptr || ctx->dialogs == nullptr) return Fail(std::string(kErrNotReady));
  return ctx->dialogs->OpenMultipleFiles(opts);
}
Result<std::string> OpenDirectoryDialog(const Context* ctx, const OpenDialogOptions& opts) {
  if (ctx == nullptr || ctx->dialogs == nullptr) return Fail(std::string(kErrNotReady));
  return ctx->dialogs->OpenDirectory(opts);
}
Result<std::string> SaveFileDialog(const Context* ctx, const SaveDialogOptions& opts) {
  if (ctx == nullptr || ctx->dialogs == nullptr) return Fail(std::string(kErrNotReady));
  return ctx->dialogs->SaveFile(opts);
}
Result<std::string> MessageDialog(const Context* ctx, const MessageDialogOptions& opts) {
  if (ctx == nullptr || ctx->dialogs == nullptr) return Fail(std::string(kErrNotReady));
  return ctx->dialogs->Message(opts);
}

Result<Json> ScriptedDialogs::Take(const char* kind) {
  // The lock covers reading, taking and writing back; two dialogs asked at once would otherwise
  // read the same queue and get the same answer.
  std::lock_guard lock(mu_);
  std::error_code ec;
  // With the error code overload a failed lookup also reads as absent, so it answers like a
  // cancelled dialog instead of throwing.
  if (!std::filesystem::exists(file_, ec)) return Json(nullptr);
  auto text = fileio::ReadFile(file_, kMaxScriptBytes);
  if (!text) return WrapFail("[ERR_INTERNAL] read dialog answers", text.error());
  auto doc = ParseJson(*text, 16);
  if (!doc) return WrapFail("[ERR_INTERNAL] read dialog answers", doc.error());
  if (!doc->is_object()) return Fail("[ERR_INTERNAL] read dialog answers: not a JSON object");
  auto it = doc->find(kind);
  if (it == doc->end() || it->is_null()) return Json(nullptr);
  if (!it->is_array()) return Fail(std::string("[ERR_INTERNAL] read dialog answers: ") + kind + " is not a list");
  if (it->empty()) return Json(nullptr);
  Json answer = std::move(it->front());
  it->erase(it->begin());
  // The shortened queue is written before the answer is returned, so a failed write is an error
  // and the answer is not given out.
  if (auto st = fileio::WriteFileAtomic(file_, DumpJson(*doc, 2) + "\n"); !st)
    return WrapFail("[ERR_INTERNAL] write dialog answers", st.error());
  return answer;
}

Result<std::vector<std::string>> ScriptedDialogs::OpenMultipleFiles(const OpenDialogOptions& opts) {
  auto a = Take("files");
  if (!a) return std::unexpected(a.error());
  std::vector<std::string> out;
  if (a->is_null()) return out;
  if (!a->is_array()) return Fail("[ERR_INTERNAL] read dialog answers: a files answer is not a list");
  for (const Json& p : *a) {
    if (!p.is_string()) return Fail("[ERR_INTERNAL] read dialog answers: a file is not a string");
    std::string path = p.get<std::string>();
    if (MatchesFilters(path, opts.Filters)) out.push_back(std::move(path));
  }
  return out;
}

namespace {
Result<std::string> PathAnswer(const Result<Json>& a, const char* kind) {
  if (!a) return std::unexpected(a.error());
  if (a->is_null()) return std::string();
  if (!a->is_string()) return Fail(std::string("[ERR_INTERNAL] read dialog answers: a ") + kind + " answer is not a string");
  return a->get<std::string>();
}
}  // namespace

Result<std::string> ScriptedDialogs::OpenDirectory(const OpenDialogOptions&) {
  return PathAnswer(Take("folder"), "folder");
}

Result<std::string> ScriptedDialogs::SaveFile(const SaveDialogOptions&) { return PathAnswer(Take("save"), "save"); }

Result<std::string> ScriptedDialogs::Message(const MessageDialogOptions& opts) {
  auto a = PathAnswer(Take("question"), "question");
  if (!a) return a;
  if (!a->empty()) return a;
  // The default counts only if it is one of the buttons: with buttons A and B and the default
  // "No", the cancel label is returned.
  if (!opts.DefaultButton.empty() &&
      std::find(opts.Buttons.begin(), opts.Buttons.end(), opts.DefaultButton) != opts.Buttons.end())
    return opts.DefaultButton;
  return opts.CancelButton;
}

Result<std::vector<std::string>> BrowserDialogs::OpenMultipleFiles(const OpenDialogOptions&) {
  return Fail(std::string(kErrNoDialog));
}
Result<std::string> BrowserDialogs::OpenDirectory(const OpenDialogOptions&) { return Fail(std::string(kErrNoDialog)); }
Result<std::string> BrowserDialogs::Message(const MessageDialogOptions&) { return Fail(std::string(kErrNoDialog)); }

Result<std::string> BrowserDialogs::SaveFile(const SaveDialogOptions& opts) {
  // Only the name's last element: a proposed name never leaves the folder.
  std::string name = opts.DefaultFilename;
  // Both separators count on any platform: "a\b\c.html" becomes c.html, and "dir/" becomes empty
  // and is refused below.
  if (const auto cut = name.find_last_of("/\\"); cut != std::string::npos) name = name.substr(cut + 1);
  name = std::string(text::TrimSpace(name));
  if (name.empty() || name == "." || name == "..") return Fail("[ERR_INVALID_ARG] 文件名无效");
  if (!saveFolder_) return Fail(std::string(kErrNoDialog));
  auto folder = saveFolder_();
  if (!folder) return Fail(folder.error());
  return (*folder / name).string();
}

}  // namespace tendra::shell

// The desktop door: a GTK window whose web view shows the front end that the
// loopback bridge serves from memory, so bound calls and events reach the page
// exactly as they reach a browser. Also the native dialogs and the start-up
// failure box.
//
// Threading: RunWindow runs the toolkit's loop on the calling thread (the
// process's main thread) and returns when the window has closed. The dialogs may
// be asked from any thread: each request runs on the loop's thread and the
// caller waits for its answer. RequestWindowClose may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/platform/shell/dialogs.h"

namespace tendra::shell {

struct WindowOptions {
  std::string title;
  int width = 0, height = 0;
  int minWidth = 0, minHeight = 0;
  uint8_t red = 255, green = 255, blue = 255, alpha = 255;
  // The page to show (the bridge's launch address).
  std::string address;
  // Local storage, cookies and caches of the web view.
  std::filesystem::path dataDir;
  std::filesystem::path cacheDir;
  std::function<void()> onStart;       // once the window is up
  std::function<bool()> beforeClose;   // true keeps the window open
  // Local files dropped on the window (on the loop's thread); the page itself
  // never sees a drop of files.
  std::function<void(const std::vector<std::string>& paths)> onFilesDropped;
};

// The local paths of a "text/uri-list" (RFC 2483: one URI a line, "#" lines
// are comments): "file:" URIs only, percent-decoded; a URI of a remote host or
// one that does not decode is left out.
std::vector<std::string> LocalPathsFromUriList(std::string_view uriList);

// Whether a desktop display can be opened (initialises the toolkit once).
bool DisplayAvailable();

// Shows the window until it closes or SIGINT or SIGTERM arrives (the loop
// handles both while it runs). Errors name the web view ("webview: …") when it
// cannot be created.
Status RunWindow(const WindowOptions& opts);

// Asks the window to close, through the close guard as a user's close would.
void RequestWindowClose();

// The toolkit's file choosers and message dialogs, owned by the window's loop.
class GtkDialogs final : public Dialogs {
 public:
  Result<std::vector<std::string>> OpenMultipleFiles(const OpenDialogOptions& opts) override;
  Result<std::string> OpenDirectory(const OpenDialogOptions& opts) override;
  Result<std::string> SaveFile(const SaveDialogOptions& opts) override;
  Result<std::string> Message(const MessageDialogOptions& opts) override;
};

enum class ErrorBox { kNone, kToolkit, kZenity };

// A start-up failure in a message box: the toolkit's error dialog when a display
// opens, else zenity; kNone when neither could show it.
ErrorBox ShowErrorBox(std::string_view title, std::string_view text);

// Tests only: the toolkit's error box answers itself shortly after it shows.
void SetErrorBoxAutoCloseForTests(bool on);

}  // namespace tendra::shell

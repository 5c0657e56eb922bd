/*
 * Runs a GTK window around a WebKit view, and shows file choosers, message dialogs and a start-up
 * error box. RunWindow builds the window, publishes it in gWindow, raises gLoopRunning and stays
 * in gtk_main until the window is destroyed or a stop signal arrives. Dialog requests pass through
 * OnLoop, which moves them to the loop's thread and blocks the caller until the answer is there. A
 * file drop takes two signals, one to ask for the URI list and one to receive it, tied together by
 * DropState. ShowErrorBox needs no running window.
 */
#include "backend/platform/shell/window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>

#include "backend/base/env.h"
#include "backend/base/log.h"
#include "backend/base/paths.h"
#include "backend/platform/process/process.h"

namespace tendra::shell {

namespace {

// Raised by RunWindow just before onStart and lowered when gtk_main returns; while it is false,
// OnLoop turns other threads away with kErrNotReady instead of letting them wait for a loop that
// is not there.
std::atomic<bool> gLoopRunning{false};
std::atomic<bool> gAutoCloseErrorBox{false};
GtkWidget* gWindow = nullptr;  // loop thread only

// Runs fn on the loop's thread and waits for its value.
template <typename T>
Result<T> OnLoop(std::function<Result<T>()> fn) {
  // A caller already on the loop's thread runs fn directly: waiting for a queued call there would
  // block the very loop that has to run it.
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  if (!gLoopRunning.load()) return Fail(std::string(kErrNotReady));
  struct Call {
    std::function<Result<T>()> fn;
    std::promise<Result<T>> answer;
  };
  auto* call = new Call{std::move(fn), {}};
  // The future is taken before the call is handed over, because the callback owns the Call and may
  // have deleted it by the time g_main_context_invoke returns.
  auto answer = call->answer.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        std::unique_ptr<Call> c(static_cast<Call*>(data));
        c->answer.set_value(c->fn());
        return G_SOURCE_REMOVE;
      },
      call);
  return answer.get();
}

// GTK's patterns match letter case exactly; a chooser should not.
std::string CaseFreePattern(const std::string& p) {
  std::string out;
  for (char ch : p) {
    // The ctype functions accept only unsigned char values or EOF, and a byte of UTF-8 text can be
    // negative as a plain char.
    const unsigned char c = static_cast<unsigned char>(ch);
    // A letter becomes a set of its two cases and the rest stays as it is: "*.doc" turns into
    // "*.[dD][oO][cC]".
    if (std::isalpha(c)) {
      out += '[';
      out += static_cast<char>(std::tolower(c));
      out += static_cast<char>(std::toupper(c));
      out += ']';
    } else {
      out += ch;
    }
  }
  return out;
}

void AddFilters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.DisplayName.empty() ? f.Pattern.c_str() : f.DisplayName.c_str());
    for (const std::string& p : FilterPatterns(f.Pattern)) gtk_file_filter_add_pattern(filter, CaseFreePattern(p).c_str());
    // The chooser takes over the new filter's floating reference, so there is nothing to unref
    // here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Copies a string that GLib allocated and frees the original, so the argument must not be used
// afterwards. Null gives an empty string.
std::string Take(gchar* s) {
  std::string out = s != nullptr ? s : "";
  g_free(s);
  return out;
}

// A modal chooser; returns the chosen paths (none when cancelled).
std::vector<std::string> RunChooser(GtkFileChooserAction action, const std::string& title, const std::string& folder,
                                    const std::vector<FileFilter>& filters, bool multiple, bool hidden,
                                    const std::string& name) {
  const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "保存" : "打开";
  GtkWidget* dlg = gtk_file_chooser_dialog_new(title.c_str(), gWindow != nullptr ? GTK_WINDOW(gWindow) : nullptr,
                                               action, "取消", GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT,
                                               nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dlg);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_set_show_hidden(chooser, hidden);
  // Keeps the choice to local files, since the result is read as file names and not as URIs.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
  }
  AddFilters(chooser, filters);
  std::vector<std::string> out;
  // gtk_dialog_run spins a nested loop, so events, timers and other queued calls go on being
  // handled while the chooser is open.
  if (gtk_dialog_run(GTK_DIALOG(dlg)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* it = files; it != nullptr; it = it->next) out.push_back(Take(static_cast<gchar*>(it->data)));
    // Take has freed each name already; only the list's own nodes are left.
    g_slist_free(files);
  }
  gtk_widget_destroy(dlg);
  return out;
}

// An empty or unknown type counts as information.
GtkMessageType MessageType(const std::string& type) {
  if (type == "question") return GTK_MESSAGE_QUESTION;
  if (type == "warning") return GTK_MESSAGE_WARNING;
  if (type == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// Called from the loop and not from the signal context itself, which is why it may log and call
// GTK. It ends the loop without asking beforeClose. The source stays installed so that RunWindow
// can remove it by its id.
gboolean OnStopSignal(gpointer data) {
  log::Info("stop signal", {{"signal", std::string(strsignal(GPOINTER_TO_INT(data)))}});
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

// A drop of files is taken from the web view before it can navigate to the file
// or hand the page nameless File objects: the window asks for the URI list
// itself and answers the drag when it arrives. The view's own requests for data
// during a drag's motion pass to the view untouched.
struct DropState {
  const WindowOptions* opts = nullptr;
  // True from the window's own request in OnDragDrop until its data arrives; this is how
  // OnDragDataReceived tells that answer from the ones the view asked for.
  bool awaiting = false;
};

GdkAtom UriListAtom() { return gdk_atom_intern_static_string("text/uri-list"); }

// FALSE leaves the drop to the web view, which happens when no handler is set or the drag offers
// no URI list, as with dragged text.
gboolean OnDragDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* st = static_cast<DropState*>(data);
  if (!st->opts->onFilesDropped) return FALSE;
  GList* targets = gdk_drag_context_list_targets(context);
  if (g_list_find(targets, UriListAtom()) == nullptr) return FALSE;
  // Set before the request, because a drag from within the same process can be answered before
  // gtk_drag_get_data returns.
  st->awaiting = true;
  gtk_drag_get_data(widget, context, UriListAtom(), time);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

void OnDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* sel, guint,
                        guint time, gpointer data) {
  auto* st = static_cast<DropState*>(data);
  if (!st->awaiting) return;
  st->awaiting = false;
  // This signal has no return value to mark it as handled, so stopping the emission is what keeps
  // the data from the view's own handler.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  // The length is negative when the source could not deliver the data; paths then stays empty and
  // the drag ends as failed.
  if (sel != nullptr && gtk_selection_data_get_length(sel) > 0) {
    const guchar* raw = gtk_selection_data_get_data(sel);
    paths = LocalPathsFromUriList(
        std::string_view(reinterpret_cast<const char*>(raw), static_cast<size_t>(gtk_selection_data_get_length(sel))));
  }
  // Finished before the handler runs, so the drag's source does not wait for it. The first FALSE
  // or TRUE is success; the second argument stays FALSE so that the source does not delete its
  // files as after a move.
  gtk_drag_finish(context, paths.empty() ? FALSE : TRUE, FALSE, time);
  if (paths.empty()) return;
  // An exception must not unwind through GTK's C frames, so it stops here.
  try {
    st->opts->onFilesDropped(paths);
  } catch (...) {
    log::Error("files dropped: the handler failed");
  }
}

// TRUE ends the handling and the window stays; FALSE lets GTK destroy it, and the "destroy" signal
// then quits the loop.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  const auto* opts = static_cast<const WindowOptions*>(data);
  if (!opts->beforeClose) return FALSE;
  try {
    return opts->beforeClose() ? TRUE : FALSE;
  } catch (...) {
    return FALSE;  // a failing guard must not trap the user in the window
  }
}

}  // namespace

std::vector<std::string> LocalPathsFromUriList(std::string_view uriList) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < uriList.size()) {
    size_t end = uriList.find('\n', pos);
    // The last line may lack its newline; pos then ends one past the size and the loop stops.
    if (end == std::string_view::npos) end = uriList.size();
    std::string line(uriList.substr(pos, end - pos));
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    GError* err = nullptr;
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(line.c_str(), &host, &err);
    const bool local = path != nullptr && (host == nullptr || std::string_view(host) == "localhost");
    if (local) out.emplace_back(path);
    g_free(path);
    g_free(host);
    if (err != nullptr) g_error_free(err);
  }
  return out;
}

bool DisplayAvailable() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    // With neither variable set, the answer is false without touching GTK. Either answer is kept
    // for the life of the process.
    if (env::Get("DISPLAY").empty() && env::Get("WAYLAND_DISPLAY").empty()) return;
    ok = gtk_init_check(nullptr, nullptr);
  });
  return ok;
}

Status RunWindow(const WindowOptions& opts) {
  if (!DisplayAvailable()) return Fail("open window: no display");
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", opts.dataDir.c_str(), "base-cache-directory", opts.cacheDir.c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager, as the view does to the context, so
  // the local ones are given up at once.
  g_object_unref(data);
  GtkWidget* view = web != nullptr ? webkit_web_view_new_with_context(web) : nullptr;
  if (web != nullptr) g_object_unref(web);
  if (view == nullptr) return Fail("webview: cannot create the web view");

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), opts.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), opts.width, opts.height);
  GdkGeometry hints{};
  hints.min_width = opts.minWidth;
  hints.min_height = opts.minHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &hints, GDK_HINT_MIN_SIZE);
  // GDK wants each channel from 0 to 1, so 255 becomes 1.0.
  const GdkRGBA bg{opts.red / 255.0, opts.green / 255.0, opts.blue / 255.0, opts.alpha / 255.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &bg);
  gtk_container_add(GTK_CONTAINER(win), view);
  // The handlers keep bare pointers to opts and to drop below. Both stay valid because this
  // function does not return before the loop has ended.
  g_signal_connect(win, "delete-event", G_CALLBACK(OnDelete), const_cast<WindowOptions*>(&opts));
  DropState drop{.opts = &opts};
  g_signal_connect(view, "drag-drop", G_CALLBACK(OnDragDrop), &drop);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(OnDragDataReceived), &drop);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), opts.address.c_str());
  gtk_widget_show_all(win);
  gWindow = win;
  gLoopRunning = true;
  // The loop takes the stop signals over while it runs.
  const guint onInt = g_unix_signal_add(SIGINT, OnStopSignal, GINT_TO_POINTER(SIGINT));
  const guint onTerm = g_unix_signal_add(SIGTERM, OnStopSignal, GINT_TO_POINTER(SIGTERM));
  // Runs before the loop turns, so the window neither paints nor reacts until onStart returns.
  if (opts.onStart) opts.onStart();
  gtk_main();
  g_source_remove(onInt);
  g_source_remove(onTerm);
  gLoopRunning = false;
  if (gWindow != nullptr && GTK_IS_WIDGET(gWindow)) {
    // Disconnected before the destroy, since gtk_main has returned and there is no loop left for
    // gtk_main_quit to end.
    g_signal_handlers_disconnect_by_func(gWindow, reinterpret_cast<gpointer>(gtk_main_quit), nullptr);
    gtk_widget_destroy(gWindow);
  }
  // Cleared before the remaining events are handled, so a close request still in the queue finds
  // no window and does nothing.
  gWindow = nullptr;
  while (gtk_events_pending()) gtk_main_iteration();
  return Ok();
}

void RequestWindowClose() {
  // The idle callback moves the work to the loop's thread, the only one that may read gWindow.
  // gtk_window_close sends a delete event, which is what brings in OnDelete.
  g_idle_add(
      [](gpointer) -> gboolean {
        if (gWindow != nullptr) gtk_window_close(GTK_WINDOW(gWindow));
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

Result<std::vector<std::string>> GtkDialogs::OpenMultipleFiles(const OpenDialogOptions& opts) {
  // Capturing opts by reference holds because OnLoop does not return before the lambda has run.
  return OnLoop<std::vector<std::string>>([&]() -> Result<std::vector<std::string>> {
    return RunChooser(GTK_FILE_CHOOSER_ACTION_OPEN, opts.Title, opts.DefaultDirectory, opts.Filters, true,
                      opts.ShowHiddenFiles, "");
  });
}

Result<std::string> GtkDialogs::OpenDirectory(const OpenDialogOptions& opts) {
  return OnLoop<std::string>([&]() -> Result<std::string> {
    auto picked = RunChooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, opts.Title.empty() ? "选择文件夹" : opts.Title,
                             opts.DefaultDirectory, {}, false, opts.ShowHiddenFiles, "");
    // Cancelling is not an error: the caller gets an empty string.
    return picked.empty() ? std::string() : picked.front();
  });
}

Result<std::string> GtkDialogs::SaveFile(const SaveDialogOptions& opts) {
  return OnLoop<std::string>([&]() -> Result<std::string> {
    auto picked = RunChooser(GTK_FILE_CHOOSER_ACTION_SAVE, opts.Title, opts.DefaultDirectory, opts.Filters, false,
                             false, opts.DefaultFilename);
    return picked.empty() ? std::string() : picked.front();
  });
}

Result<std::string> GtkDialogs::Message(const MessageDialogOptions& opts) {
  return OnLoop<std::string>([&]() -> Result<std::string> {
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    GtkWidget* dlg = gtk_message_dialog_new(gWindow != nullptr ? GTK_WINDOW(gWindow) : nullptr, GTK_DIALOG_MODAL,
                                            MessageType(opts.Type), GTK_BUTTONS_NONE, "%s", opts.Message.c_str());
    gtk_window_set_title(GTK_WINDOW(dlg), opts.Title.c_str());
    std::vector<std::string> buttons = opts.Buttons;
    if (buttons.empty()) buttons.push_back("确定");
    // A button's index is its response id. GTK's own responses are negative, so the two cannot
    // clash.
    for (size_t i = 0; i < buttons.size(); ++i) gtk_dialog_add_button(GTK_DIALOG(dlg), buttons[i].c_str(), static_cast<int>(i));
    for (size_t i = 0; i < buttons.size(); ++i) {
      if (buttons[i] == opts.DefaultButton) gtk_dialog_set_default_response(GTK_DIALOG(dlg), static_cast<int>(i));
    }
    const int r = gtk_dialog_run(GTK_DIALOG(dlg));
    gtk_widget_destroy(dlg);
    // With buttons "Yes" and "No", a click on the second gives 1 and returns "No". Closing the
    // dialog gives a negative id, which falls through to CancelButton, or to the first button when
    // that is empty.
    if (r >= 0 && static_cast<size_t>(r) < buttons.size()) return buttons[static_cast<size_t>(r)];
    return opts.CancelButton.empty() ? buttons.front() : opts.CancelButton;
  });
}

void SetErrorBoxAutoCloseForTests(bool on) { gAutoCloseErrorBox = on; }

ErrorBox ShowErrorBox(std::string_view title, std::string_view text) {
  // GTK needs terminated strings, which a string_view does not promise.
  const std::string t(title), m(text);
  if (DisplayAvailable()) {
    GtkWidget* dlg = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", m.c_str());
    gtk_window_set_title(GTK_WINDOW(dlg), t.c_str());
    // The timer fires inside gtk_dialog_run's nested loop and answers as a click on OK would,
    // after 300 ms.
    if (gAutoCloseErrorBox.load()) {
      g_timeout_add(
          300,
          [](gpointer d) -> gboolean {
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
            return G_SOURCE_REMOVE;
          },
          dlg);
    }
    gtk_dialog_run(GTK_DIALOG(dlg));
    gtk_widget_destroy(dlg);
    while (gtk_events_pending()) gtk_main_iteration();
    return ErrorBox::kToolkit;
  }
  // Reached when GTK could not start. Without a display variable zenity could not open a box
  // either, so it is not tried.
  if (env::Get("DISPLAY").empty() && env::Get("WAYLAND_DISPLAY").empty()) return ErrorBox::kNone;
  if (!paths::LookPath("zenity")) return ErrorBox::kNone;
  // The arguments go as a list, and --no-markup keeps characters such as "<" in the text literal.
  auto run = process::Run({.argv = {"zenity", "--error", "--no-markup", "--title", t, "--text", m},
                           .stdoutMode = process::Stream::kDiscard,
                           .stderrMode = process::Stream::kDiscard});
  return run.has_value() && run->ending == process::Ending::kExited ? ErrorBox::kZenity : ErrorBox::kNone;
}

}  // namespace tendra::shell

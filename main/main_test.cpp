/*
 * Starts the built program as a child process over a private config folder and checks what shows
 * from outside: its output, exit status, log, database and bridge answers. In the bridge tests
 * Spawn starts it, the address line on its output gives the port and token, HTTP posts drive it,
 * and a signal followed by waitpid ends it. ReadUntil gathers the output in a string the caller
 * keeps, so later checks still see earlier lines. Where a test starts the program twice, both runs
 * share the config folder, and the second finds what the first left. The failure texts are checked
 * directly, without a process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <httplib.h>

#include <chrono>
#include <thread>

#include "backend/base/fileio.h"
#include "backend/base/json.h"
#include "backend/infra/storage/migrate.h"
#include "backend/infra/storage/repositories.h"
#include "backend/platform/process/process.h"
#include "backend/platform/shell/testing/raw_conn.h"
#include "main/startup.h"

extern char** environ;

namespace tendra::program {
namespace {

namespace fs = std::filesystem;

// Counts matches that don't overlap, since the search resumes after the end of the last one: "aa"
// is found twice in "aaaa". The searched text must not be empty, or the position would never
// advance and the loop would not end.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(Startup, FailureTextsNameTheRealLog) {
  LogFile none;
  // A default LogFile has no open file, so the hint must say that the log could not be opened
  // instead of naming a path.
  EXPECT_EQ(StartupFailureMessage(Error("boom"), none), "程序启动失败：boom\n\n日志路径：（日志文件无法打开）");
  const std::string web = StartupFailureMessage(Error("cannot start the WebView"), none);
  // rfind with position 0 can match only at the start, so this is a prefix test. The WebView error
  // gets an explanation first, and the original error text must still follow it.
  EXPECT_EQ(web.rfind("无法加载内置网页组件。", 0), 0u) << web;
  EXPECT_NE(web.find("原始错误：cannot start the WebView\n\n日志路径："), std::string::npos) << web;
}

// A new fixture object is made for each test, so no settings, log or database carry over from one
// test to the next. Within a test, two starts given the same Config() share them.
class ProgramTest : public ::testing::Test {
 protected:
  fs::path Config() const { return dir_.Path() / "config"; }
  // The default data folder as the program derives it from XDG_CONFIG_HOME. It holds even when the
  // settings can't be read, which the broken settings test relies on.
  fs::path LogPath() const { return Config() / "varnel" / "data" / "tendra.log"; }
  fileio::TempDir dir_;
};

TEST_F(ProgramTest, BrokenSettingsLeaveOneFailureEntry) {
  ASSERT_TRUE(fileio::MkdirAll(Config() / "varnel"));
  // The JSON stops after the key, so parsing fails. The program only logs this at first; the same
  // error then comes back from building the application, which ends the run with status 1.
  ASSERT_TRUE(fileio::WriteFileAtomic(Config() / "varnel" / "settings.json", "{\"dataDir\": "));
  auto run = process::Run({.argv = {VARNEL_BINARY, "--no-window"},
                           // No desktop: the failure goes to standard error alone.
                           .extraEnv = {{"XDG_CONFIG_HOME", Config().string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
                           .timeout = std::chrono::seconds(60)});
  ASSERT_TRUE(run.has_value()) << run.error().Text();
  EXPECT_EQ(run->ending, process::Ending::kExited);
  EXPECT_EQ(run->exitCode, 1);
  EXPECT_NE(run->out.find("msg=\"load settings\""), std::string::npos) << run->out;
  // The bridge starts only after the application is built, so a failed start must not print an
  // address line that a reader would take for a running program.
  EXPECT_EQ(run->out.find("Varnel: "), std::string::npos);
  EXPECT_NE(run->out.find("启动失败，详见 " + LogPath().string()), std::string::npos) << run->out;
  EXPECT_NE(run->err.find("Varnel瓦讷标书查重 - 启动失败\n初始化失败：load settings: parse settings: "),
            std::string::npos)
      << run->err;

  auto log = fileio::ReadFile(LogPath());
  ASSERT_TRUE(log.has_value());
  // One start line and one failure entry: the error is met twice on the way out but may reach the
  // log file as a failure only once.
  EXPECT_EQ(Count(*log, "tendra starting at "), 1u) << *log;
  EXPECT_EQ(Count(*log, " 初始化失败：load settings: parse settings: "), 1u) << *log;
  EXPECT_NE(log->find("日志路径：" + LogPath().string() + "\n"), std::string::npos) << *log;
}

// Starts the program with its standard output on a pipe.
struct Child {
  // Stays -1 when the pipe or the spawn failed; callers check it before they signal or wait,
  // because kill with -1 would address many processes at once.
  pid_t pid = -1;
  // The read end of the pipe, owned by the caller, who closes it after the last read.
  int out = -1;
};

// Runs the program without a window, with standard input from /dev/null and standard output on the
// pipe. Standard error is inherited, so its messages appear in the test's own output.
Child Spawn(const fs::path& config, const std::vector<std::string>& extraEnv = {}) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The test's own entries come before the inherited ones, and an inherited XDG_CONFIG_HOME is
  // dropped, so the child can't fall back to the user's real settings and data.
  std::vector<std::string> env{"XDG_CONFIG_HOME=" + config.string()};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) env.emplace_back(*e);
  }
  // These pointers refer to the strings in env, so env must be complete first: adding to it later
  // could move the strings and leave the pointers dangling. The closing null marks the end of the
  // list.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string bin = VARNEL_BINARY, flag = "--no-window";
  char* argv[] = {bin.data(), flag.data(), nullptr};
  Child c;
  if (posix_spawn(&c.pid, bin.c_str(), &fa, nullptr, argv, envp.data()) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  // The parent must give up its write end, or the pipe would never report its end after the child
  // has exited and ReadUntil would wait out its rounds.
  close(fds[1]);
  c.out = fds[0];
  return c;
}

// Reads until text holds what (or the pipe ends, or a minute passes).
bool ReadUntil(int fd, std::string& text, const std::string& what) {
  // Text already read counts, so a call whose target has arrived returns without touching the
  // pipe. Otherwise it makes at most 600 rounds, each waiting up to 100 ms for data; a quiet round
  // just uses up one of them.
  for (int waited = 0; text.find(what) == std::string::npos && waited < 600; ++waited) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    // Zero bytes means that the write end is closed and nothing more can come; what was read so
    // far still decides the result.
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text.find(what) != std::string::npos;
}

TEST_F(ProgramTest, ServesAloneAndEndsCleanlyOnEachStopSignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    Child c = Spawn(Config());
    ASSERT_GT(c.pid, 0);
    std::string out;
    ASSERT_TRUE(ReadUntil(c.out, out, "Varnel: ")) << out;
    // Log records share standard output with the address line, so it need not be the first line,
    // and its place is searched for.
    const size_t at = out.find("Varnel: ");
    for (int i = 0; i < 100 && out.find('\n', at) == std::string::npos; ++i) ReadUntil(c.out, out, "\n");
    // One line of its own: "Varnel: http://127.0.0.1:<port>/?launch=<64 hex digits>".
    ASSERT_TRUE(at == 0 || out[at - 1] == '\n') << out;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    const std::string prefix = "Varnel: http://127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const size_t q = line.find("/?launch=");
    ASSERT_NE(q, std::string::npos) << line;
    EXPECT_GT(q, prefix.size());
    // The port is what lies between the prefix and the query. With port 47115 the prefix takes 25
    // characters and q is 30, so the five characters from 25 on are checked for digits.
    EXPECT_EQ(line.substr(prefix.size(), q - prefix.size()).find_first_not_of("0123456789"), std::string::npos);
    // The 9 is the length of "/?launch=", so the token starts right behind it.
    const std::string token = line.substr(q + 9);
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    EXPECT_EQ(Count(out, "Varnel: "), 1u);
    kill(c.pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
    // What the child wrote before it exited stays in the pipe, so the shutdown record can still be
    // read after waitpid.
    ReadUntil(c.out, out, "tendra shutdown");
    close(c.out);
    // WIFEXITED tells a normal return from death by the signal itself: without the program's
    // handler, SIGTERM or SIGINT would kill it and this check would fail.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(out.find("msg=\"tendra shutdown\""), std::string::npos) << out;
  }
  auto log = fileio::ReadFile(LogPath());
  ASSERT_TRUE(log.has_value());
  // Both rounds of the loop used one config folder, so the second run appended to the log of the
  // first.
  EXPECT_EQ(Count(*log, "tendra starting at "), 2u) << *log;
  EXPECT_EQ(Count(*log, "\n"), 2u) << *log;  // nothing but the start lines
  EXPECT_TRUE(fs::exists(Config() / "varnel" / "data" / "tendra.db"));
}

// The bridge address and token of a started program's "Varnel: " line.
struct Launch {
  int port = 0;
  std::string token;
};

// Returns port 0 when the address line doesn't come or can't be split; callers test the port
// before they connect. The output read so far stays in out for the failure message.
Launch ReadLaunch(int fd, std::string& out) {
  if (!ReadUntil(fd, out, "Varnel: ")) return {};
  const size_t at = out.find("Varnel: ");
  for (int i = 0; i < 100 && out.find('\n', at) == std::string::npos; ++i) ReadUntil(fd, out, "\n");
  const std::string line = out.substr(at, out.find('\n', at) - at);
  // The last colon is the one before the port, because the token behind it holds only hex digits
  // and the other colons come earlier in the line.
  const size_t colon = line.rfind(':');
  const size_t q = line.find("/?launch=");
  if (colon == std::string::npos || q == std::string::npos) return {};
  return {std::stoi(line.substr(colon + 1, q - colon - 1)), line.substr(q + 9)};
}

// Starts the program with its file dialog answering files.
Launch SpawnAnswering(const fs::path& dir, const fs::path& config, const std::vector<std::string>& files, Child& c,
                      std::string& out) {
  // The outer array has a single entry, the whole file list, so three paths are written as [[a, b,
  // c]] and answer one dialog.
  const fs::path answers = dir / "answers.json";
  // If the script can't be written, c keeps its pid of -1 and the caller's first check fails.
  if (!fileio::WriteFileAtomic(answers, Json{{"files", Json::array({files})}}.dump())) return {};
  c = Spawn(config, {"VARNEL_DIALOG_SCRIPT=" + answers.string()});
  return c.pid > 0 ? ReadLaunch(c.out, out) : Launch{};
}

// Quitting while an analysis runs: the program cancels it, ends cleanly (under
// the sanitizers too: they fail the exit status), and the next start finds the
// job ended rather than running.
TEST_F(ProgramTest, QuittingDuringAnAnalysisEndsCleanly) {
  std::vector<std::string> bids;
  for (const char* name : {"bid_road_original.docx", "bid_road_edited.docx", "bid_hospital_other.docx"}) {
    const fs::path to = dir_.Path() / name;
    fs::copy_file(fs::path(TEST_DOCUMENTS_DIR) / name, to);
    bids.push_back(to.string());
  }
  Child c;
  std::string out;
  const Launch launch = SpawnAnswering(dir_.Path(), Config(), bids, c, out);
  ASSERT_GT(c.pid, 0);
  ASSERT_GT(launch.port, 0) << out;
  httplib::Client http("127.0.0.1", launch.port);
  http.set_read_timeout(60, 0);
  const httplib::Headers auth{{"X-Varnel-Token", launch.token}};
  // Arguments travel as a JSON array in call order and the answer comes back under "result". A
  // failed request gives null, whose "result" has size 0, so the size checks below fail instead of
  // passing by accident.
  auto call = [&](const std::string& service, const std::string& method, const Json& args) -> Json {
    auto r = http.Post("/__bridge/call/" + service + "/" + method, auth, args.dump(), "application/json");
    if (!r || r->status != 200) return Json();
    return Json::parse(r->body, nullptr, false);
  };
  const Json project = call("ProjectService", "CreateProject", Json::array({"退出测试"}));
  const std::string projectId = project.value("result", Json::object()).value("id", "");
  ASSERT_FALSE(projectId.empty()) << project.dump();
  ASSERT_EQ(call("DocumentService", "OpenFileDialog", Json::array())["result"].size(), 3u);
  ASSERT_EQ(call("DocumentService", "ImportDocuments", Json::array({projectId, bids}))["result"].size(), 3u);
  bool parsed = false;
  for (int i = 0; i < 600 && !parsed; ++i) {
    const Json docs = call("DocumentService", "ListDocuments", Json::array({projectId}))["result"];
    // Worked out afresh in each round: the list must hold three documents, and one that isn't
    // "parsed" yet turns the flag off again. A document that failed therefore uses up the rounds
    // and fails the check after the loop.
    parsed = docs.is_array() && docs.size() == 3;
    for (const Json& d : docs) parsed = parsed && d.value("status", "") == "parsed";
    if (!parsed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(parsed);
  const Json started = call("CompareService", "StartCompare", Json::array({Json{{"projectId", projectId}}}));
  const std::string jobId = started.value("result", "");
  ASSERT_FALSE(jobId.empty()) << started.dump();

  // Sent as soon as the job has its ID, to catch the analysis while it still runs.
  kill(c.pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
  ReadUntil(c.out, out, "tendra shutdown");
  close(c.out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;

  Child again = Spawn(Config());
  ASSERT_GT(again.pid, 0);
  std::string out2;
  const Launch second = ReadLaunch(again.out, out2);
  ASSERT_GT(second.port, 0) << out2;
  httplib::Client http2("127.0.0.1", second.port);
  auto r = http2.Post("/__bridge/call/CompareService/GetJobStatus", {{"X-Varnel-Token", second.token}},
                      Json::array({jobId}).dump(), "application/json");
  ASSERT_TRUE(r);
  const Json job = Json::parse(r->body, nullptr, false);
  const std::string ended = job.value("result", Json::object()).value("status", "");
  // "completed" is accepted too, since a quick analysis may finish before the signal takes effect.
  // What must not remain is a job still stored as running.
  EXPECT_TRUE(ended == "completed" || ended == "cancelled" || ended == "failed") << r->body;
  kill(again.pid, SIGTERM);
  ASSERT_EQ(waitpid(again.pid, &status, 0), again.pid);
  close(again.out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The bridge calls of one started program.
class Bridged {
 public:
  explicit Bridged(const Launch& launch) : http_("127.0.0.1", launch.port), auth_{{"X-Varnel-Token", launch.token}} {
    http_.set_read_timeout(60, 0);
  }
  // Gives null when the request fails or the status isn't 200, and a discarded value when the body
  // isn't JSON; it doesn't throw for either.
  Json Call(const std::string& service, const std::string& method, const Json& args) {
    auto r = http_.Post("/__bridge/call/" + service + "/" + method, auth_, args.dump(), "application/json");
    if (!r || r->status != 200) return Json();
    return Json::parse(r->body, nullptr, false);
  }
  // Polls the project's documents until none is "pending" or "parsing".
  Json SettledDocuments(const std::string& projectId) {
    Json docs;
    // Up to 1200 rounds with 100 ms between them, so about two minutes plus the time of the calls.
    // When they run out, the last answer is returned unsettled, so callers must check the statuses
    // themselves.
    for (int i = 0; i < 1200; ++i) {
      docs = Call("DocumentService", "ListDocuments", Json::array({projectId}))["result"];
      // An empty list doesn't count as settled, while "failed" does, because such a document won't
      // change by waiting.
      bool settled = docs.is_array() && !docs.empty();
      for (const Json& d : docs)
        settled = settled && d.value("status", "") != "pending" && d.value("status", "") != "parsing";
      if (settled) return docs;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return docs;
  }

 private:
  httplib::Client http_;
  httplib::Headers auth_;
};

// A program killed while its documents wait for their parse: the next start
// parses them, and fails the one whose file went away with the reason. Before,
// they stayed "pending" or "parsing" for good.
TEST_F(ProgramTest, DocumentsLeftWaitingByAKillParseAtTheNextStart) {
  std::vector<std::string> bids;
  for (const auto& entry : fs::directory_iterator(TEST_DOCUMENTS_DIR)) {
    const std::string name = entry.path().filename().string();
    const std::string ext = entry.path().extension().string();
    // The scans parse only by recognition, and the renamed DOCX never parses.
    if ((ext != ".docx" && ext != ".doc" && ext != ".pdf") || name.find("scan") != std::string::npos ||
        name == "docx_renamed.doc")
      continue;
    // A folder of their own, so a source file can later be removed by name without touching the
    // config folder or the dialog script.
    const fs::path to = dir_.Path() / "bids" / name;
    fs::create_directories(to.parent_path());
    fs::copy_file(entry.path(), to);
    bids.push_back(to.string());
  }
  // Many documents make it likely that some still wait when the kill comes; with only a few, the
  // parses could all be over.
  ASSERT_GE(bids.size(), 10u);
  Child c;
  std::string out;
  const Launch launch = SpawnAnswering(dir_.Path(), Config(), bids, c, out);
  ASSERT_GT(c.pid, 0);
  ASSERT_GT(launch.port, 0) << out;
  Bridged first(launch);
  const std::string projectId =
      first.Call("ProjectService", "CreateProject", Json::array({"中断导入"})).value("result", Json::object()).value("id", "");
  ASSERT_FALSE(projectId.empty());
  ASSERT_EQ(first.Call("DocumentService", "OpenFileDialog", Json::array())["result"].size(), bids.size());
  ASSERT_EQ(first.Call("DocumentService", "ImportDocuments", Json::array({projectId, bids}))["result"].size(),
            bids.size());
  // SIGKILL can't be handled, so no shutdown code runs and the database keeps the documents'
  // states as they were at that moment.
  kill(c.pid, SIGKILL);
  int status = 0;
  // Once the child is reaped, its open files and locks are gone, and the test can open the
  // database itself.
  ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
  close(c.out);

  // What the kill left behind, read from the store itself.
  std::string gone;
  {
    auto db = storage::Open(Config() / "varnel" / "data" / "tendra.db");
    ASSERT_TRUE(db) << db.error().Text();
    storage::SQLiteDocumentRepo repo(*db);
    auto unfinished = repo.ListUnfinished({});
    ASSERT_TRUE(unfinished);
    // Guards the test's own premise: with nothing left unfinished, the restart below would prove
    // nothing.
    ASSERT_FALSE(unfinished->empty()) << "every parse ended before the kill";
    gone = unfinished->back().FileName;
    // Takes the source away from a document that was never parsed, so the next start must report
    // it as failed. The database is closed before the program opens it again.
    ASSERT_TRUE(fs::remove(dir_.Path() / "bids" / gone));
    (void)(*db)->Close();
  }

  Child again = Spawn(Config());
  ASSERT_GT(again.pid, 0);
  std::string out2;
  const Launch second = ReadLaunch(again.out, out2);
  ASSERT_GT(second.port, 0) << out2;
  Bridged next(second);
  const Json docs = next.SettledDocuments(projectId);
  // Documents parsed before the kill are in the list as well, so the count shows that none was
  // lost or added twice.
  ASSERT_EQ(docs.size(), bids.size()) << docs.dump();
  for (const Json& d : docs) {
    SCOPED_TRACE(d.value("fileName", ""));
    if (d.value("fileName", "") == gone) {
      EXPECT_EQ(d.value("status", ""), "failed");
      EXPECT_EQ(d.value("errorMsg", ""), "[ERR_INVALID_ARG] 文件不存在: " + gone);
    } else {
      EXPECT_EQ(d.value("status", ""), "parsed") << d.dump();
    }
  }
  kill(again.pid, SIGTERM);
  ASSERT_EQ(waitpid(again.pid, &status, 0), again.pid);
  close(again.out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The program's own bridge under abuse: 200 idle connections leave a call
// answered within a second, and a chunked body past the 64 MiB cap is answered
// 413 while it is still being sent.
TEST_F(ProgramTest, TheBridgeHoldsUpUnderIdleSocketsAndEndlessBodies) {
  Child c = Spawn(Config());
  ASSERT_GT(c.pid, 0);
  std::string out;
  const Launch launch = ReadLaunch(c.out, out);
  ASSERT_GT(launch.port, 0) << out;

  // The vector keeps the connections open, with nothing sent on them, through both the quick call
  // and the long body.
  std::vector<std::unique_ptr<shell::testing::RawConn>> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<shell::testing::RawConn>(launch.port));
    ASSERT_TRUE(idle.back()->Ok());
  }
  httplib::Client quick("127.0.0.1", launch.port);
  // One second to connect and one to wait for data: if idle connections held up the bridge, this
  // call would time out and r would be empty.
  quick.set_connection_timeout(1, 0);
  quick.set_read_timeout(1, 0);
  auto r = quick.Post("/__bridge/call/ProjectService/ListProjects", {{"X-Varnel-Token", launch.token}}, "[]",
                      "application/json");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200) << r->body;

  shell::testing::RawConn body(launch.port);
  ASSERT_TRUE(body.Ok());
  // Chunked encoding announces no total length, so the bridge can't refuse the request by its
  // headers and has to count the bytes as they arrive.
  ASSERT_TRUE(body.Send("POST /__bridge/call/ProjectService/ListProjects HTTP/1.1\r\nHost: 127.0.0.1:" +
                        std::to_string(launch.port) + "\r\nX-Varnel-Token: " + launch.token +
                        "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"));
  // Chunk sizes are written in hex: 100000 is 1,048,576 bytes, which matches the 1 << 20 spaces
  // that follow.
  const std::string chunk = "100000\r\n" + std::string(1 << 20, ' ') + "\r\n";  // 1 MiB each
  int answer = 0;
  // At most 400 MiB are offered, far past the cap, and the closing chunk is never sent, so an
  // answer can only come while the body is unfinished. The check for an answer doesn't wait, which
  // keeps the data flowing.
  for (int mib = 0; mib < 400 && answer == 0; ++mib) {
    if (!body.Send(chunk)) break;
    if (body.Readable(std::chrono::milliseconds(0))) answer = body.ReadStatus();
  }
  // A failed send leaves the loop before a status was read; the bridge may have answered before it
  // stopped taking data, so the answer is looked for once more.
  if (answer == 0) answer = body.ReadStatus();
  EXPECT_EQ(answer, 413) << body.Head();
  idle.clear();

  // After the overload, the program must still stop on the signal with status 0.
  kill(c.pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
  close(c.out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace tendra::program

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
#include "backend/platform/process/process.h"
#include "main/startup.h"

extern char** environ;

namespace tendra::program {
namespace {

namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(Startup, FailureTextsNameTheRealLog) {
  LogFile none;
  EXPECT_EQ(StartupFailureMessage(Error("boom"), none), "程序启动失败：boom\n\n日志路径：（日志文件无法打开）");
  const std::string web = StartupFailureMessage(Error("cannot start the WebView"), none);
  EXPECT_EQ(web.rfind("无法加载内置网页组件。", 0), 0u) << web;
  EXPECT_NE(web.find("原始错误：cannot start the WebView\n\n日志路径："), std::string::npos) << web;
}

class ProgramTest : public ::testing::Test {
 protected:
  fs::path Config() const { return dir_.Path() / "config"; }
  fs::path LogPath() const { return Config() / "varnel" / "data" / "tendra.log"; }
  fileio::TempDir dir_;
};

TEST_F(ProgramTest, BrokenSettingsLeaveOneFailureEntry) {
  ASSERT_TRUE(fileio::MkdirAll(Config() / "varnel"));
  ASSERT_TRUE(fileio::WriteFileAtomic(Config() / "varnel" / "settings.json", "{\"dataDir\": "));
  auto run = process::Run({.argv = {VARNEL_BINARY, "--no-window"},
                           // No desktop: the failure goes to standard error alone.
                           .extraEnv = {{"XDG_CONFIG_HOME", Config().string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
                           .timeout = std::chrono::seconds(60)});
  ASSERT_TRUE(run.has_value()) << run.error().Text();
  EXPECT_EQ(run->ending, process::Ending::kExited);
  EXPECT_EQ(run->exitCode, 1);
  EXPECT_NE(run->out.find("msg=\"load settings\""), std::string::npos) << run->out;
  EXPECT_EQ(run->out.find("Varnel: "), std::string::npos);
  EXPECT_NE(run->out.find("启动失败，详见 " + LogPath().string()), std::string::npos) << run->out;
  EXPECT_NE(run->err.find("Varnel瓦讷标书查重 - 启动失败\n初始化失败：load settings: parse settings: "),
            std::string::npos)
      << run->err;

  auto log = fileio::ReadFile(LogPath());
  ASSERT_TRUE(log.has_value());
  EXPECT_EQ(Count(*log, "tendra starting at "), 1u) << *log;
  EXPECT_EQ(Count(*log, " 初始化失败：load settings: parse settings: "), 1u) << *log;
  EXPECT_NE(log->find("日志路径：" + LogPath().string() + "\n"), std::string::npos) << *log;
}

// Starts the program with its standard output on a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child Spawn(const fs::path& config, const std::vector<std::string>& extraEnv = {}) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> env{"XDG_CONFIG_HOME=" + config.string()};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) env.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string bin = VARNEL_BINARY, flag = "--no-window";
  char* argv[] = {bin.data(), flag.data(), nullptr};
  Child c;
  if (posix_spawn(&c.pid, bin.c_str(), &fa, nullptr, argv, envp.data()) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  c.out = fds[0];
  return c;
}

// Reads until text holds what (or the pipe ends, or a minute passes).
bool ReadUntil(int fd, std::string& text, const std::string& what) {
  for (int waited = 0; text.find(what) == std::string::npos && waited < 600; ++waited) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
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
    EXPECT_EQ(line.substr(prefix.size(), q - prefix.size()).find_first_not_of("0123456789"), std::string::npos);
    const std::string token = line.substr(q + 9);
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    EXPECT_EQ(Count(out, "Varnel: "), 1u);
    kill(c.pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
    ReadUntil(c.out, out, "tendra shutdown");
    close(c.out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(out.find("msg=\"tendra shutdown\""), std::string::npos) << out;
  }
  auto log = fileio::ReadFile(LogPath());
  ASSERT_TRUE(log.has_value());
  EXPECT_EQ(Count(*log, "tendra starting at "), 2u) << *log;
  EXPECT_EQ(Count(*log, "\n"), 2u) << *log;  // nothing but the start lines
  EXPECT_TRUE(fs::exists(Config() / "varnel" / "data" / "tendra.db"));
}

// The bridge address and token of a started program's "Varnel: " line.
struct Launch {
  int port = 0;
  std::string token;
};

Launch ReadLaunch(int fd, std::string& out) {
  if (!ReadUntil(fd, out, "Varnel: ")) return {};
  const size_t at = out.find("Varnel: ");
  for (int i = 0; i < 100 && out.find('\n', at) == std::string::npos; ++i) ReadUntil(fd, out, "\n");
  const std::string line = out.substr(at, out.find('\n', at) - at);
  const size_t colon = line.rfind(':');
  const size_t q = line.find("/?launch=");
  if (colon == std::string::npos || q == std::string::npos) return {};
  return {std::stoi(line.substr(colon + 1, q - colon - 1)), line.substr(q + 9)};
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
  const fs::path answers = dir_.Path() / "answers.json";
  ASSERT_TRUE(fileio::WriteFileAtomic(answers, Json{{"files", Json::array({bids})}}.dump()));
  Child c = Spawn(Config(), {"VARNEL_DIALOG_SCRIPT=" + answers.string()});
  ASSERT_GT(c.pid, 0);
  std::string out;
  const Launch launch = ReadLaunch(c.out, out);
  ASSERT_GT(launch.port, 0) << out;
  httplib::Client http("127.0.0.1", launch.port);
  http.set_read_timeout(60, 0);
  const httplib::Headers auth{{"X-Varnel-Token", launch.token}};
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
    parsed = docs.is_array() && docs.size() == 3;
    for (const Json& d : docs) parsed = parsed && d.value("status", "") == "parsed";
    if (!parsed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(parsed);
  const Json started = call("CompareService", "StartCompare", Json::array({Json{{"projectId", projectId}}}));
  const std::string jobId = started.value("result", "");
  ASSERT_FALSE(jobId.empty()) << started.dump();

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
  EXPECT_TRUE(ended == "completed" || ended == "cancelled" || ended == "failed") << r->body;
  kill(again.pid, SIGTERM);
  ASSERT_EQ(waitpid(again.pid, &status, 0), again.pid);
  close(again.out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace tendra::program

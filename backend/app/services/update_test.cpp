/*
 * Tests version comparison, package kinds and the update flow, with a local HTTPS server in place
 * of the product site. A typical test publishes a version document, lets the service check it,
 * starts the update and waits for the job thread, then looks at the emitted phases, the launcher's
 * record and the temporary folder. The remembered offer links the steps: without a successful
 * check ApplyUpdate has nothing to download. Waiting for the job comes before reading results,
 * since events and files come from its thread.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <thread>

#include "backend/app/services/compare_version.h"
#include "backend/app/services/settings_service.h"
#include "backend/app/services/settings_test_support.h"
#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/base/hash.h"
#include "backend/base/paths.h"
#include "backend/platform/http/test_server.h"

namespace tendra::app {
namespace {

namespace fs = std::filesystem;
using testing::RecordingEmitter;
using testing::RecordingLauncher;

// Parts compare as numbers, so 3.7.10 is above 3.7.6, and missing parts count as 0. A small v is
// skipped but a capital one is not: "V3" counts as 0, which puts V3.8 below 3.7.6. A suffix such
// as -beta has no weight, and a part too long for an integer still ranks high.
TEST(CompareVersionTest, Table) {
  struct {
    const char *a, *b;
    int want;
  } cases[] = {
      {"3.7.6", "3.7.6", 0},  {"v3.7.6", "3.7.6", 0}, {"3.7.7", "3.7.6", 1},  {"3.8", "3.7.6", 1},
      {"V3.8", "3.7.6", -1},  {"3.7.10", "3.7.6", 1}, {"3.7", "3.7.0", 0},    {"3.7.6-beta", "3.7.6", 0},
      {"x.9", "0.9", 0},      {"", "0", 0},           {"99999999999999999999999", "1", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(compareVersionStrings(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

// Only the last extension of the last path part counts, so "a.zip.sh" is "other" in spite of its
// .zip.
TEST(UpdateArtifactKindTest, Table) {
  struct {
    const char* path;
    const char* kind;
  } cases[] = {{"/t/a.zip", "archive"},     {"/t/A.ZIP", "archive"},          {"a.7z", "archive"},
               {"x/a.tar.gz", "archive"},   {"a.tar.xz", "archive"},          {"a.deb", "installer"},
               {"a.AppImage", "installer"}, {"a.exe", "other"},               {"a.zip.sh", "other"},
               {"noext", "other"},          {"dir.zip\\file.pdf", "other"},   {" a.deb ", "installer"}};
  for (const auto& c : cases) EXPECT_EQ(updateArtifactKind(c.path), c.kind) << c.path;
}

// Joins one service to the HTTPS server, a real HTTP client and the recording doubles, with a
// window context and a quit callback that only counts.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    ASSERT_TRUE(server_.Ok());
    // TMPDIR points here, and looking up the temporary folder fails if the directory does not
    // exist.
    ASSERT_TRUE(fileio::MkdirAll(dir_.Path() / "tmp"));
    settings::ResetForTests();
    paths::SetProgramDirOverride(dir_.Path() / "prog");
    svc_.SetContext(&ctx_);
    svc_.SetQuit([this] { ++quits_; });
  }
  void TearDown() override {
    paths::SetProgramDirOverride(std::nullopt);
    settings::ResetForTests();
  }

  // Publishes version 3.8.0 and runs a check so that the service remembers it. An empty sha or a
  // size of 0 leaves the member out of the document.
  void Offer(const std::string& downloadUrl, const std::string& sha, int64_t size = 0) {
    Json doc = {{"version", "3.8.0"}, {"downloadUrl", downloadUrl}, {"releaseNotes", "notes"}};
    if (!sha.empty()) doc["sha256"] = sha;
    if (size > 0) doc["fileSizeBytes"] = size;
    server_.Route("/api/version.json", {.body = doc.dump()});
    ASSERT_EQ(svc_.CheckForUpdates().message, "发现新版本 3.8.0");
  }
  // Returns the phases in order with neighbouring repeats merged, because the number of
  // downloading events depends on timing.
  std::vector<std::string> Phases() {
    std::vector<std::string> out;
    for (const Json& e : emitter_.Events()) {
      EXPECT_EQ(e["name"], "update:progress");
      EXPECT_EQ(e["data"]["version"], "3.8.0");
      const std::string phase = e["data"]["phase"];
      if (out.empty() || out.back() != phase) out.push_back(phase);
    }
    return out;
  }
  // Needs at least one event; back() on an empty list is undefined.
  Json Last() { return emitter_.Events().back()["data"]; }
  std::string DownloadPage() const { return "open https://" + server_.HostPort() + "/download.html"; }
  // The one downloaded file left in the temporary folder, or "".
  fs::path Downloaded() {
    // Recursive, because each package lies in a folder of its own below the temporary one.
    for (const auto& e : fs::recursive_directory_iterator(dir_.Path() / "tmp"))
      if (e.is_regular_file()) return e.path();
    return {};
  }
  // The assertion ends only this helper, so a test goes on after a refused start. After the wait,
  // events and files are final.
  void Apply(const std::string& url, bool quit = false) {
    ASSERT_TRUE(svc_.ApplyUpdate(url, quit));
    svc_.WaitForUpdateJob();
  }

  fileio::TempDir dir_;
  env::ScopedEnv xdg_{"XDG_CONFIG_HOME", (dir_.Path() / "config").string()};
  env::ScopedEnv tmp_{"TMPDIR", (dir_.Path() / "tmp").string()};
  // Declared before svc_, whose configuration reads its address and certificate file.
  http::TestHttpsServer server_;
  std::unique_ptr<http::Client> client_ = http::NewCurlClient();
  RecordingLauncher launcher_;
  RecordingEmitter emitter_;
  shell::Context ctx_{};
  std::atomic<int> quits_{0};
  // Last member, so it is destroyed first, while the client, launcher, emitter and context it
  // points to still exist.
  SettingsService svc_{nullptr, nullptr, nullptr, client_.get(), &launcher_, &emitter_,
                       UpdateConfig{server_.HostPort(), server_.CaFile()}};
};

// Serves good and bad documents in turn to one service. A bad one must report the running version
// and its own message, and must not disturb what an earlier good one left.
TEST_F(UpdateTest, VersionDocuments) {
  // Valid JSON, but longer than the 65536 bytes that are kept; the cut falls inside the padding
  // string, so parsing fails.
  const std::string big = R"({"version":"3.9","pad":")" + std::string(70000, 'p') + R"("})";
  struct Case {
    int status;
    std::string body;
    std::string latest, message;
    bool available;
  } cases[] = {
      {200, R"({"version":"3.7.6"})", "3.7.6", "当前已是最新版本", false},
      {200, R"({"version":"v3.7.6","extra":[1]})", "v3.7.6", "当前已是最新版本", false},
      {200, R"({"version":"3.7.7","downloadUrl":"https://h/p.zip"})", "3.7.7", "发现新版本 3.7.7", true},
      {200, R"({"version":"3.8"})", "3.8", "发现新版本 3.8", true},
      {200, R"({"version":"V3.8","downloadUrl":"https://h.test/v.zip"})", "V3.8", "当前已是最新版本", false},
      {200, big, "3.7.6", "更新信息格式无效", false},
      {200, R"({"version":)", "3.7.6", "更新信息格式无效", false},
      {200, R"({"version":"","sha256":"x"})", "3.7.6", "更新信息格式无效", false},
      {200, R"({"version":"3.9","fileSizeBytes":"12"})", "3.7.6", "更新信息格式无效", false},
      {404, "gone", "3.7.6", "更新检查失败", false},
  };
  for (const Case& c : cases) {
    server_.Route("/api/version.json", {.status = c.status, .body = c.body});
    const UpdateCheckDTO r = svc_.CheckForUpdates();
    EXPECT_EQ(r.currentVersion, "3.7.6");
    EXPECT_EQ(r.latestVersion, c.latest) << c.body.substr(0, 40);
    EXPECT_EQ(r.message, c.message) << c.body.substr(0, 40);
    EXPECT_EQ(r.updateAvailable, c.available) << c.body.substr(0, 40);
  }
  // The last good document is remembered, in memory and in the settings file;
  // the failed checks after it left its offer in place.
  EXPECT_EQ(settings::LoadUserSettings()->LastKnownRemoteVersion, "V3.8");
  // V3.8 does not count as newer, yet its offer was stored: the address matches it after trimming
  // and case folding, and is then refused for its host.
  EXPECT_EQ(svc_.ApplyUpdate(" HTTPS://h.test/v.zip", false).error().Text(), "[ERR_UPDATE] 下载地址不在信任域内");
}

TEST_F(UpdateTest, NoProductHostSendsNothing) {
  // No host, but a working client and launcher, so the silence checked below comes from the
  // missing host alone.
  SettingsService none(nullptr, nullptr, nullptr, client_.get(), &launcher_, &emitter_, UpdateConfig{});
  EXPECT_EQ(none.CheckForUpdates().message, "无法连接更新服务器，请稍后重试");
  // ApplyUpdate also tries to open the download page here, and that does nothing without a host.
  EXPECT_EQ(none.ApplyUpdate("", false).error().Text(), "[ERR_UPDATE] 请先检查更新");
  none.OpenDownloadPage();
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_TRUE(launcher_.Calls().empty());

  // A server the client does not trust is as unreachable as none.
  SettingsService untrusted(nullptr, nullptr, nullptr, client_.get(), &launcher_, &emitter_,
                            UpdateConfig{server_.HostPort(), ""});
  EXPECT_EQ(untrusted.CheckForUpdates().message, "无法连接更新服务器，请稍后重试");
}

// The host is lowered and may carry a port; a value with a path or user part is dropped entirely,
// not trimmed down to its host.
TEST_F(UpdateTest, UpdateHostFromTheEnvironment) {
  for (auto [value, want] : {std::pair{"Updates.Example.TEST:8443", "updates.example.test:8443"},
                             {"host.test/evil", ""}, {"user@host.test", ""}, {"", ""}}) {
    env::ScopedEnv e(std::string(kUpdateHostEnv), value);
    env::ScopedEnv ca(std::string(kUpdateCAFileEnv), " /tmp/ca.pem ");
    const UpdateConfig c = UpdateConfigFromEnvironment();
    EXPECT_EQ(c.host, want) << value;
    // The authorities come only with a host they are for.
    EXPECT_EQ(c.caFile, c.host.empty() ? "" : "/tmp/ca.pem") << value;
  }
}

// Refuses offers on another host, on the right host over http or ftp, and a request that does not
// match the offer. In each case the download page opens and the package is not requested.
TEST_F(UpdateTest, OffersOutsideTheProductHostAreRefused) {
  EXPECT_EQ(svc_.ApplyUpdate("", false).error().Text(), "[ERR_UPDATE] 请先检查更新");
  const std::string sha = hash::Sha256Hex("pkg");
  for (const std::string& url : {std::string("https://other.test/p.zip"), "http://" + server_.HostPort() + "/p.zip",
                                 "ftp://" + server_.HostPort() + "/p.zip"}) {
    Offer(url, sha);
    EXPECT_EQ(svc_.ApplyUpdate("", false).error().Text(), "[ERR_UPDATE] 下载地址不在信任域内") << url;
  }
  Offer(server_.Url("/p.zip"), sha);
  EXPECT_EQ(svc_.ApplyUpdate(server_.Url("/other.zip"), false).error().Text(),
            "[ERR_UPDATE] 下载地址无效，已打开下载页");
  for (const std::string& r : server_.Requests()) EXPECT_EQ(r, "/api/version.json");
  // One for the missing offer, three from the loop and one for the address that differs from the
  // offer.
  EXPECT_EQ(launcher_.Calls(), std::vector<std::string>(5, DownloadPage()));
}

// Follows an archive from check to launch. The hash is published with spaces around it and the
// extension is in capitals; neither may matter.
TEST_F(UpdateTest, DownloadWithMatchingHashShowsTheArchive) {
  const std::string body(300000, 'z');
  server_.Route("/pkg/Varnel-3.8.ZIP", {.body = body});
  Offer(server_.Url("/pkg/Varnel-3.8.ZIP"), " " + hash::Sha256Hex(body) + " ");
  // Letter case of the address does not matter.
  Apply("HTTPS://" + server_.HostPort() + "/pkg/Varnel-3.8.ZIP", /*quit=*/true);
  EXPECT_EQ(Phases(), (std::vector<std::string>{"downloading", "verifying", "launching", "done"}));
  EXPECT_EQ(Last()["message"], "便携更新包已下载，并已在资源管理器中选中。请解压后替换运行；本程序不会自动安装。");
  const fs::path file = Downloaded();
  // The seconds in the name vary, so only its start and its end are checked.
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.filename().string().rfind("varnel-update-", 0), 0u);
  EXPECT_TRUE(file.filename().string().ends_with("-Varnel-3.8.ZIP"));
  EXPECT_EQ(fileio::ReadFile(file).value_or(""), body);
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The file stays private and not executable, as an archive is only shown in its folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(launcher_.Calls(), std::vector<std::string>{"show " + file.string()});
  // Counted from the end: done, launching, verifying, then the forced report after the transfer.
  // The offer gave no size, so the server's length of 300000 is the total and the percentage is
  // 100.
  const Json done = emitter_.Events()[emitter_.Events().size() - 4]["data"];  // the last download report
  EXPECT_EQ(done["bytesReceived"], 300000);
  EXPECT_EQ(done["percent"], 100.0);
  EXPECT_EQ(quits_, 0);  // an archive never quits
  EXPECT_FALSE(svc_.UpdateRunning());
}

TEST_F(UpdateTest, WrongOrMissingHashFailsAndOpensTheDownloadPage) {
  server_.Route("/p.deb", {.body = "package"});
  // A wrong hash is found after the download and the file is removed; a missing one fails before
  // any request. The user sees the same message for both.
  for (const std::string& sha : {hash::Sha256Hex("other"), std::string()}) {
    emitter_.Clear();
    Offer(server_.Url("/p.deb"), sha);
    Apply("");
    EXPECT_EQ(Phases(), (std::vector<std::string>{"downloading", "failed"}));
    EXPECT_EQ(Last()["message"], "自动更新失败（SHA256 校验失败），已打开下载页");
    EXPECT_TRUE(Downloaded().empty());
  }
  // The offer without a hash made no request for the package.
  int packageRequests = 0;
  for (const std::string& r : server_.Requests()) packageRequests += r == "/p.deb";
  EXPECT_EQ(packageRequests, 1);
  EXPECT_EQ(launcher_.Calls(), std::vector<std::string>(2, DownloadPage()));

  Offer(server_.Url("/absent.deb"), hash::Sha256Hex("x"));
  Apply("");
  // Shows that an error status is reported as such and not as a failed hash.
  EXPECT_EQ(Last()["message"], "自动更新失败（HTTP 404），已打开下载页");
}

TEST_F(UpdateTest, WithoutLengthProgressCountsAgainstTheOfferedSize) {
  const std::string body(100000, 'q');
  // Without a length header the total stays at the offered 400000, so progress ends at 25 percent
  // although the package is complete.
  server_.Route("/p.AppImage", {.body = body, .noLength = true});
  Offer(server_.Url("/p.AppImage"), hash::Sha256Hex(body), 400000);
  Apply("", /*quit=*/true);
  EXPECT_EQ(Phases(), (std::vector<std::string>{"downloading", "verifying", "launching", "done"}));
  bool sawLater = false;
  for (const Json& e : emitter_.Events()) {
    // The opening event has no bytes yet; only the later ones show that the transfer kept the
    // offered total.
    if (e["data"]["phase"] != "downloading" || e["data"]["bytesReceived"] == 0) continue;
    EXPECT_EQ(e["data"]["bytesTotal"], 400000);
    sawLater = true;
  }
  EXPECT_TRUE(sawLater);
  const fs::path file = Downloaded();
  EXPECT_EQ(launcher_.Calls(), std::vector<std::string>{"start " + file.string()});
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The owner's execute bit was added after the hash matched; the download itself was created with
  // 0600.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The count is final because the job was waited for, and that includes the delay of two seconds
  // before quitting.
  EXPECT_EQ(quits_, 1);  // an installer, asked to, with a window
}

// Holds the server halfway through the body, so the job is certain to be running when the second
// start and the cancel arrive.
TEST_F(UpdateTest, CancelledMidwayAndBusy) {
  const std::string body(200000, 'c');
  // The server's handler may still be looping after this body returns, so what it
  // reads lives as long as the handler does.
  auto atHalf = std::make_shared<std::atomic<bool>>(false);
  auto release = std::make_shared<std::atomic<bool>>(false);
  server_.Route("/p.tar.xz", {.body = body, .noLength = true, .atHalf = [atHalf, release] {
                                *atHalf = true;
                                while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                              }});
  Offer(server_.Url("/p.tar.xz"), hash::Sha256Hex(body));
  ASSERT_TRUE(svc_.ApplyUpdate("", false));
  while (!*atHalf) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(svc_.ApplyUpdate("", false).error().Text(), "[ERR_UPDATE] 更新下载进行中，请稍候或取消后再试");
  // The server is still held, so the job has to end without another byte from it. Releasing it
  // first would let the download complete instead.
  svc_.CancelApplyUpdate();
  svc_.WaitForUpdateJob();
  *release = true;
  EXPECT_EQ(Phases(), (std::vector<std::string>{"downloading", "cancelled"}));
  EXPECT_EQ(Last()["message"], "已取消更新");
  // The half-written file is gone, and the next check shows that a cancel does not open the
  // download page.
  EXPECT_TRUE(Downloaded().empty());
  EXPECT_TRUE(launcher_.Calls().empty());
  svc_.CancelApplyUpdate();  // idle: nothing happens
}

// Checks how each kind is launched and that only an installer quits, although each case asks for
// it.
TEST_F(UpdateTest, LaunchKindsAndFailures) {
  struct Case {
    std::string name;
    std::string verb;
    bool quit;
  } cases[] = {{"p.deb", "open", true}, {"p.7z", "show", false}, {"p.tar.gz", "show", false},
               {"p.bin", "open", false}, {"", "open", false}};
  for (const Case& c : cases) {
    launcher_.Clear();
    emitter_.Clear();
    quits_ = 0;
    // Launched packages are not deleted by the service, so earlier ones are cleared to leave
    // Downloaded a single file to find.
    for (const auto& e : fs::directory_iterator(dir_.Path() / "tmp")) fs::remove_all(e.path());
    server_.Route("/dl/" + c.name, {.body = "bytes of " + c.name});
    Offer(server_.Url("/dl/" + c.name), hash::Sha256Hex("bytes of " + c.name));
    Apply("", /*quit=*/true);
    const fs::path file = Downloaded();
    ASSERT_FALSE(file.empty()) << c.name;
    if (c.name.empty()) {
      EXPECT_TRUE(file.filename().string().ends_with("-varnel-update.exe"));
    }
    EXPECT_EQ(launcher_.Calls(), std::vector<std::string>{c.verb + " " + file.string()}) << c.name;
    EXPECT_EQ(quits_, c.quit ? 1 : 0) << c.name;
  }
  emitter_.Clear();
  // Applies to opening the download page too, but that result is ignored and the message carries
  // the launch error.
  launcher_.FailWith("no file manager");
  server_.Route("/dl/q.zip", {.body = "q"});
  Offer(server_.Url("/dl/q.zip"), hash::Sha256Hex("q"));
  Apply("");
  // The failure comes after launching, so the hash had matched; this is a different message from a
  // failed download.
  EXPECT_EQ(Phases(), (std::vector<std::string>{"downloading", "verifying", "launching", "failed"}));
  EXPECT_EQ(Last()["message"], "无法打开更新包（no file manager），已打开下载页");
}

// This service gets no SetContext, so the job must do its work without sending events.
TEST_F(UpdateTest, EventsOnlyWithAWindowContext) {
  SettingsService headless(nullptr, nullptr, nullptr, client_.get(), &launcher_, &emitter_,
                           UpdateConfig{server_.HostPort(), server_.CaFile()});
  server_.Route("/p.zip", {.body = "x"});
  server_.Route("/api/version.json", {.body = Json{{"version", "3.8.0"}, {"downloadUrl", server_.Url("/p.zip")},
                                                   {"sha256", hash::Sha256Hex("x")}}
                                                  .dump()});
  headless.CheckForUpdates();
  ASSERT_TRUE(headless.ApplyUpdate("", true));
  headless.WaitForUpdateJob();
  EXPECT_TRUE(emitter_.Events().empty());
  // The archive was still shown once, so the empty event list does not come from a job that never
  // ran.
  EXPECT_EQ(launcher_.Calls().size(), 1u);
}

}  // namespace
}  // namespace tendra::app

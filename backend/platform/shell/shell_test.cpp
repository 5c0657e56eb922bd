/*
 * Tests the shell layer from the method table outwards: the table alone, then the loopback bridge
 * over real connections, then uploads, the event hub and the dialogs. Most bridge tests share a
 * fixture that starts a bridge on a free port and counts what reaches the table and the
 * middleware; the limit and upload tests build their own bridge with small caps and short times.
 * Ordinary requests go through httplib, while RawConn sends the malformed, slow or unfinished ones
 * that a proper client would not produce. Waits are bounded, so a broken server shows as a failed
 * check and not as a hang.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/platform/shell/assets.h"
#include "backend/platform/shell/bridge.h"
#include "backend/platform/shell/dialogs.h"
#include "backend/platform/shell/dispatch.h"
#include "backend/platform/shell/events.h"
#include "backend/platform/shell/testing/raw_conn.h"
#include "backend/platform/shell/upload.h"

namespace tendra::shell {
namespace {

using namespace std::chrono_literals;
using testing::RawConn;

// ---- dispatch table ------------------------------------------------------------

Dispatcher SampleTable(std::atomic<int>* calls = nullptr) {
  // A small table with one method per outcome: a plain value, a Result that may be an error, a
  // thrown exception and a Status. The lambda keeps the calls pointer itself, so the counter has
  // to outlive the table; null means nothing is counted.
  Dispatcher d;
  d.Bind<std::string>("App", "Greet", [calls](std::string name) {
    if (calls) ++*calls;
    return "Hello " + (name.empty() ? std::string("tendra") : name) + "!";
  });
  d.Bind<int64_t, bool, std::vector<std::string>>(
      "Svc", "Mix", [](int64_t n, bool flag, std::vector<std::string> list) -> Result<Json> {
        if (n < 0) return Fail("[ERR_INVALID_ARG] n must not be negative");
        return Json{{"n", n}, {"flag", flag}, {"count", list.size()}};
      });
  d.Bind<>("Svc", "Throw", []() -> Status { throw std::runtime_error("boom"); });
  d.Bind<>("Svc", "Nothing", []() -> Status { return Ok(); });
  return d;
}

// Runs the table without any HTTP in between, so the expected texts are the ones Dispatcher and
// the argument readers produce themselves. A row sets either result or error and leaves the other
// null.
TEST(Dispatch, CallsAndRefusals) {
  const Dispatcher d = SampleTable();
  struct Case {
    const char* service;
    const char* method;
    const char* args;
    const char* result;  // compact JSON, or nullptr when an error is expected
    const char* error;   // the expected error text
  };
  // Null reads as the zero value, so a null name greets "tendra" and a null in a list still counts
  // as an element: ["a", null] gives count 2. 3.0 is accepted as the integer 3, while 1.5 is
  // refused. Argument numbers in the errors start at 1, so the list in Mix is argument 3. Expected
  // objects keep their members in the order they were inserted, because the comparison is on text.
  const Case cases[] = {
      {"App", "Greet", R"([""])", R"("Hello tendra!")", nullptr},
      {"App", "Greet", R"([" x "])", R"("Hello  x !")", nullptr},
      {"App", "Greet", R"([null])", R"("Hello tendra!")", nullptr},
      {"Svc", "Mix", R"([3, true, ["a", null]])", R"({"n":3,"flag":true,"count":2})", nullptr},
      {"Svc", "Mix", R"([3.0, null, null])", R"({"n":3,"flag":false,"count":0})", nullptr},
      {"Svc", "Nothing", "[]", "null", nullptr},
      {"Svc", "Mix", R"([-1, true, []])", nullptr, "[ERR_INVALID_ARG] n must not be negative"},
      {"App", "Greet", "[]", nullptr, "[ERR_INVALID_ARG] App.Greet takes 1 arguments, got 0"},
      {"App", "Greet", R"(["a", "b"])", nullptr, "[ERR_INVALID_ARG] App.Greet takes 1 arguments, got 2"},
      {"App", "Greet", "[7]", nullptr, "[ERR_INVALID_ARG] App.Greet argument 1: not a string"},
      {"App", "Greet", R"({"name": "x"})", nullptr, "[ERR_INVALID_ARG] App.Greet: arguments must be a JSON array"},
      {"Svc", "Mix", R"([1.5, true, []])", nullptr, "[ERR_INVALID_ARG] Svc.Mix argument 1: not an integer"},
      {"Svc", "Mix", R"([1, true, [1]])", nullptr, "[ERR_INVALID_ARG] Svc.Mix argument 3: not a list of strings"},
      {"App", "Nope", "[]", nullptr, "[ERR_INVALID_ARG] unknown method App.Nope"},
      {"CompareService", "StartCompare", "[]", nullptr, "[ERR_INTERNAL] service not ready: CompareService"},
      {"Svc", "Throw", "[]", nullptr, "[ERR_INTERNAL] Svc.Throw: boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.service) + "." + c.method + " " + c.args);
    auto r = d.Call(c.service, c.method, Json::parse(c.args));
    if (c.result) {
      ASSERT_TRUE(r.has_value()) << r.error().Text();
      EXPECT_EQ(DumpJson(*r), c.result);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Text(), c.error);
    }
  }
  // Svc is bound three times but listed once, and the failed call to CompareService adds nothing.
  EXPECT_EQ(d.Services(), (std::vector<std::string>{"App", "Svc"}));
}

// ---- bridge ----------------------------------------------------------------------

constexpr EmbeddedFile kFiles[] = {
    {"index.html", "<!doctype html><title>t</title>"},
    {"assets/app.js", "console.log(1)"},
};

// Counts the calls that are inside Test.Meet at once; each waits (bounded) until
// two are in, so two calls that overlap both return true.
struct Meeting {
  // The count only grows, so one Meeting serves one pair of calls; gtest builds a new fixture, and
  // with it a new Meeting, for each test.
  std::mutex mu;
  std::condition_variable cv;
  int inside = 0;
  bool Meet() {
    std::unique_lock lock(mu);
    ++inside;
    cv.notify_all();
    // Returns the predicate's value, so a call whose partner never comes gives false after 20
    // seconds. If the bridge ran the calls one after the other, the first would time out alone
    // with inside at 1.
    return cv.wait_for(lock, 20s, [&] { return inside >= 2; });
  }
};

// Starts a bridge with a middleware and two counters for each test. Tests compare the counters to
// tell whether a request got past the checks, since a status alone does not show that nothing ran.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table is filled before the bridge starts, because Dispatcher is read without a lock once
    // calls come in.
    table_ = SampleTable(&greets_);
    table_.Bind<>("Test", "Meet", [this] { return meeting_.Meet(); });
    // Port 0 lets the system choose a free port, which Port() reports after Start. The 4096 byte
    // cap keeps oversized bodies small, and the 200 ms heartbeat lets a test see a ping quickly.
    bridge_ = std::make_unique<Bridge>(table_, hub_, assets_,
                                       [this](const HttpRequest& req, HttpResponse& res) {
                                         // The comparison is a prefix check. Returning false
                                         // leaves the request to the rest of the bridge, which is
                                         // how "/" still gets its page with this middleware in
                                         // place.
                                         if (req.path.rfind("/img-deriv/", 0) != 0) return false;
                                         ++derivs_;
                                         res.contentType = "image/jpeg";
                                         res.body = "jpeg";
                                         return true;
                                       },
                                       BridgeOptions{.port = 0, .maxBodyBytes = 4096, .heartbeat = 200ms});
    // A fatal failure in SetUp makes gtest skip the test body, so tests may rely on a running
    // bridge.
    ASSERT_TRUE(bridge_->Start().has_value());
  }
  void TearDown() override { bridge_->Stop(); }

  httplib::Client Client() {
    httplib::Client c("127.0.0.1", bridge_->Port());
    // Longer than the 20 seconds Meeting waits, so a call that met nobody comes back as the answer
    // false and not as a client timeout.
    c.set_read_timeout(30, 0);
    return c;
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(bridge_->Port()); }
  httplib::Headers Auth() const { return {{"X-Varnel-Token", bridge_->Token()}}; }

  // Makes one call on a connection of its own and unpacks the answer. A transport failure becomes
  // "http -1" and another status "http <status>"; an error of the call itself arrives with status
  // 200 in the "error" member and is passed on as text.
  Result<Json> Call(const std::string& service, const std::string& method, const std::string& args) {
    auto c = Client();
    auto r = c.Post(("/__bridge/call/" + service + "/" + method).c_str(), Auth(), args, "application/json");
    if (!r || r->status != 200) return Fail("http " + std::to_string(r ? r->status : -1));
    auto j = ParseJson(r->body);
    if (!j) return std::unexpected(j.error());
    if (j->contains("error")) return Fail((*j)["error"].get<std::string>());
    return (*j)["result"];
  }

  // Two calls of Test.Meet on two connections at once; both inside together.
  void ExpectTwoCallsMeet() {
    Result<Json> a, b;
    std::thread ta([&] { a = Call("Test", "Meet", "[]"); });
    std::thread tb([&] { b = Call("Test", "Meet", "[]"); });
    ta.join();
    tb.join();
    // ASSERT leaves only this helper, not the test that called it; the failure is still recorded.
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_EQ(*a, true);
    EXPECT_EQ(*b, true);
  }

  Dispatcher table_;
  std::atomic<int> greets_{0};
  std::atomic<int> derivs_{0};
  Meeting meeting_;
  EventHub hub_;
  AssetServer assets_{kFiles};
  // Declared last so that it is destroyed first, while the table, hub, assets and counters it was
  // built with still exist.
  std::unique_ptr<Bridge> bridge_;
};

// A second bridge asking for the first one's port gets a port of its own, and
// each answers for itself.
TEST_F(BridgeTest, ATakenPortIsNotShared) {
  Dispatcher other;
  other.Bind<>("App", "Who", [] { return std::string("second"); });
  EventHub hub;
  Bridge second(other, hub, assets_, nullptr, BridgeOptions{.port = bridge_->Port()});
  // Start succeeds although the port is taken, and Port() then tells the real one. A caller has to
  // read the port after Start and not reuse the one it asked for.
  ASSERT_TRUE(second.Start().has_value());
  EXPECT_NE(second.Port(), bridge_->Port());
  for (int i = 0; i < 8; ++i) {
    auto r = Call("App", "Who", "[]");
    EXPECT_FALSE(r.has_value()) << "the first bridge has no App.Who";
  }
  second.Stop();
}

// Checks who may reach what: token by header, cookie or launch query, then Host, Origin and body
// size. Each refused row must leave both counters unchanged, so a refusal that came after the
// method had run would fail here.
TEST_F(BridgeTest, GateRefusesBeforeAnythingRuns) {
  const std::string port = std::to_string(bridge_->Port());
  const std::string token = bridge_->Token();
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    httplib::Headers headers;
    std::string body;
    int status;
    int greets;  // calls of App.Greet this request makes
    int derivs;  // middleware answers for /img-deriv/
  };
  const std::string greet = "/__bridge/call/App/Greet";
  // Most refused rows differ from the accepted "header token" row in one thing, which shows that
  // the one thing is enough. A missing Origin passes, but one that is present has to name this
  // host and port, and "null" does not. A Host without the port is refused as well. The oversized
  // body has 8004 bytes against the cap of 4096. The page itself needs no token.
  const Case cases[] = {
      {"no token", "POST", greet, {}, R"(["x"])", 403, 0, 0},
      {"bad token", "POST", greet, {{"X-Varnel-Token", std::string(64, 'a')}}, R"(["x"])", 403, 0, 0},
      {"token prefix", "POST", greet, {{"X-Varnel-Token", token.substr(0, 32)}}, R"(["x"])", 403, 0, 0},
      {"foreign host", "POST", greet, {{"X-Varnel-Token", token}, {"Host", "evil.example:" + port}}, R"(["x"])", 403, 0, 0},
      {"host without port", "POST", greet, {{"X-Varnel-Token", token}, {"Host", "127.0.0.1"}}, R"(["x"])", 403, 0, 0},
      {"foreign origin", "POST", greet, {{"X-Varnel-Token", token}, {"Origin", "http://evil.example"}}, R"(["x"])", 403, 0, 0},
      {"null origin", "POST", greet, {{"X-Varnel-Token", token}, {"Origin", "null"}}, R"(["x"])", 403, 0, 0},
      {"other port origin", "POST", greet, {{"X-Varnel-Token", token}, {"Origin", "http://127.0.0.1:1"}}, R"(["x"])", 403, 0, 0},
      {"cookie of another name", "POST", greet, {{"Cookie", "other=" + token}}, R"(["x"])", 403, 0, 0},
      {"events without token", "GET", "/__bridge/events", {}, "", 403, 0, 0},
      {"derivative without token", "GET", "/img-deriv/abc/t", {}, "", 403, 0, 0},
      {"bad launch token", "GET", "/?launch=" + std::string(64, 'b'), {}, "", 403, 0, 0},
      {"header token", "POST", greet, {{"X-Varnel-Token", token}}, R"(["x"])", 200, 1, 0},
      {"own origin", "POST", greet, {{"X-Varnel-Token", token}, {"Origin", "http://127.0.0.1:" + port}}, R"(["x"])", 200, 1, 0},
      {"localhost", "POST", greet, {{"X-Varnel-Token", token}, {"Host", "localhost:" + port}}, R"(["x"])", 200, 1, 0},
      {"session cookie", "POST", greet, {{"Cookie", "a=b; varnel_session=" + token}}, R"(["x"])", 200, 1, 0},
      {"derivative with token", "GET", "/img-deriv/abc/t", {{"X-Varnel-Token", token}}, "", 200, 0, 1},
      {"body over the cap", "POST", greet, {{"X-Varnel-Token", token}}, "[\"" + std::string(8000, 'x') + "\"]", 413, 0, 0},
      {"page without token", "GET", "/", {}, "", 200, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counters run on through the whole table of cases, so each row compares the difference
    // and not the total.
    const int greetsBefore = greets_.load(), derivsBefore = derivs_.load();
    auto cl = Client();
    httplib::Result r = std::string(c.method) == "GET" ? cl.Get(c.path.c_str(), c.headers)
                                                       : cl.Post(c.path.c_str(), c.headers, c.body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(greets_.load() - greetsBefore, c.greets);
    EXPECT_EQ(derivs_.load() - derivsBefore, c.derivs);
    // Without these headers a browser does not let a page of another origin read an answer. The
    // check covers accepted and refused requests alike.
    for (const auto& [k, v] : r->headers) EXPECT_NE(k.rfind("Access-Control-", 0), 0u) << k;
    // The policy has to be on refusals and derivatives too, not just on the page.
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"), kContentSecurityPolicy);
  }
}

// Follows the first visit: the address carries the token once, the answer stores it in a cookie
// and redirects. httplib does not follow redirects by default, so the 303 itself can be examined.
TEST_F(BridgeTest, LaunchQueryBecomesAStrictHttpOnlyCookie) {
  auto c = Client();
  auto r = c.Get(("/projects?launch=" + bridge_->Token()).c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  // The redirect keeps the path and loses the query, so the token does not stay in the address the
  // browser shows.
  EXPECT_EQ(r->get_header_value("Location"), "/projects");
  EXPECT_EQ(r->get_header_value("Set-Cookie"),
            "varnel_session=" + bridge_->Token() + "; Path=/; HttpOnly; SameSite=Strict");
  // A decoded line break must not reach the header.
  auto odd = c.Get(("/a%0d%0aX-Injected:%201?launch=" + bridge_->Token()).c_str());
  // %0d%0a decodes to a line break, and copied into Location it would begin a new header line.
  // Such a path is replaced by "/", while the launch itself still succeeds.
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->status, 303);
  EXPECT_EQ(odd->get_header_value("Location"), "/");
  EXPECT_FALSE(odd->has_header("X-Injected"));
}

// Fixes how a failed call looks to the page: a JSON object with an "error" text, mostly with
// status 200. The thrown "boom", which the dispatch test sees in full, must not show in the
// bridge's answer.
TEST_F(BridgeTest, CallErrorsAreAnswersNotCrashes) {
  struct Case {
    const char* path;
    std::string body;
    const char* contentType;
    int status;
    const char* error;
  };
  // A null error means that only the start of the text is compared. One hundred nested arrays are
  // well formed JSON, yet they are refused like the broken text, because the bridge limits how
  // deep arguments may nest. The wrong content type is the one row with a status other than 200.
  const Case cases[] = {
      {"/__bridge/call/App/Missing", "[]", "application/json", 200, "[ERR_INVALID_ARG] unknown method App.Missing"},
      {"/__bridge/call/App/Greet", "[1]", "application/json", 200, "[ERR_INVALID_ARG] App.Greet argument 1: not a string"},
      {"/__bridge/call/App/Greet", "[\"x\"", "application/json", 200, nullptr},
      {"/__bridge/call/App/Greet", std::string(100, '[') + std::string(100, ']'), "application/json", 200, nullptr},
      {"/__bridge/call/App", "[]", "application/json", 200,
       "[ERR_INVALID_ARG] call path must be /__bridge/call/<Service>/<Method>"},
      {"/__bridge/call/App/Greet", "[\"x\"]", "text/plain", 415,
       "[ERR_INVALID_ARG] arguments must be sent as application/json"},
      // What went wrong inside reaches the log; the page gets it in the user's words.
      {"/__bridge/call/Svc/Throw", "[]", "application/json", 200,
       "[ERR_INTERNAL] 操作未能完成：请重试；如仍失败，请查看数据文件夹中的日志 tendra.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + std::string(" ") + c.body.substr(0, 20));
    auto cl = Client();
    auto r = cl.Post(c.path, Auth(), c.body, c.contentType);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    auto j = ParseJson(r->body);
    ASSERT_TRUE(j.has_value()) << r->body;
    ASSERT_TRUE(j->contains("error")) << r->body;
    const std::string err = (*j)["error"].get<std::string>();
    if (c.error) {
      EXPECT_EQ(err, c.error);
    } else {
      // The rest of the text comes from the JSON parser, so only the fixed prefix is checked.
      EXPECT_EQ(err.rfind("[ERR_INVALID_ARG] arguments are not JSON: ", 0), 0u) << err;
    }
  }
  // Text outside ASCII has to pass through request and answer unchanged.
  auto ok = Call("App", "Greet", R"(["页"])");
  ASSERT_TRUE(ok.has_value()) << ok.error().Text();
  EXPECT_EQ(*ok, "Hello 页!");
}

TEST_F(BridgeTest, AssetsAndTheirFallback) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* body;
  };
  // "/settings" names no file and gets the index page, so an address made up by the page's own
  // navigation still loads. A missing file under /assets/ stays a 404, because answering a script
  // request with HTML would hide the mistake. An unknown path under /__bridge/ is a 404 too, and a
  // POST to an asset is a 405.
  const Case cases[] = {
      {"GET", "/", 200, "<!doctype html><title>t</title>"},
      {"GET", "/assets/app.js", 200, "console.log(1)"},
      {"GET", "/settings", 200, "<!doctype html><title>t</title>"},
      {"GET", "/assets/missing.js", 404, nullptr},
      {"GET", "/__bridge/other", 404, nullptr},
      {"POST", "/index.html", 405, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    auto cl = Client();
    auto r = std::string(c.method) == "GET" ? cl.Get(c.path, Auth()) : cl.Post(c.path, Auth(), "x", "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    if (c.body) {
      EXPECT_EQ(r->body, c.body);
    }
  }
  auto cl = Client();
  // Sent without a token: the page's files are served before the session exists.
  auto js = cl.Get("/assets/app.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
}

TEST_F(BridgeTest, SlowCallsOverlap) { ExpectTwoCallsMeet(); }

// Reads one event stream on a thread of its own, collecting what arrives.
class StreamReader {
 public:
  // The thread starts at once and takes copies of the port and token, because the constructor's
  // parameters are gone before it ends. The shared members are guarded by mu_, which the waiting
  // methods take as well.
  StreamReader(int port, std::string token) {
    thread_ = std::thread([this, port, token] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(60, 0);
      // The first callback sees the status as soon as the head is in, the second gets the body
      // piece by piece. A plain Get would return only at the end of a stream that stays open.
      // Returning true keeps the transfer going.
      auto r = c.Get("/__bridge/events", {{"X-Varnel-Token", token}},
                     [this](const httplib::Response& res) {
                       std::lock_guard lock(mu_);
                       status_ = res.status;
                       cv_.notify_all();
                       return true;
                     },
                     [this](const char* data, size_t n) {
                       std::lock_guard lock(mu_);
                       text_.append(data, n);
                       cv_.notify_all();
                       return true;
                     });
      // Reached once the stream has ended or failed. Setting ended_ releases waiters that would
      // otherwise sit out their 20 seconds.
      std::lock_guard lock(mu_);
      ended_ = true;
      if (r && status_ == 0) status_ = r->status;
      cv_.notify_all();
    });
  }
  ~StreamReader() {
    // The join waits for the stream to end, so a test with open streams has to stop the bridge
    // before its readers are destroyed. Heartbeats would otherwise keep the read timeout from
    // striking.
    if (thread_.joinable()) thread_.join();
  }
  // Waits (bounded) until the text holds what, or the stream ended.
  bool WaitFor(const std::string& what) {
    std::unique_lock lock(mu_);
    // The wait also ends when the stream does, so the text is searched again: a stream that closed
    // without the text gives false.
    return cv_.wait_for(lock, 20s, [&] { return text_.find(what) != std::string::npos || ended_; }) &&
           text_.find(what) != std::string::npos;
  }
  int WaitStatus() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 20s, [&] { return status_ != 0 || ended_; });
    // Still 0 when no answer came in time or the connection failed before a head arrived.
    return status_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string text_;
  int status_ = 0;
  bool ended_ = false;
  std::thread thread_;
};

// Fills all eight places for streams and then asks for more work: a ninth stream, two overlapping
// calls, and one event for everybody.
TEST_F(BridgeTest, OpenStreamsNeitherBlockCallsNorMissEvents) {
  std::vector<std::unique_ptr<StreamReader>> streams;
  for (size_t i = 0; i < EventHub::kDefaultMaxStreams; ++i) {
    streams.push_back(std::make_unique<StreamReader>(bridge_->Port(), bridge_->Token()));
    // Waiting for the greeting line makes sure that this stream holds its place before the next
    // one opens. Without it the extra reader below might take the eighth place, and the emitted
    // event could be missed by a late one.
    ASSERT_TRUE(streams.back()->WaitFor(": connected"));
  }
  StreamReader extra(bridge_->Port(), bridge_->Token());
  EXPECT_EQ(extra.WaitStatus(), 503);

  // Every stream holds a thread; two calls still meet inside the table.
  ExpectTwoCallsMeet();

  // The message holds a real line break. In the stream it has to appear as the two characters \n,
  // because a raw break would split the "data:" line; the empty line after it ends the event.
  hub_.Emit("compare:progress", Json{{"jobId", "j1"}, {"percent", 5}, {"message", "第一\n行"}});
  for (auto& s : streams)
    EXPECT_TRUE(s->WaitFor(R"(data: {"name":"compare:progress","data":{"jobId":"j1","percent":5,"message":"第一\n行"}})"
                           "\n\n"));
  // The heartbeat comes every 200 ms here, so a ping arrives well inside the wait.
  EXPECT_TRUE(streams.front()->WaitFor(": ping"));
  bridge_->Stop();  // ends the streams, so the readers finish
}

// ---- the bridge under abuse -------------------------------------------------------

// The head of a call of App.Greet with the token, without its framing headers.
std::string GreetHead(int port, const std::string& token) {
  // The text stops after the last header line. The caller adds its framing header and the empty
  // line that ends the head, which is what lets the tests send contradictory framings.
  return "POST /__bridge/call/App/Greet HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nX-Varnel-Token: " + token + "\r\nContent-Type: application/json\r\n";
}

// Framings that are wrong, or declare a body past the cap, are answered at once:
// no byte of the body is sent, and a server that waited for it would time the
// client out. None reaches the table, and each closes its connection.
TEST_F(BridgeTest, BadOrOversizedBodyFramingIsRefusedAtOnce) {
  // 400 is for framing that cannot be trusted to say where the body ends, such as two different
  // lengths or 26 digits, which fit no 64-bit number. 413 is for a clear length that is too large:
  // 5000 is already over the cap of 4096.
  struct Case {
    const char* name;
    std::string framing;
    int status;
  } cases[] = {
      {"negative length", "Content-Length: -1\r\n", 400},
      {"absurd length", "Content-Length: 99999999999999999999999999\r\n", 400},
      {"not a number", "Content-Length: 12abc\r\n", 400},
      {"two lengths", "Content-Length: 5\r\nContent-Length: 6\r\n", 400},
      {"length and chunked", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", 400},
      {"unknown encoding", "Transfer-Encoding: gzip, chunked\r\n", 400},
      {"length past the cap", "Content-Length: 1000000000000\r\n", 413},
      {"past the cap, expecting to continue", "Content-Length: 5000\r\nExpect: 100-continue\r\n", 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConn conn(bridge_->Port());
    ASSERT_TRUE(conn.Ok());
    // The added empty line completes the head, and nothing follows it.
    ASSERT_TRUE(conn.Send(GreetHead(bridge_->Port(), bridge_->Token()) + c.framing + "\r\n"));
    EXPECT_EQ(conn.ReadStatus(), c.status) << conn.Head();
    // An interim "100 Continue" would invite the client to send a body that is going to be
    // refused.
    EXPECT_EQ(conn.Head().find("100 Continue"), std::string::npos);
    // Closing matters because, with the framing in doubt or the body unread, bytes that follow
    // could be taken for the next request.
    EXPECT_TRUE(conn.ClosedWithin(10s));
  }
  EXPECT_EQ(greets_.load(), 0);
}

// A chunked body is counted as it arrives: past the cap it is answered 413 while
// the client still sends, and never reaches the table; under the cap it is a
// call like any other.
TEST_F(BridgeTest, ChunkedBodiesKeepTheCap) {
  const std::string head = GreetHead(bridge_->Port(), bridge_->Token()) + "Transfer-Encoding: chunked\r\n\r\n";
  {
    RawConn conn(bridge_->Port());
    ASSERT_TRUE(conn.Ok());
    // Chunks of 4 and 3 bytes, ["ab and c"], join to ["abc"]; the chunk of size 0 ends the body.
    ASSERT_TRUE(conn.Send(head + "4\r\n[\"ab\r\n3\r\nc\"]\r\n0\r\n\r\n"));
    ASSERT_EQ(conn.ReadStatus(), 200) << conn.Head();
    EXPECT_EQ(greets_.load(), 1);
  }
  // Chunk sizes are hexadecimal: 400 is 1024 bytes.
  const std::string chunk = "400\r\n" + std::string(1024, 'x') + "\r\n";
  // The three bodies reach the cap in different ways. Small chunks have to be added up. The huge
  // chunk declares the largest signed 64-bit size, so adding to it carelessly would overflow, and
  // what follows is just its data. In the last one the size line has no end, so no body byte ever
  // arrives and the line itself has to be limited.
  struct Case {
    const char* name;
    std::string start;  // sent after the head
    std::string more;   // then sent again and again
  } cases[] = {
      {"many small chunks", "1\r\n[\r\n", chunk},
      {"one huge chunk", "7fffffffffffffff\r\n[\"", chunk},
      {"a chunk size line that never ends", "", std::string(1024, '0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConn conn(bridge_->Port());
    ASSERT_TRUE(conn.Ok());
    ASSERT_TRUE(conn.Send(head + c.start));
    // Up to 64 MiB more, 1 KiB at a time, until the answer comes (the cap is 4 KiB).
    int status = 0;
    for (int i = 0; i < 65536 && status == 0; ++i) {
      // A failed send means that the server has already closed its side; the answer may still be
      // waiting and is read after the loop.
      if (!conn.Send(c.more)) break;
      // A zero wait only looks whether an answer is there, so the client goes on sending while the
      // server decides.
      if (conn.Readable(0ms)) status = conn.ReadStatus();
    }
    if (status == 0) status = conn.ReadStatus();
    EXPECT_EQ(status, 413) << conn.Head();
    EXPECT_TRUE(conn.ClosedWithin(10s));
  }
  // Still 1, from the good call at the top.
  EXPECT_EQ(greets_.load(), 1);
}

// Idle and half-open connections (no token needed to open one) hold no thread:
// with 200 of them open, more than the bridge has threads, a call is answered
// at once, and so is one on a connection that sent its head slowly.
TEST_F(BridgeTest, IdleConnectionsNeverStarveACall) {
  std::vector<std::unique_ptr<RawConn>> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<RawConn>(bridge_->Port()));
    ASSERT_TRUE(idle.back()->Ok());
    // Half of them start a request and never finish its head.
    if (i % 2 == 1) {
      // Cut in the middle of the Host line, so the server cannot yet know what is being asked or
      // whether a token will follow.
      ASSERT_TRUE(idle.back()->Send("POST /__bridge/call/App/Greet HTTP/1.1\r\nHost: 12"));
    }
  }
  httplib::Client c("127.0.0.1", bridge_->Port());
  // One second for each step turns "at once" into something a test can see: a call that had to
  // wait for an idle connection to time out would fail here.
  c.set_connection_timeout(1, 0);
  c.set_read_timeout(1, 0);
  c.set_write_timeout(1, 0);
  auto r = c.Post("/__bridge/call/App/Greet", Auth(), R"(["idle"])", "application/json");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, R"({"result":"Hello idle!"})");
  // The page's own calls, many at once on kept-alive connections.
  std::vector<std::thread> page;
  std::atomic<int> answered{0};
  for (int i = 0; i < 16; ++i) {
    page.emplace_back([&] {
      httplib::Client pc("127.0.0.1", bridge_->Port());
      // Keep-alive lets the five calls of a thread share one connection, so the bridge also has to
      // take a connection back after an answer.
      pc.set_keep_alive(true);
      pc.set_connection_timeout(1, 0);
      pc.set_read_timeout(1, 0);
      for (int k = 0; k < 5; ++k) {
        auto pr = pc.Post("/__bridge/call/App/Greet", Auth(), R"(["p"])", "application/json");
        if (pr && pr->status == 200) ++answered;
      }
    });
  }
  for (auto& t : page) t.join();
  // 16 threads with 5 calls each; one late or refused call makes the sum fall short.
  EXPECT_EQ(answered.load(), 80);
}

// A head that does not arrive within the header time, and a kept-alive
// connection left idle, are closed; past the lobby's room the oldest waiting
// connection goes first.
TEST(BridgeLimits, SlowHeadsAndIdleConnectionsAreClosed) {
  Dispatcher table = SampleTable();
  EventHub hub;
  AssetServer assets{kFiles};
  // Both times are cut to 300 ms so that the closing can be observed; the 10 seconds allowed below
  // are slack for a busy machine.
  Bridge bridge(table, hub, assets, nullptr, BridgeOptions{.headerTimeout = 300ms, .keepAliveTimeout = 300ms});
  ASSERT_TRUE(bridge.Start().has_value());

  RawConn slow(bridge.Port());
  // The empty line that would end the head is never sent, so only the header time can end this
  // connection.
  ASSERT_TRUE(slow.Send("GET / HTTP/1.1\r\n"));
  EXPECT_TRUE(slow.ClosedWithin(10s));

  RawConn kept(bridge.Port());
  ASSERT_TRUE(kept.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bridge.Port()) + "\r\n\r\n"));
  EXPECT_EQ(kept.ReadStatus(), 200) << kept.Head();
  // Had the answer announced a close, the check below would pass without testing the idle time.
  EXPECT_EQ(kept.Head().find("Connection: close"), std::string::npos) << kept.Head();
  EXPECT_TRUE(kept.ClosedWithin(10s));

  bridge.Stop();

  // Six connections with room for four: the fifth pushes out number 0 and the sixth number 1.
  Bridge small(table, hub, assets, nullptr, BridgeOptions{.maxWaitingConnections = 4});
  ASSERT_TRUE(small.Start().has_value());
  std::vector<std::unique_ptr<RawConn>> waiting;
  for (int i = 0; i < 6; ++i) waiting.push_back(std::make_unique<RawConn>(small.Port()));
  EXPECT_TRUE(waiting[0]->ClosedWithin(3s));
  EXPECT_TRUE(waiting[1]->ClosedWithin(3s));
  // The newest still gets its answer.
  ASSERT_TRUE(waiting[5]->Send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(small.Port()) + "\r\n\r\n"));
  // A full lobby costs the oldest their place, not the newcomer.
  EXPECT_EQ(waiting[5]->ReadStatus(), 200) << waiting[5]->Head();
  small.Stop();
}

// ---- uploads -------------------------------------------------------------------------

// Keeps what it was sent in memory, and counts the receivers dropped unfinished.
struct MemoryUploads {
  // One receiver takes one upload. It points back at its MemoryUploads, which therefore has to
  // outlive the bridge's use of it. Destroying a receiver before Finish is how an aborted upload
  // shows, and the destructor counts that.
  struct Receiver final : UploadReceiver {
    MemoryUploads* owner;
    std::string name, bytes;
    bool finished = false;
    Receiver(MemoryUploads* o, std::string n) : owner(o), name(std::move(n)) {}
    ~Receiver() override {
      if (!finished) ++owner->dropped;
    }
    Status Write(std::string_view b) override {
      bytes.append(b);
      return Ok();
    }
    Result<Json> Finish() override {
      finished = true;
      // Uploads may finish on several threads at once, so the shared map needs the lock; the
      // receiver's own bytes belong to one upload and need none.
      std::lock_guard lock(owner->mu);
      owner->kept[name] = bytes;
      return Json{{"name", name}, {"size", bytes.size()}};
    }
  };
  std::mutex mu;
  std::map<std::string, std::string> kept;
  std::atomic<int> opened{0}, dropped{0};
  UploadHandler Handler() {
    return [this](const UploadRequest& r) -> Result<std::unique_ptr<UploadReceiver>> {
      if (r.target != "Docs") return Fail("[ERR_INVALID_ARG] no such target");
      if (r.fileName.ends_with(".exe")) return Fail("[ERR_UNSUPPORTED_FORMAT] 不支持的格式: .exe");
      // Counted after both refusals, so opened holds just the uploads that were given a receiver.
      ++opened;
      return std::make_unique<Receiver>(this, r.fileName);
    };
  }
};

// An upload streams past the call cap up to its own cap; the call cap still
// holds for calls; over the upload cap, declared or chunked, the answer is 413
// and nothing is kept.
TEST(BridgeUpload, ItsOwnCapTheTokenAndRefusals) {
  Dispatcher table = SampleTable();
  EventHub hub;
  AssetServer assets{kFiles};
  MemoryUploads uploads;
  // Two caps far apart: 4096 bytes for calls and 65536 for uploads. A body between them tells
  // which one was applied.
  Bridge bridge(table, hub, assets, nullptr, BridgeOptions{.port = 0, .maxBodyBytes = 4096, .maxUploadBytes = 65536});
  // Installed before Start, so no upload can arrive without a handler.
  bridge.SetUploadHandler(uploads.Handler());
  ASSERT_TRUE(bridge.Start().has_value());
  const httplib::Headers auth{{"X-Varnel-Token", bridge.Token()}};
  auto client = [&] {
    httplib::Client c("127.0.0.1", bridge.Port());
    c.set_read_timeout(30, 0);
    return c;
  };
  const std::string big(50000, 'b');

  {
    // 50000 bytes are over the call cap and under the upload cap. The name is percent-encoded
    // UTF-8 with %20 for the blank, and has to reach the handler decoded.
    auto r = client().Post("/__bridge/upload/Docs?name=%E6%A0%87%E4%B9%A6%20A.docx", auth, big, "application/octet-stream");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, R"({"result":{"name":"标书 A.docx","size":50000}})");
    EXPECT_EQ(uploads.kept["标书 A.docx"], big);
  }
  struct Case {
    const char* name;
    std::string path;
    bool token;
    size_t bytes;
    bool chunked;
    int status;
    const char* body;  // nullptr: not checked
  };
  // 65537 is one byte over the cap and is refused from its declared length. The chunked body
  // declares no length, so its 70000 bytes can only be counted while they arrive. The handler's
  // own refusals come back as status 200 with an error text, like those of a call.
  const Case cases[] = {
      {"no token", "/__bridge/upload/Docs?name=a.pdf", false, 10, false, 403, nullptr},
      {"declared over the cap", "/__bridge/upload/Docs?name=a.pdf", true, 65537, false, 413, nullptr},
      {"chunked over the cap", "/__bridge/upload/Docs?name=b.pdf", true, 70000, true, 413, nullptr},
      {"refused name", "/__bridge/upload/Docs?name=x.exe", true, 10, false, 200,
       R"({"error":"[ERR_UNSUPPORTED_FORMAT] 不支持的格式: .exe"})"},
      {"unknown target", "/__bridge/upload/Other?name=a.pdf", true, 10, false, 200,
       R"({"error":"[ERR_INVALID_ARG] no such target"})"},
      {"no target", "/__bridge/upload/?name=a.pdf", true, 10, false, 404, nullptr},
      {"a call past the call cap", "/__bridge/call/App/Greet", true, 5000, false, 413, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two characters on either side, [" and "], take 4 bytes, so the whole body has exactly
    // c.bytes. The sizes in the table must not be below 4, or the unsigned subtraction would wrap.
    const std::string body = "[\"" + std::string(c.bytes - 4, 'x') + "\"]";
    const httplib::Headers headers = c.token ? auth : httplib::Headers{};
    auto cl = client();
    httplib::Result r =
        c.chunked ? cl.Post(c.path, headers,
                            [&](size_t offset, httplib::DataSink& sink) {
                              // httplib asks again with a growing offset until done() is called,
                              // which ends the chunked body. Each piece is at most 8192 bytes.
                              if (offset >= body.size()) {
                                sink.done();
                                return true;
                              }
                              const size_t n = std::min<size_t>(8192, body.size() - offset);
                              return sink.write(body.data() + offset, n);
                            },
                            "application/octet-stream")
                  : cl.Post(c.path, headers, body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    if (c.body) {
      EXPECT_EQ(r->body, c.body);
    }
  }
  EXPECT_EQ(uploads.kept.size(), 1u);
  // The upload refused by its declared length is not among them: it never reached the handler.
  EXPECT_EQ(uploads.opened.load(), 2) << "one kept, one cut off while it streamed";
  // The cut-off upload must release its receiver without Finish, so its partial content is not
  // kept.
  EXPECT_EQ(uploads.dropped.load(), 1);
  bridge.Stop();
}

// Bodies that stall take no worker a call needs. 80 connections carry the
// token, send their heads and stall in their bodies: uploads, calls with a
// large body and calls with a small one. A call is answered while every one of
// them is still open, and a body that stalls past the stall time is dropped.
TEST(BridgeLimits, StalledBodiesLeaveAWorkerForCalls) {
  Dispatcher table = SampleTable();
  EventHub hub;
  AssetServer assets{kFiles};
  MemoryUploads uploads;
  // 24 threads less 8 reserved leave 16 for streaming uploads. The 60 second times keep stalled
  // connections from being dropped while the first half of the test runs.
  const BridgeOptions options{.maxBodyBytes = size_t{1} << 20, .maxUploadBytes = size_t{8} << 20, .maxThreads = 24,
                              .headerTimeout = 60s, .bodyStallTimeout = 60s, .reservedThreads = 8};
  Bridge bridge(table, hub, assets, nullptr, options);
  bridge.SetUploadHandler(uploads.Handler());
  ASSERT_TRUE(bridge.Start().has_value());
  const std::string head = "Host: 127.0.0.1:" + std::to_string(bridge.Port()) + "\r\nX-Varnel-Token: " +
                           bridge.Token() + "\r\nContent-Type: application/json\r\n";
  struct Kind {
    const char* name;
    std::string request;  // head and the first bytes of the body
  };
  // The declared lengths stay below the caps, 4000000 under 8 MiB and 200000 under 1 MiB, so
  // nothing is refused for its size and the bridge has to wait. The chunked call announces 5 bytes
  // and sends 4.
  const Kind kinds[] = {
      {"upload", "POST /__bridge/upload/Docs?name=a.pdf HTTP/1.1\r\n" + head + "Content-Length: 4000000\r\n\r\n" +
                     std::string(1000, 'p')},
      {"large call", "POST /__bridge/call/App/Greet HTTP/1.1\r\n" + head + "Content-Length: 200000\r\n\r\n[\""},
      {"small call", "POST /__bridge/call/App/Greet HTTP/1.1\r\n" + head + "Content-Length: 100\r\n\r\n[\""},
      {"chunked call", "POST /__bridge/call/App/Greet HTTP/1.1\r\n" + head + "Transfer-Encoding: chunked\r\n\r\n5\r\n[\"ab"},
  };
  std::vector<std::unique_ptr<RawConn>> stalled;
  // The first 50 are uploads; the other 30 take the three kinds of call in turn, ten of each.
  for (int i = 0; i < 80; ++i) {
    // Uploads first and most, more than the workers they may take.
    const Kind& k = i < 50 ? kinds[0] : kinds[1 + i % 3];
    stalled.push_back(std::make_unique<RawConn>(bridge.Port()));
    ASSERT_TRUE(stalled.back()->Ok());
    ASSERT_TRUE(stalled.back()->Send(k.request)) << k.name;
  }
  // The uploads hold every worker they may have before the call comes.
  const int streamed = static_cast<int>(options.maxThreads - options.reservedThreads);
  // An upload counts as opened once the handler has run for it. The loop gives the bridge up to
  // 2000 times 5 ms, about 10 seconds, to reach 16.
  for (int i = 0; i < 2000 && uploads.opened.load() < streamed; ++i) std::this_thread::sleep_for(5ms);
  // 50 uploads were sent but 16 may run, so the others must be waiting without a worker.
  ASSERT_EQ(uploads.opened.load(), streamed);

  RawConn call(bridge.Port());
  const std::string args = R"(["beside"])";
  ASSERT_TRUE(call.Send("POST /__bridge/call/App/Greet HTTP/1.1\r\n" + head +
                        "Content-Length: " + std::to_string(args.size()) + "\r\n\r\n" + args));
  EXPECT_EQ(call.ReadStatus(30s), 200) << call.Head();
  for (size_t i = 0; i < stalled.size(); ++i) {
    // Readable would also be true for a closed connection, so this rules out both an early answer
    // and a drop. It proves that the call was answered beside the stalled ones and not after them.
    EXPECT_FALSE(stalled[i]->Readable(0ms)) << "stalled connection " << i << " was answered or dropped";
  }
  // The call must not have freed a worker for one more upload.
  EXPECT_EQ(uploads.opened.load(), streamed);
  // The clients hang up before the bridge stops, which ends their unfinished bodies; none may end
  // up in kept.
  stalled.clear();
  bridge.Stop();
  EXPECT_EQ(uploads.kept.size(), 0u);

  // A body that stalls is dropped after the stall time, on a worker or in the lobby.
  Bridge quick(table, hub, assets, nullptr,
               BridgeOptions{.maxBodyBytes = size_t{1} << 20, .maxUploadBytes = size_t{8} << 20,
                             .headerTimeout = 300ms, .bodyStallTimeout = 300ms});
  MemoryUploads quickUploads;
  quick.SetUploadHandler(quickUploads.Handler());
  ASSERT_TRUE(quick.Start().has_value());
  const std::string quickHead = "Host: 127.0.0.1:" + std::to_string(quick.Port()) + "\r\nX-Varnel-Token: " +
                                quick.Token() + "\r\nContent-Type: application/json\r\n";
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    std::string request = k.request;
    // The prepared requests hold the first bridge's port and token. Without the new head they
    // would be refused at the door, and the stall time would never be reached.
    request.replace(request.find(head), head.size(), quickHead);
    RawConn conn(quick.Port());
    ASSERT_TRUE(conn.Send(request));
    EXPECT_TRUE(conn.ClosedWithin(10s));
  }
  // One of the four kinds is an upload, so one receiver is opened and, after the stall, dropped.
  // The calls end without touching the handler.
  EXPECT_EQ(quickUploads.opened.load(), 1);
  EXPECT_EQ(quickUploads.dropped.load(), 1);
  EXPECT_TRUE(quickUploads.kept.empty());
  quick.Stop();
}

// ---- events ------------------------------------------------------------------------

TEST(EventHub, SlowReaderLosesOldestAndClosedHubRefuses) {
  // Room for a single stream, so a second Subscribe is refused while the first is open.
  EventHub hub(1);
  auto sub = hub.Subscribe();
  ASSERT_TRUE(sub);
  EXPECT_EQ(hub.Subscribe(), nullptr);
  // Emits 0 to 1025 with nobody reading. The queue holds 1024, so 0 and 1 are pushed out and the
  // first event read is 2.
  for (size_t i = 0; i < EventHub::kMaxQueued + 2; ++i) hub.Emit("e", Json(i));
  auto first = sub->Next(0ms);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, R"({"name":"e","data":2})");
  // More than a thousand events are still queued here, yet Next gives nothing after Close, and
  // Closed() tells this apart from a timeout.
  hub.Close();
  EXPECT_FALSE(sub->Next(0ms));
  EXPECT_TRUE(sub->Closed());
  EXPECT_EQ(hub.Subscribe(), nullptr);
}

// ---- dialogs -----------------------------------------------------------------------

TEST(Dialogs, NotReadyWithoutAContext) {
  EXPECT_EQ(OpenMultipleFilesDialog(nullptr, {}).error().Text(), "[ERR_INTERNAL] 应用未就绪");
  EXPECT_EQ(OpenDirectoryDialog(nullptr, {}).error().Text(), "[ERR_INTERNAL] 应用未就绪");
  EXPECT_EQ(SaveFileDialog(nullptr, {}).error().Text(), "[ERR_INTERNAL] 应用未就绪");
  // A context that exists but has no dialog provider counts as not ready too.
  Context empty;
  EXPECT_EQ(MessageDialog(&empty, {}).error().Text(), "[ERR_INTERNAL] 应用未就绪");
}

TEST(Dialogs, FilterPatterns) {
  const std::vector<FileFilter> docs{{"文档", " *.pdf; *.DOCX;;*.doc "}};
  struct Case {
    const char* path;
    bool match;
  };
  // Only the last element of the path counts, so the folder a.pdf does not make readme match. The
  // pattern has to cover the whole name: b.docm does not match *.doc, and "pdf" lacks the dot.
  const Case cases[] = {{"/a/b.pdf", true},  {"/a/B.Docx", true},     {"c.doc", true},
                        {"/a/b.docm", false}, {"/a.pdf/readme", false}, {"/a/pdf", false}};
  for (const Case& c : cases) EXPECT_EQ(MatchesFilters(c.path, docs), c.match) << c.path;
  EXPECT_TRUE(MatchesFilters("/any", {}));
  EXPECT_EQ(FilterPatterns(" *.pdf; *.DOCX;;*.doc "), (std::vector<std::string>{"*.pdf", "*.DOCX", "*.doc"}));
}

// The default and the cancel button carry the same label, and it differs from the scripted answer.
// So a test can tell a scripted answer from the fallback, and the fallback stays the same when the
// default is made invalid.
MessageDialogOptions CloseQuestion() {
  return {.Type = "question",
          .Title = "确认退出",
          .Message = "m",
          .Buttons = {"继续分析", "仍要退出"},
          .DefaultButton = "继续分析",
          .CancelButton = "继续分析"};
}

TEST(Dialogs, ScriptedAnswersInTurnThenCancel) {
  fileio::TempDir dir;
  const auto file = dir.Path() / "answers.json";
  // Two answers for files and one for each other kind, so the calls below run every queue dry.
  ASSERT_TRUE(fileio::WriteFileAtomic(file, R"({"files": [["/x/a.docx", "/x/b.txt", "/x/c.PDF"], ["/y.doc"]],
      "folder": ["/data"], "save": ["/r.html"], "question": ["仍要退出"]})"));
  ScriptedDialogs d(file);
  const OpenDialogOptions open{.Title = "t", .Filters = {{"文档", "*.pdf;*.docx;*.doc"}}};
  // b.txt matches no pattern and is left out of the answer, while c.PDF passes because case is
  // ignored.
  EXPECT_EQ(*d.OpenMultipleFiles(open), (std::vector<std::string>{"/x/a.docx", "/x/c.PDF"}));
  EXPECT_EQ(*d.OpenMultipleFiles(open), (std::vector<std::string>{"/y.doc"}));
  // The queue is empty now, which reads as a cancelled dialog and not as an error.
  EXPECT_TRUE(d.OpenMultipleFiles(open)->empty());
  EXPECT_EQ(*d.OpenDirectory({}), "/data");
  EXPECT_EQ(*d.OpenDirectory({}), "");
  EXPECT_EQ(*d.SaveFile({}), "/r.html");
  EXPECT_EQ(*d.SaveFile({}), "");
  EXPECT_EQ(*d.Message(CloseQuestion()), "仍要退出");
  EXPECT_EQ(*d.Message(CloseQuestion()), "继续分析");
  // The close question as its callers pass it: a default that names no button.
  MessageDialogOptions odd = CloseQuestion();
  odd.DefaultButton = "No";
  // "No" is not among the buttons, so the answer falls through to the cancel button.
  EXPECT_EQ(*d.Message(odd), "继续分析");

  // Answers added while running are taken next.
  ASSERT_TRUE(fileio::WriteFileAtomic(file, R"({"save": ["/later.xlsx"]})"));
  // The same object sees the new file because it keeps no answers in memory between calls.
  EXPECT_EQ(*d.SaveFile({}), "/later.xlsx");

  // A script file that does not exist behaves like one with empty queues.
  ScriptedDialogs none(dir.Path() / "missing.json");
  EXPECT_TRUE(none.OpenMultipleFiles(open)->empty());
  EXPECT_EQ(*none.Message(CloseQuestion()), "继续分析");
}

// Without a desktop a save lands under its proposed name in the save folder,
// never outside it; nothing can be picked.
TEST(Dialogs, BrowserSavesIntoItsFolderAndPicksNothing) {
  BrowserDialogs dialogs([] { return Result<std::filesystem::path>(std::filesystem::path("/data/reports")); });
  // "../../etc/passwd" keeps just passwd, and a backslash separates as well, so "a\b\c.html"
  // becomes c.html. Blanks at the ends are trimmed. "..", an empty name and "dir/", which has
  // nothing after its slash, leave no usable name and are refused.
  const struct {
    const char* proposed;
    const char* path;  // nullptr: refused
  } cases[] = {
      {"报告.xlsx", "/data/reports/报告.xlsx"},
      {"../../etc/passwd", "/data/reports/passwd"},
      {"a\\b\\c.html", "/data/reports/c.html"},
      {" x.xlsx ", "/data/reports/x.xlsx"},
      {"..", nullptr},
      {"", nullptr},
      {"dir/", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proposed);
    auto p = dialogs.SaveFile({.DefaultFilename = c.proposed});
    if (c.path) {
      ASSERT_TRUE(p.has_value()) << p.error().Text();
      EXPECT_EQ(*p, c.path);
    } else {
      EXPECT_FALSE(p.has_value());
    }
  }
  auto files = dialogs.OpenMultipleFiles({});
  ASSERT_FALSE(files.has_value());
  EXPECT_EQ(files.error().Text(), "[ERR_INTERNAL] 当前运行方式没有可用的对话框");
  EXPECT_FALSE(dialogs.OpenDirectory({}).has_value());
}

TEST(Dialogs, BrokenScriptIsAnError) {
  fileio::TempDir dir;
  const auto file = dir.Path() / "answers.json";
  // From outside to inside: cut-off JSON, the wrong top level, a queue that is no list, a file
  // that is no string, and a save answer that is no string.
  const char* broken[] = {"{", "[]", R"({"files": "x"})", R"({"files": [[1]]})", R"({"save": [3]})"};
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(fileio::WriteFileAtomic(file, text));
    ScriptedDialogs d(file);
    auto files = d.OpenMultipleFiles({});
    auto save = d.SaveFile({});
    // Either dialog may be the one to fail. The two middle "files" scripts leave the save queue
    // absent, which is a plain cancel, and the last script breaks only the save.
    EXPECT_TRUE(!files.has_value() || !save.has_value());
    if (!files) {
      EXPECT_EQ(files.error().Text().rfind("[ERR_INTERNAL] ", 0), 0u);
    }
  }
}

}  // namespace
}  // namespace tendra::shell

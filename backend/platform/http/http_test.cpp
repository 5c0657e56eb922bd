/*
 * Runs the curl client against a real TLS server on the loopback address and checks URL parsing on
 * its own. Each HttpTest case gets a fresh server and client, registers its routes, then goes
 * through Fetch, which gathers the body and can stop early. The cases cover replies with and
 * without a length, a refused certificate and scheme, an early stop, and cancellation in mid-body.
 */
#include "backend/platform/http/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "backend/platform/http/test_server.h"

namespace tendra::http {
namespace {

struct Got {
  Result<Response> resp = Response{};
  std::string body;
};

// The piece that reaches stopAfter is kept before the callback returns false, so the body may end
// up longer than stopAfter.
Got Fetch(Client& c, const Request& req, size_t stopAfter = SIZE_MAX, const CancelToken& cancel = {}) {
  Got g;
  g.resp = c.Get(
      req, [](const Response&) { return true; },
      [&](std::string_view chunk) {
        g.body.append(chunk);
        return g.body.size() < stopAfter;
      },
      cancel);
  return g;
}

class HttpTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running against a server that did not start.
  void SetUp() override { ASSERT_TRUE(server.Ok()); }
  Request Req(const std::string& path) { return {server.Url(path), std::chrono::seconds(10), server.CaFile()}; }
  TestHttpsServer server;
  std::unique_ptr<Client> client = NewCurlClient();
};

TEST_F(HttpTest, ReadsBodyStatusAndLengthOverVerifiedTls) {
  server.Route("/a", {.status = 200, .body = "hello"});
  server.Route("/chunked", {.status = 200, .body = std::string(10000, 'x'), .noLength = true});
  auto g = Fetch(*client, Req("/a"));
  ASSERT_TRUE(g.resp) << g.resp.error().Text();
  EXPECT_EQ(g.resp->status, 200);
  EXPECT_EQ(g.resp->contentLength, 5);
  EXPECT_EQ(g.body, "hello");

  g = Fetch(*client, Req("/chunked"));
  ASSERT_TRUE(g.resp) << g.resp.error().Text();
  EXPECT_EQ(g.resp->contentLength, -1);
  EXPECT_EQ(g.body.size(), 10000u);

  g = Fetch(*client, Req("/missing"));
  ASSERT_TRUE(g.resp);
  EXPECT_EQ(g.resp->status, 404);
}

TEST_F(HttpTest, RefusesUntrustedCertificatesAndPlainHttp) {
  server.Route("/a", {.body = "hello"});
  Request untrusted = Req("/a");
  // With no CA file curl falls back to its default store, which does not hold the certificate the
  // server has just made.
  untrusted.caFile.clear();
  EXPECT_FALSE(Fetch(*client, untrusted).resp);

  Request plain = Req("/a");
  plain.url = "http://" + server.HostPort() + "/a";
  auto g = Fetch(*client, plain);
  ASSERT_FALSE(g.resp);
  EXPECT_NE(g.resp.error().Text().find("scheme"), std::string::npos);
  // Neither reached a handler: the first failed the handshake, the second never connected.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpTest, CallbackStopsAndCancellationEnd) {
  server.Route("/big", {.body = std::string(1 << 20, 'y')});
  auto g = Fetch(*client, Req("/big"), 1000);
  ASSERT_TRUE(g.resp) << g.resp.error().Text();
  // curl decides the size of the pieces, so the exact stopping point is unknown; only a body short
  // of the full 1048576 bytes is certain.
  EXPECT_LT(g.body.size(), size_t{1} << 20);

  // The server's handler may still be looping after this body returns, so what it
  // reads lives as long as the handler does.
  auto stop = std::make_shared<std::stop_source>();
  auto release = std::make_shared<std::atomic<bool>>(false);
  // The server sends 100000 of the 200000 bytes, requests the stop, then holds back the rest until
  // release is set. The transfer therefore cannot complete first, and a missed cancellation would
  // show up as the 10-second time-out, which is a different error.
  server.Route("/slow", {.body = std::string(200000, 'z'), .noLength = true, .atHalf = [stop, release] {
                           stop->request_stop();
                           while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                         }});
  g = Fetch(*client, Req("/slow"), SIZE_MAX, stop->get_token());
  *release = true;
  ASSERT_FALSE(g.resp);
  EXPECT_TRUE(IsCancellation(g.resp.error())) << g.resp.error().Text();
}

TEST(ParseURLTest, Parts) {
  auto u = ParseURL("HTTPS://Example.TEST:8443/x/y?q=1");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->HostPort(), "example.test:8443");
  EXPECT_EQ(u->path, "/x/y");
  auto m = ParseURL("mailto:a@b.test");
  // Either outcome is accepted: a refusal, or a URL without a host.
  EXPECT_TRUE(!m || m->host.empty());
  EXPECT_FALSE(ParseURL("not a url"));
}

}  // namespace
}  // namespace tendra::http

/*
 * Makes a self-signed certificate, serves it with a cpp-httplib TLS server on a free loopback
 * port, and answers GETs from a table of routes. The constructor stops at the first step that
 * fails and leaves the object for Ok() to judge. The server's threads and the test share the
 * routes and the request log under one mutex, and the destructor stops the listener before joining
 * its thread.
 */
#include "backend/platform/http/test_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <map>
#include <chrono>
#include <thread>

#include "backend/base/fileio.h"

namespace tendra::http {

namespace {

// The one certificate is both the server's own and the authority clients trust, so certFile serves
// as the CA file too.
bool WritePem(const std::filesystem::path& certFile, const std::filesystem::path& keyFile) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  if (key == nullptr) return false;
  X509* cert = X509_new();
  // The version field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from an hour ago, so a small clock difference does not make it not yet valid, until 24
  // hours from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equal to subject is what makes the certificate self-signed.
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context names the certificate as its own issuer and subject; the "hash" key identifier is
  // computed from its public key, so the key has to be set before this.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : std::vector<std::pair<int, const char*>>{
           {NID_basic_constraints, "critical,CA:TRUE"},
           {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
           {NID_subject_key_identifier, "hash"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext != nullptr) {
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
  }
  // Signed last, because the signature covers the names, dates, key and extensions set above.
  bool ok = X509_sign(cert, key, EVP_sha256()) > 0;
  if (ok) {
    FILE* c = std::fopen(certFile.c_str(), "wb");
    FILE* k = std::fopen(keyFile.c_str(), "wb");
    ok = c != nullptr && k != nullptr && PEM_write_X509(c, cert) == 1 &&
         PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (c != nullptr) std::fclose(c);
    if (k != nullptr) std::fclose(k);
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace

// Members are destroyed in reverse order, so the server goes before the folder that holds its
// certificate and key.
struct TestHttpsServer::Impl {
  fileio::TempDir dir{"tendra-https"};
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = -1;
  mutable std::mutex mu;
  std::map<std::string, TestReply> routes;
  std::vector<std::string> requests;

  // Copies the reply under the lock and sends it after unlocking, so an atHalf that blocks does
  // not hold up Route, Requests or other handlers.
  void Handle(const httplib::Request& req, httplib::Response& res) {
    TestReply reply;
    {
      std::lock_guard lock(mu);
      requests.push_back(req.path);
      auto it = routes.find(req.path);
      if (it == routes.end()) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
      }
      reply = it->second;
    }
    res.status = reply.status;
    if (!reply.noLength) {
      res.set_content(reply.body, "application/octet-stream");
      return;
    }
    // The provider runs after this function has returned, so it owns the body through a shared
    // pointer and atHalf by copy.
    auto body = std::make_shared<std::string>(reply.body);
    auto atHalf = reply.atHalf;
    res.set_chunked_content_provider("application/octet-stream",
                                     [body, atHalf](size_t offset, httplib::DataSink& sink) {
                                       // For a 200000-byte body, the call at offset 0 writes
                                       // 100000 bytes; the call at offset 100000 runs atHalf,
                                       // writes the other 100000 and ends the stream. For an empty
                                       // body half is 0, so atHalf runs at once and nothing is
                                       // written.
                                       const size_t half = body->size() / 2;
                                       if (offset < half) return sink.write(body->data(), half);
                                       if (offset == half && atHalf) atHalf();
                                       if (offset < body->size() &&
                                           !sink.write(body->data() + offset, body->size() - offset))
                                         return false;
                                       sink.done();
                                       return true;
                                     });
  }
};

TestHttpsServer::TestHttpsServer() : impl_(std::make_unique<Impl>()) {
  if (!impl_->dir.Ok()) return;
  const auto cert = impl_->dir.Path() / "ca.pem";
  const auto key = impl_->dir.Path() / "key.pem";
  if (!WritePem(cert, key)) return;
  impl_->server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  if (!impl_->server->is_valid()) return;
  // Impl lives on the heap and its address does not change, so the handler and the thread can keep
  // a plain pointer to it.
  Impl* impl = impl_.get();
  impl_->server->Get(".*", [impl](const httplib::Request& req, httplib::Response& res) { impl->Handle(req, res); });
  // Binding happens before the thread starts, so the port is known by the time the constructor
  // returns.
  impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) return;
  impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  // stop() is a no-op until the loop runs, so a server stopped at once would
  // otherwise keep listening and its destructor would wait for ever.
  for (int i = 0; i < 5000 && !impl_->server->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop() makes listen_after_bind return; without it the join would not end. The join must come
// before impl_ goes, since the thread uses it.
TestHttpsServer::~TestHttpsServer() {
  if (impl_->server) impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

bool TestHttpsServer::Ok() const { return impl_->port > 0 && impl_->thread.joinable(); }
std::string TestHttpsServer::HostPort() const { return "127.0.0.1:" + std::to_string(impl_->port); }
std::string TestHttpsServer::CaFile() const { return (impl_->dir.Path() / "ca.pem").string(); }

// Replaces an existing reply for the path and may be called while the server is running.
void TestHttpsServer::Route(const std::string& path, TestReply reply) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[path] = std::move(reply);
}

// Returns a copy, so the caller can read it while more requests are being logged.
std::vector<std::string> TestHttpsServer::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

}  // namespace tendra::http

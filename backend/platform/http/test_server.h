// A loopback HTTPS server for tests, with a certificate authority made on the
// spot: a self-signed certificate for 127.0.0.1 and localhost, written with its
// key into a private temporary folder. Clients trust it through CaFile().
//
// Routes answer by exact path; an unknown path gets 404. Every request is
// recorded (its path) before it is answered. Thread-safe; the server stops and
// its files are removed with the object.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tendra::http {

struct TestReply {
  int status = 200;
  std::string body;
  // Sent in chunks without a Content-Length header.
  bool noLength = false;
  // Called (on the server's thread) once the first half of the body went out;
  // the rest follows when it returns. Only with noLength.
  std::function<void()> atHalf;
};

class TestHttpsServer {
 public:
  TestHttpsServer();
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  bool Ok() const;
  // "127.0.0.1:<port>"
  std::string HostPort() const;
  std::string Url(const std::string& path) const { return "https://" + HostPort() + path; }
  std::string CaFile() const;

  void Route(const std::string& path, TestReply reply);
  std::vector<std::string> Requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tendra::http

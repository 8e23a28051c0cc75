// A small HTTP(S) server for tests: bound to 127.0.0.1 on a free port, it
// answers each connection with one scripted response and records the exact
// bytes of every request. It serves at most a fixed number of requests and
// stops when destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testnet {

struct Response {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::string> headers;  // "Name: value", besides Content-Length
  std::string body;
  bool silent = false;  // accept and read the request, then never answer
  // A status line sent `headPiece` bytes at a time with this pause after
  // each piece; the rest of the head follows at once.
  std::chrono::milliseconds headPause{0};
  std::size_t headPiece = 1;
  // A body made as it is sent (plain HTTP only): called for each next piece
  // until it answers false, the client goes or the server stops. The head
  // then has no Content-Length unless `headers` gives one; the body ends
  // with the connection.
  std::function<bool(std::string& piece)> stream{};

  static Response Ok(std::string body) { return {200, "OK", {}, std::move(body)}; }
  // An endless body: `piece` again and again, with `pause` before each.
  static Response Endless(std::string piece, std::chrono::milliseconds pause);
};

struct TlsFiles {
  std::string certPem;  // the server's certificate chain
  std::string keyPem;
};

class LoopbackServer {
 public:
  using Handler = std::function<Response(const std::string& rawRequest)>;

  // Plain HTTP, or HTTPS when tls is given.
  explicit LoopbackServer(Handler handler, int maxRequests = 8, const TlsFiles* tls = nullptr);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return m_port; }
  std::string url(const std::string& path = "") const;

  // The raw requests received so far (head and body, byte for byte).
  std::vector<std::string> requests() const;
  // Waits until n requests have arrived (at most the given time).
  bool waitForRequests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

 private:
  void run();

  Handler m_handler;
  int m_maxRequests;
  bool m_tls;
  void* m_sslCtx = nullptr;
  int m_listen = -1;
  int m_stopPipe[2] = {-1, -1};
  int m_port = 0;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cv;
  std::vector<std::string> m_requests;
  std::thread m_thread;
};

// A port on 127.0.0.1 whose listening queue is full: a connection to it is
// neither accepted nor refused, so the client's connect waits until its time
// limit.
class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  int port() const { return m_port; }

 private:
  int m_listen = -1;
  std::vector<int> m_fillers;
  int m_port = 0;
};

// A port on 127.0.0.1 where nothing listens (connections are refused).
int ClosedPort();

// Certificates made at test time in a temporary folder: a test authority and
// server certificates it signed for 127.0.0.1 (valid, expired, issued for
// another name), plus one signed by an authority nobody trusts.
struct TestPki {
  std::string dir;
  std::string caPem;
  TlsFiles good, expired, wrongName, untrusted;
};
const TestPki& GetTestPki();

}  // namespace testnet

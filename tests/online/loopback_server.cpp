#include "loopback_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace testnet {

namespace {

// How long a client that has connected may take over its handshake. Waits
// for a connection or the rest of a request have no limit of their own: a
// loaded machine may take a minute to reach its request, and the stop pipe
// ends them when the server goes.
constexpr int kHandshakeWaitS = 30;

int ListenLoopback(int backlog, int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    throw std::runtime_error("bind/listen");
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// One connection, plain or TLS.
struct Conn {
  int fd;
  int stop;  // readable once the server stops
  SSL* ssl = nullptr;
  bool waitReadable() const {
    if (ssl && SSL_pending(ssl) > 0) return true;
    pollfd p[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    return poll(p, 2, -1) > 0 && !(p[1].revents & POLLIN);
  }
  long recvSome(char* buf, int n) {
    if (!waitReadable()) return -1;
    return ssl ? SSL_read(ssl, buf, n) : ::recv(fd, buf, n, 0);
  }
  void sendAll(const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
      const long n = ssl ? SSL_write(ssl, s.data() + off, static_cast<int>(s.size() - off))
                         : ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }
  // Plain sending that waits for room without blocking the stop: false when
  // the client went or `stop` became readable.
  bool sendUnlessStopped(const char* data, std::size_t size) {
    while (size > 0) {
      pollfd p[2] = {{fd, POLLOUT, 0}, {stop, POLLIN, 0}};
      if (poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN) || (p[0].revents & (POLLERR | POLLHUP))) return false;
      const long n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
};

// Waits the pause; false when the server stops meanwhile.
bool PauseUnlessStopped(std::chrono::milliseconds pause, int stop) {
  if (pause.count() <= 0) return true;
  pollfd p{stop, POLLIN, 0};
  return poll(&p, 1, static_cast<int>(pause.count())) == 0;
}

std::size_t ContentLength(const std::string& head) {
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::strtoull(lower.c_str() + at + 17, nullptr, 10);
}

bool ReadRequest(Conn& c, std::string& raw) {
  char buf[4096];
  std::size_t headEnd;
  while ((headEnd = raw.find("\r\n\r\n")) == std::string::npos) {
    const long n = c.recvSome(buf, sizeof buf);
    if (n <= 0) return false;
    raw.append(buf, static_cast<std::size_t>(n));
  }
  const std::size_t total = headEnd + 4 + ContentLength(raw.substr(0, headEnd + 2));
  while (raw.size() < total) {
    const long n = c.recvSome(buf, sizeof buf);
    if (n <= 0) return false;
    raw.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

LoopbackServer::LoopbackServer(Handler handler, int maxRequests, const TlsFiles* tls)
    : m_handler(std::move(handler)), m_maxRequests(maxRequests), m_tls(tls != nullptr) {
  if (tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, tls->certPem.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, tls->keyPem.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("server TLS set-up");
    m_sslCtx = ctx;
  }
  m_listen = ListenLoopback(16, &m_port);
  if (pipe2(m_stopPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  m_thread = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
  (void)!write(m_stopPipe[1], "x", 1);
  m_thread.join();
  close(m_listen);
  close(m_stopPipe[0]);
  close(m_stopPipe[1]);
  if (m_sslCtx) SSL_CTX_free(static_cast<SSL_CTX*>(m_sslCtx));
}

std::string LoopbackServer::url(const std::string& path) const {
  return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> LoopbackServer::requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

bool LoopbackServer::waitForRequests(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_cv.wait_for(lock, limit, [&] { return m_requests.size() >= n; });
}

void LoopbackServer::run() {
  for (int served = 0; served < m_maxRequests; ++served) {
    pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    if (poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN)) return;
    Conn c{accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC), m_stopPipe[0]};
    if (c.fd < 0) return;
    if (m_sslCtx) {
      c.ssl = SSL_new(static_cast<SSL_CTX*>(m_sslCtx));
      SSL_set_fd(c.ssl, c.fd);
      // A client that refuses the certificate ends the handshake here.
      timeval tv{kHandshakeWaitS, 0};
      setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      if (SSL_accept(c.ssl) != 1) {
        ERR_clear_error();
        SSL_free(c.ssl);
        close(c.fd);
        continue;
      }
    }
    std::string raw;
    const bool complete = ReadRequest(c, raw);
    if (!raw.empty()) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_requests.push_back(raw);
      m_cv.notify_all();
    }
    if (complete) {
      const Response r = m_handler(raw);
      if (r.silent) {
        pollfd stop{m_stopPipe[0], POLLIN, 0};
        poll(&stop, 1, -1);
      } else if (r.stream || r.headPause.count() > 0) {
        std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
        for (const std::string& h : r.headers) head += h + "\r\n";
        if (!r.stream) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        bool going = true;
        const std::size_t lineEnd = head.find("\r\n") + 2;
        const std::size_t piece = std::max<std::size_t>(r.headPiece, 1);
        for (std::size_t i = 0; going && i < lineEnd; i += piece)
          going = c.sendUnlessStopped(head.data() + i, std::min(piece, lineEnd - i)) &&
                  PauseUnlessStopped(r.headPause, m_stopPipe[0]);
        going = going && c.sendUnlessStopped(head.data() + lineEnd, head.size() - lineEnd);
        if (!r.stream) going = going && c.sendUnlessStopped(r.body.data(), r.body.size());
        for (std::string piece; going && r.stream && r.stream(piece);)
          going = c.sendUnlessStopped(piece.data(), piece.size());
      } else {
        std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
        for (const std::string& h : r.headers) out += h + "\r\n";
        out += "Content-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
        c.sendAll(out);
      }
    }
    if (c.ssl) {
      SSL_shutdown(c.ssl);
      SSL_free(c.ssl);
    }
    close(c.fd);
  }
}

Response Response::Endless(std::string piece, std::chrono::milliseconds pause) {
  Response r;
  r.stream = [piece = std::move(piece), pause](std::string& out) {
    std::this_thread::sleep_for(pause);
    out = piece;
    return true;
  };
  return r;
}

UnansweredPort::UnansweredPort() {
  m_listen = ListenLoopback(0, &m_port);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(m_port));
  // Fill the accept queue; later connection attempts are dropped unanswered.
  for (int i = 0; i < 2; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    m_fillers.push_back(fd);
  }
  usleep(50000);
}

UnansweredPort::~UnansweredPort() {
  for (int fd : m_fillers) close(fd);
  close(m_listen);
}

int ClosedPort() {
  int port = 0;
  const int fd = ListenLoopback(1, &port);
  close(fd);
  return port;
}

// ------------------------------------------------------------------ PKI

namespace {

EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* MakeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, long notBefore, long notAfter,
               const char* san, long serial) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), notBefore);
  X509_gmtime_adj(X509_getm_notAfter(cert), notAfter);
  X509_set_pubkey(cert, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* iss = issuer ? issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(iss));
  if (san) {
    AddExt(cert, iss, NID_subject_alt_name, san);
    AddExt(cert, iss, NID_basic_constraints, "critical,CA:FALSE");
  } else {
    AddExt(cert, iss, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(cert, iss, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
  return cert;
}

void WritePem(const std::string& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
}

void WriteKey(const std::string& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

TestPki MakePki() {
  TestPki pki;
  char tmpl[] = "/tmp/online-pki-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  pki.dir = tmpl;
  const long day = 86400;
  EVP_PKEY* caKey = NewKey();
  X509* ca = MakeCert(caKey, "Test Root", nullptr, nullptr, -day, 30 * day, nullptr, 1);
  EVP_PKEY* otherKey = NewKey();
  X509* other = MakeCert(otherKey, "Unknown Root", nullptr, nullptr, -day, 30 * day, nullptr, 2);
  EVP_PKEY* key = NewKey();
  pki.caPem = pki.dir + "/ca.pem";
  WritePem(pki.caPem, ca);
  WriteKey(pki.dir + "/server.key", key);
  struct Leaf {
    TlsFiles* files;
    const char* name;
    X509* issuer;
    EVP_PKEY* issuerKey;
    long notBefore, notAfter;
    const char* san;
  } leaves[] = {
      {&pki.good, "good", ca, caKey, -day, 30 * day, "IP:127.0.0.1,DNS:localhost"},
      {&pki.expired, "expired", ca, caKey, -3 * day, -day, "IP:127.0.0.1,DNS:localhost"},
      {&pki.wrongName, "wrongname", ca, caKey, -day, 30 * day, "DNS:other.example"},
      {&pki.untrusted, "untrusted", other, otherKey, -day, 30 * day, "IP:127.0.0.1,DNS:localhost"},
  };
  long serial = 10;
  for (const Leaf& l : leaves) {
    X509* cert = MakeCert(key, "127.0.0.1", l.issuer, l.issuerKey, l.notBefore, l.notAfter, l.san, serial++);
    l.files->certPem = pki.dir + "/" + l.name + ".pem";
    l.files->keyPem = pki.dir + "/server.key";
    WritePem(l.files->certPem, cert);
    X509_free(cert);
  }
  X509_free(ca);
  X509_free(other);
  EVP_PKEY_free(caKey);
  EVP_PKEY_free(otherKey);
  EVP_PKEY_free(key);
  return pki;
}

struct PkiHolder {
  TestPki pki = MakePki();
  ~PkiHolder() {
    std::error_code ec;
    std::filesystem::remove_all(pki.dir, ec);
  }
};

}  // namespace

const TestPki& GetTestPki() {
  static PkiHolder holder;
  return holder.pki;
}

}  // namespace testnet

namespace {
// The loopback servers must be reached directly, whatever proxy the
// environment of the test run names.
const bool g_noProxy = [] {
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(name);
  // A client that drops a TLS connection must not end the test run.
  signal(SIGPIPE, SIG_IGN);
  return true;
}();
}  // namespace

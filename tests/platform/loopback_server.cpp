/*
 * Runs a small HTTP/1.1 server on loopback, plain or over TLS, and makes the certificates for it.
 * The constructor binds and loads the certificate, then starts the accept thread, which gives each
 * connection a thread of its own that does any handshake, builds a Conn and calls the handler. The
 * handler reads requests and writes replies through that Conn. The accept and connection threads
 * and the destructor share the list of open descriptors under one mutex; a stop flag, a pipe and a
 * condition variable bring the threads to an end.
 */
#include "tests/platform/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace zg::test {

namespace {

// Changes ASCII letters only and keeps the length, so an offset found in the lowered text also
// fits the original; header() relies on that.
std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    default: return "Status";
    }
}

} // namespace

// The descriptor belongs to the Conn and is closed here, after the TLS close notice that still
// needs it.
Conn::~Conn() {
    if (tls_) {
        SSL_shutdown(tls_);
        SSL_free(tls_);
    }
    ::close(fd_);
}

// Bytes left over from an earlier readRequest come first. They are returned alone, without
// touching the socket, so a call may give fewer than n while more is on its way.
std::size_t Conn::readSome(char* data, std::size_t n) {
    if (!pending_.empty()) {
        std::size_t take = std::min(n, pending_.size());
        pending_.copy(data, take);
        pending_.erase(0, take);
        return take;
    }
    if (tls_) {
        int got = SSL_read(tls_, data, int(n));
        return got > 0 ? std::size_t(got) : 0;
    }
    ssize_t got = ::recv(fd_, data, n, 0);
    return got > 0 ? std::size_t(got) : 0;
}

// A send may take only part of the bytes, so it repeats from where the last one stopped. On false,
// some of the bytes may already have gone out.
bool Conn::write(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        long put = tls_ ? SSL_write(tls_, bytes.data() + at, int(bytes.size() - at))
                        : ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (put <= 0) return false;
        at += std::size_t(put);
    }
    return true;
}

bool Conn::readRequest(Request& out) {
    std::string data;
    char buffer[16384];
    std::size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
        std::size_t got = readSome(buffer, sizeof buffer);
        if (got == 0) return false;
        data.append(buffer, got);
    }
    out.head = data.substr(0, end + 4);
    out.body = data.substr(end + 4);
    // Without the header this parses "" to 0: the body is then empty and whatever followed the
    // head is kept as pending.
    std::size_t length = std::strtoull(out.header("content-length").c_str(), nullptr, 10);
    while (out.body.size() < length) {
        std::size_t got = readSome(buffer, sizeof buffer);
        if (got == 0) return false;
        out.body.append(buffer, got);
    }
    // With a length of 5 and "helloGET /" received, the body becomes "hello" and "GET /" waits for
    // the next read on this connection.
    pending_ = out.body.substr(length);
    out.body.resize(length);
    return true;
}

// Content-Length is added unless the caller passes it or Transfer-Encoding, so a test can declare
// a length that differs from the body. The body goes out as given: a chunked one must already be
// framed.
bool Conn::respond(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                   const std::string& body) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : headers) {
        text += name + ": " + value + "\r\n";
        hasLength = hasLength || lowered(name) == "content-length" || lowered(name) == "transfer-encoding";
    }
    if (!hasLength) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n" + body;
    return write(text);
}

bool Conn::pause(int ms) { return server_->pause(ms); }

std::string Conn::Request::method() const { return head.substr(0, head.find(' ')); }

// For "GET /a HTTP/1.1" start is 4 and the next space is at 6, which gives "/a".
std::string Conn::Request::target() const {
    std::size_t start = head.find(' ') + 1;
    return head.substr(start, head.find(' ', start) - start);
}

std::string Conn::Request::header(const std::string& name) const {
    std::string lower = lowered(head);
    // The leading line break ties the name to the start of a line: "host" does not match inside
    // "X-Host:", nor anything in the request line.
    std::string key = "\r\n" + lowered(name) + ":";
    std::size_t at = lower.find(key);
    if (at == std::string::npos) return {};
    std::size_t start = at + key.size();
    std::size_t stop = head.find("\r\n", start);
    std::string value = head.substr(start, stop - start);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    return value;
}

bool Conn::Request::hasHeader(const std::string& name) const {
    return lowered(head).find("\r\n" + lowered(name) + ":") != std::string::npos;
}

LoopbackServer::LoopbackServer(Handler handler, Options options)
    : handler_(std::move(handler)), options_(std::move(options)) {
    // TLS writes to a peer that has gone would otherwise end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, options_.backlog) != 0)
        throw std::runtime_error("cannot listen on loopback");
    // The address was bound with port 0, so the kernel chose a free one; it has to be read back
    // before url() can name it.
    socklen_t size = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    if (::pipe(wakeFds_) != 0) throw std::runtime_error("pipe failed");

    if (!options_.certFile.empty()) {
        tls_ = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_chain_file(tls_, options_.certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(tls_, options_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("cannot load test certificate");
    }
    // Started last, since the thread uses the listening socket, the pipe and the TLS context set
    // up above.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// The order matters. The accept thread is joined first, so no connection or thread is added
// afterwards; then the open sockets are shut down, which ends reads that handlers are blocked in;
// then their threads are joined, outside the mutex because each takes it to remove its descriptor.
LoopbackServer::~LoopbackServer() {
    stop_ = true;
    wake_.notify_all();
    char byte = 0;
    (void)!::write(wakeFds_[1], &byte, 1);
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& thread : threads_) thread.join();
    ::close(listenFd_);
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
    if (tls_) SSL_CTX_free(tls_);
}

std::string LoopbackServer::url(const std::string& path, const char* scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
}

bool LoopbackServer::pause(int ms) {
    std::unique_lock lock(mutex_);
    // The wait yields the stop flag's value, so running out the full time gives true.
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}

void LoopbackServer::acceptLoop() {
    for (;;) {
        // With accept off the listening socket is polled for no events, so clients connect into
        // the backlog and get no reply. The poll has no timeout; the pipe is what wakes it at
        // shutdown.
        pollfd fds[2] = {{wakeFds_[0], POLLIN, 0}, {listenFd_, short(options_.accept ? POLLIN : 0), 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (stop_ || (fds[0].revents & POLLIN)) return;
        if (!(fds[1].revents & POLLIN)) continue;
        int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        ++accepted_;
        std::lock_guard lock(mutex_);
        openFds_.push_back(fd);
        threads_.emplace_back([this, fd] {
            SSL* tls = nullptr;
            if (tls_) {
                tls = SSL_new(tls_);
                SSL_set_fd(tls, fd);
                // The handshake runs on the connection's thread, so a slow client does not hold up
                // accepting. If it fails, the handler is not called, though the connection is
                // already counted in accepted_.
                if (SSL_accept(tls) != 1) {
                    SSL_free(tls);
                    tls = nullptr;
                    std::lock_guard lock(mutex_);
                    std::erase(openFds_, fd);
                    ::close(fd);
                    return;
                }
            }
            {
                Conn conn(fd, tls, this);
                handler_(conn);
                // The lock is released before conn is destroyed, and the descriptor leaves the
                // list before conn closes it. Otherwise the destructor could shut down a number
                // the system had since given to another socket.
                std::lock_guard lock(mutex_);
                std::erase(openFds_, fd);
            }
        });
    }
}

const TestCertificates& testCertificates() {
    // Declared before the certificates, so the folder exists when they are written into it.
    static TempDir dir;
    static const TestCertificates certificates = [] {
        TestCertificates made;
        made.certFile = dir / "cert.pem";
        made.keyFile = dir / "key.pem";
        made.otherCertFile = dir / "other-cert.pem";
        made.otherKeyFile = dir / "other-key.pem";
        made.caFile = dir / "ca.pem";
        auto makeOne = [](const std::filesystem::path& cert, const std::filesystem::path& key, const std::string& cn,
                          const std::string& names) {
            std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                                  " -keyout '" + key.string() + "' -out '" + cert.string() + "' -subj '/CN=" + cn +
                                  "' -addext 'subjectAltName=" + names + "' >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
        };
        makeOne(made.certFile, made.keyFile, "localhost", "DNS:localhost,IP:127.0.0.1");
        makeOne(made.otherCertFile, made.otherKeyFile, "other.test", "DNS:other.test");
        std::ofstream ca(made.caFile);
        // Both certificates are trusted, so a client using this file refuses the other one for its
        // host name and not for an unknown issuer.
        ca << std::ifstream(made.certFile).rdbuf() << std::ifstream(made.otherCertFile).rdbuf();
        return made;
    }();
    return certificates;
}

} // namespace zg::test

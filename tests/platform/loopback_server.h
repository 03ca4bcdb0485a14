#pragma once
// Small servers on 127.0.0.1 (port 0) for exercising the network layer over real
// sockets: each accepted connection runs a test-supplied handler on its own thread.
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zg::test {

// One accepted connection, plain or TLS.
class LoopbackServer;

class Conn {
public:
    Conn(int fd, SSL* tls, LoopbackServer* server) : fd_(fd), tls_(tls), server_(server) {}
    ~Conn();
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    int fd() const { return fd_; }
    // Reads up to n bytes; 0 on end of stream or error.
    std::size_t readSome(char* data, std::size_t n);
    bool write(const std::string& bytes);
    // Everything up to and including the blank line, then a Content-Length body.
    struct Request {
        std::string head;
        std::string body;
        std::string method() const;
        std::string target() const;
        // First value of a header (name matched case-insensitively), or "".
        std::string header(const std::string& name) const;
        bool hasHeader(const std::string& name) const;
    };
    bool readRequest(Request& out);
    bool respond(int status, const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body);
    // Waits up to ms, cut short when the server stops; false when stopping.
    bool pause(int ms);

private:
    int fd_;
    SSL* tls_;
    LoopbackServer* server_;
    std::string pending_;
};

class LoopbackServer {
public:
    using Handler = std::function<void(Conn&)>;

    struct Options {
        // PEM files for a TLS server; empty for plain TCP.
        std::filesystem::path certFile, keyFile;
        // False leaves every connection in the listen queue (a stalled accept).
        bool accept = true;
        int backlog = 64;
    };

    explicit LoopbackServer(Handler handler) : LoopbackServer(std::move(handler), Options{}) {}
    LoopbackServer(Handler handler, Options options);
    ~LoopbackServer();

    int port() const { return port_; }
    std::string url(const std::string& path = "/", const char* scheme = "http") const;
    int accepted() const { return accepted_; }

    // Waits up to ms or until the server stops; false when stopping.
    bool pause(int ms);
    bool stopping() const { return stop_; }

private:
    void acceptLoop();

    Handler handler_;
    Options options_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    int port_ = 0;
    SSL_CTX* tls_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<int> openFds_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

// A self-signed certificate for "localhost" and 127.0.0.1 and one for another
// host name, made once per process with the openssl tool; caFile trusts both.
struct TestCertificates {
    std::filesystem::path certFile, keyFile;
    std::filesystem::path otherCertFile, otherKeyFile;
    std::filesystem::path caFile;
};
const TestCertificates& testCertificates();

} // namespace zg::test

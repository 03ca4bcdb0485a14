#pragma once
// Debian's nginx run by the test as the user's own process: plain HTTP/1.1 on
// one loopback port and TLS with HTTP/2 on another, serving files from a folder
// the test fills. Every path nginx writes to (pid, logs, temporary bodies) lies
// in the test's own temporary folder, so it needs neither root nor /var.
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/peer_process.h"
#include "tests/support/temp_dir.h"

namespace zg::test {

class NginxPeer {
public:
    struct Options {
        std::filesystem::path certFile, keyFile;
        // Directives added to both server blocks (locations, limits).
        std::string serverConfig;
    };

    // Empty when nginx is not installed; a test then skips.
    static std::filesystem::path program();

    explicit NginxPeer(Options options);
    ~NginxPeer();

    // False (with the reason in error()) when nginx could not be started.
    bool started() const { return process_ && process_->started() && error_.empty(); }
    const std::string& error() const { return error_; }

    const std::filesystem::path& root() const { return root_; }
    // http://127.0.0.1:P/path (HTTP/1.1) or https://127.0.0.1:Q/path (HTTP/2 or 1.1).
    std::string url(const std::string& path, bool tls) const;
    std::string errorLog() const;
    // The master process; its worker is its only child.
    pid_t pid() const { return process_ ? process_->pid() : -1; }

private:
    TempDir dir_;
    std::filesystem::path root_;
    LoopbackListener plain_, tls_;
    std::unique_ptr<PeerProcess> process_;
    std::string error_;
};

} // namespace zg::test

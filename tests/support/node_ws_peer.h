#pragma once
// A WebSocket server on Node's `ws` library (the pinned npm asset in
// build-assets), run by the test as the user's own process: plain on one
// loopback port, TLS on another. What it does with a connection is chosen by the
// path (see tests/support/ws_peer.js); what it saw comes back as lines.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/peer_process.h"

namespace zg::test {

class NodeWsPeer {
public:
    // Why the peer cannot run here (no node, or the ws package not installed), or
    // empty when it can; a test then skips with this text.
    static std::string unavailableReason();

    NodeWsPeer(const std::filesystem::path& certFile, const std::filesystem::path& keyFile);

    bool started() const { return process_ && process_->started(); }
    // ws://127.0.0.1:P/path or wss://127.0.0.1:Q/path.
    std::string url(const std::string& path, bool tls) const;
    // The next "closed <path> <code>" report for path: the close code the client
    // sent, 1006 when the connection ended without one; nothing when none came.
    std::optional<int> closeCodeSeen(const std::string& path);
    // How a /flood connection on path ended: "whole" when the peer sent every byte
    // it was asked to, "cut" when the client closed it first.
    std::optional<std::string> floodEnding(const std::string& path);
    // What an /await-end connection on path had read by the client's end of its side:
    // "close" when the client's close frame came first, "none" otherwise; nothing when
    // the client's end never came.
    std::optional<std::string> endSeen(const std::string& path);
    // The extensions the client offered on the upgrade to path ("-" for none).
    std::optional<std::string> extensionsOffered(const std::string& path);

private:
    // The last word of the next report that begins with prefix.
    std::optional<std::string> lastWordOf(const std::string& prefix);

    LoopbackListener plain_, tls_;
    std::unique_ptr<PeerProcess> process_;
};

} // namespace zg::test

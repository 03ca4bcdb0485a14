/*
 * Runs a Node script as a WebSocket server on two loopback sockets opened here, and turns the
 * lines it prints into answers. Each query asks the process for a line that starts with a report
 * word and the path, then cuts the value out of it. A line is used up once taken, so repeating a
 * query waits for another report.
 */
#include "tests/support/node_ws_peer.h"

#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace zg::test {

namespace {

std::filesystem::path modules() { return sourceDir() / "build-assets" / "node_modules"; }

} // namespace

std::string NodeWsPeer::unavailableReason() {
    if (PeerProcess::findProgram("node").empty()) return "node is not installed";
    if (!std::filesystem::exists(modules() / "ws" / "package.json"))
        return "the npm package ws is not in build-assets (scripts/setup installs it)";
    return {};
}

NodeWsPeer::NodeWsPeer(const std::filesystem::path& certFile, const std::filesystem::path& keyFile) {
    PeerProcess::Options run;
    run.argv = {PeerProcess::findProgram("node").string(), (sourceDir() / "tests" / "support" / "ws_peer.js").string()};
    run.env = {"NODE_PATH=" + modules().string(), "WS_PEER_CERT=" + certFile.string(),
               "WS_PEER_KEY=" + keyFile.string()};
    // Passed on in this order, the plain socket becomes descriptor 3 in the script and the TLS one
    // 4.
    run.listeners = {plain_.fd(), tls_.fd()};
    process_ = std::make_unique<PeerProcess>(std::move(run));
}

std::string NodeWsPeer::url(const std::string& path, bool tls) const {
    return std::string(tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(tls ? tls_.port() : plain_.port()) +
           path;
}

std::optional<int> NodeWsPeer::closeCodeSeen(const std::string& path) {
    // The space after the path keeps a query for /a from taking a report about /ab.
    auto line = process_->takeLine("closed " + path + " ");
    if (!line) return std::nullopt;
    return std::atoi(line->c_str() + line->rfind(' ') + 1);
}

std::optional<std::string> NodeWsPeer::lastWordOf(const std::string& prefix) {
    auto line = process_->takeLine(prefix);
    if (!line) return std::nullopt;
    return line->substr(line->rfind(' ') + 1);
}

std::optional<std::string> NodeWsPeer::floodEnding(const std::string& path) { return lastWordOf("flood " + path + " "); }

std::optional<std::string> NodeWsPeer::endSeen(const std::string& path) { return lastWordOf("ended " + path + " "); }

std::optional<std::string> NodeWsPeer::extensionsOffered(const std::string& path) {
    auto line = process_->takeLine("upgrade " + path + " ");
    if (!line) return std::nullopt;
    // The path starts at index 8, just after "upgrade ", so the next space ends it. The whole
    // remainder is returned, since an offer may hold spaces itself.
    return line->substr(line->find(' ', 8) + 1);
}

} // namespace zg::test

#include "tests/library-explorer/faulty_network.h"

#include <fstream>
#include <vector>

namespace zg::test::library {
namespace fs = std::filesystem;

fs::path networkLog(const fs::path& base) { return base / "network.log"; }

namespace {

// As the desktop transport says it (platform/desktop/network_errors.cpp).
Error noNetwork() { return Error(Error::Kind::Network, "connect_failed", "send: Couldn't connect to server (error 7)"); }
Error droppedMidBody() {
    return Error(Error::Kind::Network, "connection_lost", "read body: Failure when receiving data from the peer (error 56)");
}

std::string tokenOf(const SentRequest& sent) {
    const auto at = sent.url.find("?t=");
    if (at == std::string::npos) return {};
    return sent.url.substr(at + 3, sent.url.find('&', at) - at - 3);
}

// An answer the transport hands over as it would a server's: headers first, the body kept.
platform::HttpResponse refusal(const platform::HttpRequest& request, platform::HttpResponse response) {
    if (request.onData && request.onHeaders) request.onHeaders(response.status, response.headers);
    return response;
}

} // namespace

FaultyNetwork::FaultyNetwork(fs::path base) : base_(std::move(base)) { note("start"); }

void FaultyNetwork::note(const std::string& line) {
    std::ofstream(networkLog(base_), std::ios::app) << line << "\n";
}

void FaultyNetwork::cutNextAnswer() {
    std::lock_guard lock(mutex_);
    cutNext_ = true;
}

void FaultyNetwork::corruptNextAnswer() {
    std::lock_guard lock(mutex_);
    corruptNext_ = true;
}

void FaultyNetwork::expireToken(FakePlatform& platform) {
    std::lock_guard lock(mutex_);
    // Only this network changes the platform's token, so reading it here races with nothing.
    expiredTokens_.insert(platform.chunkToken);
    platform.setChunkToken("tok-renewed-" + std::to_string(++tokensIssued_));
}

void FaultyNetwork::busyFor(int requests) {
    std::lock_guard lock(mutex_);
    busyLeft_ = requests;
}

void FaultyNetwork::goAway() {
    std::lock_guard lock(mutex_);
    gone_ = true;
}

Result<platform::HttpResponse> FaultyNetwork::answer(const std::string& what, const std::string& sha, const SentRequest& sent,
                                                     const platform::HttpRequest& request, FakePlatform& platform) {
    bool gone, expired, busy, cut, corrupt;
    {
        std::lock_guard lock(mutex_);
        gone = gone_;
        expired = !sha.empty() && expiredTokens_.contains(tokenOf(sent));
        busy = !gone && !expired && busyLeft_ > 0;
        if (busy) --busyLeft_;
        cut = std::exchange(cutNext_, false);
        corrupt = std::exchange(corruptNext_, false);
    }
    note("request\t" + what);
    auto struck = [&](const char* how) { note(std::string("struck\t") + what + "\t" + how + "\t" + sha); };
    if (gone) {
        struck("gone");
        return std::unexpected(noNetwork());
    }
    if (expired) {
        struck("expired");
        // As the local platform server answers a content token past its time.
        return refusal(request, errorAnswer(401, "token_expired", "This content token has expired."));
    }
    if (busy) {
        struck("busy");
        auto response = errorAnswer(503, "unavailable", "The server is busy. Try again in a moment.");
        response.headers["retry-after"] = "2";
        return refusal(request, std::move(response));
    }
    if (!cut && !corrupt) return platform.handle(sent, request);

    struck(cut ? "cut" : "corrupt");
    // The body passes through on its way to the client: cut after half of its first piece, or
    // with the byte in the middle of that piece changed.
    platform::HttpRequest through = request;
    bool changed = false;
    if (request.onData)
        through.onData = [&](const unsigned char* data, std::size_t size) {
            if (cut) {
                request.onData(data, size / 2);
                return false;
            }
            if (changed || size == 0) return request.onData(data, size);
            std::vector<unsigned char> piece(data, data + size);
            piece[size / 2] ^= 0x5a;
            changed = true;
            return request.onData(piece.data(), piece.size());
        };
    auto response = platform.handle(sent, through);
    if (cut) return std::unexpected(droppedMidBody());
    if (response && !changed && !response->body.empty()) response->body[response->body.size() / 2] ^= 0x5a;
    return response;
}

std::chrono::microseconds FaultyNetwork::wait(std::chrono::milliseconds asked) {
    note("waited\t" + std::to_string(asked.count()));
    // A hundredth of the wait asked for: the order of the client's steps is what a run looks at.
    return std::chrono::duration_cast<std::chrono::microseconds>(asked) / 100;
}

} // namespace zg::test::library

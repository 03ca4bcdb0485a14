#pragma once
// A WebSocketFactory in front of the real one that records every connect and every text
// the client sends, and on request points connects elsewhere, spoils their token, or
// closes the open channels from the test's side.
#include "platform/websocket.h"

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zg::test {

struct ConnectAttempt {
    std::string url;
    std::string authorization;
    std::thread::id thread;
    std::optional<Error> error;  // empty when the channel opened
};

class ProbeFactory final : public platform::WebSocketFactory {
public:
    explicit ProbeFactory(platform::WebSocketFactory& inner) : inner_(inner) {}

    Result<std::unique_ptr<platform::WebSocket>> connect(const std::string& url, const platform::HttpHeaderList& headers,
                                                         int timeoutMs) override {
        ConnectAttempt attempt{url, {}, std::this_thread::get_id(), {}};
        platform::HttpHeaderList sent = headers;
        std::string target = url;
        {
            std::lock_guard lock(mutex_);
            for (auto& [name, value] : sent) {
                if (name != "Authorization") continue;
                attempt.authorization = value;
                if (spoil_ > 0) value = "Bearer not-a-token";
            }
            if (spoil_ > 0) --spoil_;
            if (redirect_) target = *redirect_;
        }
        auto opened = inner_.connect(target, sent, timeoutMs);
        if (!opened) attempt.error = opened.error();
        {
            std::lock_guard lock(mutex_);
            attempts_.push_back(attempt);
        }
        if (!opened) return std::unexpected(opened.error());
        return std::make_unique<Socket>(*this, std::move(*opened));
    }

    // Every connect goes to `url` instead (empty: to the URL asked for).
    void redirect(const std::string& url) {
        std::lock_guard lock(mutex_);
        redirect_ = url.empty() ? std::nullopt : std::optional(url);
    }
    // The next `count` connects carry a token the server does not know.
    void spoilNextTokens(int count) {
        std::lock_guard lock(mutex_);
        spoil_ = count;
    }
    // Closes the open channels as the peer had gone away.
    void closeOpen() {
        std::lock_guard lock(mutex_);
        for (Socket* s : open_) s->inner->close();
    }

    std::vector<ConnectAttempt> attempts() const {
        std::lock_guard lock(mutex_);
        return attempts_;
    }
    std::thread::id connectionThread() const {
        std::lock_guard lock(mutex_);
        return attempts_.empty() ? std::thread::id() : attempts_.front().thread;
    }
    std::vector<std::string> sentTexts() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    int received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    struct Socket final : platform::WebSocket {
        Socket(ProbeFactory& owner, std::unique_ptr<platform::WebSocket> socket) : owner(owner), inner(std::move(socket)) {
            std::lock_guard lock(owner.mutex_);
            owner.open_.insert(this);
        }
        ~Socket() override {
            std::lock_guard lock(owner.mutex_);
            owner.open_.erase(this);
        }
        Result<void> send(const std::string& text) override {
            {
                std::lock_guard lock(owner.mutex_);
                owner.sent_.push_back(text);
            }
            return inner->send(text);
        }
        Result<std::string> receive() override {
            auto message = inner->receive();
            if (message) {
                std::lock_guard lock(owner.mutex_);
                ++owner.received_;
            }
            return message;
        }
        void close() override { inner->close(); }

        ProbeFactory& owner;
        std::unique_ptr<platform::WebSocket> inner;
    };

    platform::WebSocketFactory& inner_;
    mutable std::mutex mutex_;
    std::optional<std::string> redirect_;
    int spoil_ = 0;
    std::vector<ConnectAttempt> attempts_;
    std::vector<std::string> sent_;
    std::set<Socket*> open_;
    int received_ = 0;
};

} // namespace zg::test

/*
 * Stands in for the network in tests: each send becomes a SentRequest, is added to a shared list,
 * and is then answered by the current handler on the calling thread. The answer helpers build the
 * responses a handler returns. The list and the handler share one mutex, and readers get copies,
 * so a test can inspect requests while others are in flight.
 */
#pragma once
// An in-process HttpTransport whose answers a test scripts, recording every request,
// so tests can control exact interleavings of concurrent requests.
#include "platform/http_transport.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zg::test {

struct SentRequest {
    std::string method;
    std::string url;
    platform::HttpHeaderList headers;
    std::string body;
    int timeoutMs = 0;

    // The name must match in exact case; the first of duplicate headers wins.
    std::optional<std::string> header(const std::string& name) const {
        for (const auto& [n, v] : headers)
            if (n == name) return v;
        return std::nullopt;
    }
    std::string path() const {  // the part after "/v1"
        const auto at = url.find("/v1/");
        return at == std::string::npos ? url : url.substr(at + 3);
    }
    // A body that does not parse gives a discarded value instead of throwing.
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

inline platform::HttpResponse answer(int status, std::string body = {}) {
    platform::HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}
inline platform::HttpResponse answerJson(int status, const nlohmann::json& body) { return answer(status, body.dump()); }
inline platform::HttpResponse errorAnswer(int status, const std::string& code, const std::string& message = "") {
    nlohmann::json error = {{"code", code}};
    if (!message.empty()) error["message"] = message;
    return answerJson(status, {{"error", error}});
}

class ScriptedTransport final : public platform::HttpTransport {
public:
    using Handler = std::function<Result<platform::HttpResponse>(const SentRequest&, const platform::HttpRequest&)>;

    explicit ScriptedTransport(Handler handler = {}) : handler_(std::move(handler)) {}

    void setHandler(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    Result<platform::HttpResponse> send(const platform::HttpRequest& request) override {
        SentRequest sent{request.method, request.url, request.headers, request.body, request.timeoutMs};
        Handler handler;
        {
            // The handler is copied here and run unlocked, so it may block, or call sent() or
            // setHandler(), without deadlock; concurrent sends can therefore run it at the same
            // time.
            std::lock_guard lock(mutex_);
            sent_.push_back(sent);
            handler = handler_;
        }
        // Checked after recording, so a request already cancelled still counts as sent.
        if (request.cancel.cancelled()) return fail(Error::Kind::Cancelled, "cancelled", "request cancelled");
        if (!handler) return answer(404);
        return handler(sent, request);
    }

    // Forgets the recorded requests.
    void clear() {
        std::lock_guard lock(mutex_);
        sent_.clear();
    }

    std::vector<SentRequest> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::vector<SentRequest> sentTo(const std::string& path) const {
        std::vector<SentRequest> out;
        // sent() takes the non-recursive mutex itself, so it must not be held here.
        for (const auto& r : sent())
            if (r.path() == path) out.push_back(r);
        return out;
    }
    std::size_t count(const std::string& path) const { return sentTo(path).size(); }

private:
    mutable std::mutex mutex_;
    Handler handler_;
    std::vector<SentRequest> sent_;
};

} // namespace zg::test

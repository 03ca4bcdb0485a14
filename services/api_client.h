#pragma once
// The one client of the platform API: builds each request under "/v1" with the
// standard headers and the bearer token, refreshes an expired token once and sends
// again, maps failures to zg::Error, and runs requests in the background with the
// answer delivered on the main thread.
#include "core/error.h"
#include "platform/http_transport.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zg::services {

struct ApiConfig {
    // Scheme, host and optional port, without "/v1".
    std::string baseUrl = "http://127.0.0.1:8080";
    std::string clientVersion = "0.1.0";
    // Host platform id, sent as "platform" by the sign-in requests.
    std::string platform = "linux-x64";
    // Sent as "device_name" by the sign-in requests; the server keeps it with the session.
    std::string device = "Desktop";
    // When positive, the bound of every request this client sends, in place of each
    // request's own. Left at 0 for players; scripted runs that hold answers on purpose
    // set it far out, so a held answer never ends on the clock.
    int requestTimeoutMs = 0;
};

struct RequestOptions {
    // Send the bearer token and take part in the refresh-and-resend on 401.
    bool auth = true;
    std::string idempotencyKey;
    // Further headers, sent after the standard ones in this order.
    std::vector<std::pair<std::string, std::string>> headers;
    int timeoutMs = 20000;
};

// What the client needs of the signed-in session.
class TokenSource {
public:
    // The current access token; empty when none is held. Never blocks on the network.
    virtual std::string accessToken() const = 0;
    // Blocks until a refresh completes; concurrent callers share one refresh.
    virtual Result<std::string> refreshAccessToken() = 0;
    // Which session the tokens belong to: it changes at every sign-in and sign-out, so a
    // request refused under one session is never sent again with the next one's token.
    virtual std::uint64_t session() const { return 0; }

protected:
    ~TokenSource() = default;
};

using JsonCallback = std::function<void(Result<nlohmann::json>)>;

class ApiClient {
public:
    ApiClient(platform::HttpTransport& transport, ApiConfig config);
    // Drops undelivered answers, aborts the transfers in flight and waits for the
    // client's background work.
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    // baseUrl + "/v1" + path, as they are.
    std::string url(const std::string& path) const;

    // Blocking; worker threads only. The answer's JSON on 2xx (null for an empty
    // body), a zg::Error otherwise; at most two sends.
    Result<nlohmann::json> requestSync(const std::string& method, const std::string& path,
                                       const nlohmann::json& body, const RequestOptions& options) const;

    // Main thread. Runs requestSync on the "io" pool; `callback` runs later on the
    // main thread, at most once, and not at all once the client is destroyed.
    void request(std::string method, std::string path, nlohmann::json body, JsonCallback callback,
                 RequestOptions options = {});

    // Blocking raw exchange for transfers that are not JSON calls: a url starting with
    // "/" is made absolute, nothing else is touched, any status is a success.
    Result<platform::HttpResponse> send(platform::HttpRequest request) const;

    // Aborts every transfer in flight and refuses sends from now on. Called at
    // shut-down before the worker pools are joined, so they never wait on a slow server.
    void cancelAll();

    // Called by the session: itself on construction, null on destruction. Clearing
    // waits until no request thread is inside the previous source.
    void setTokenSource(TokenSource* source);

    const ApiConfig& config() const { return config_; }

    // The error for a failing answer: the server's code and message when its body
    // carries them, else the status table and "Server returned HTTP <status>".
    static Error errorFromResponse(int status, const std::string& body);

private:
    struct Shared;

    platform::HttpTransport& transport_;
    ApiConfig config_;
    std::atomic<TokenSource*> tokenSource_{nullptr};
    mutable std::shared_mutex tokenSourceUse_;
    std::shared_ptr<int> alive_;
    std::unique_ptr<Shared> shared_;
};

// Percent-encoding for path segments and query values: A-Z a-z 0-9 - . _ ~ stay,
// every other byte becomes %XX with upper-case hex digits.
std::string urlEncode(std::string_view text);

} // namespace zg::services

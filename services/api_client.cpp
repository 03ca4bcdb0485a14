/*
 * Sends JSON calls and raw exchanges through one HttpTransport. request() hands requestSync() to a
 * background task and posts its result to the main thread; requestSync() builds the request anew
 * on each pass of a loop that runs at most twice. The token source is used under a shared lock,
 * and setTokenSource() swaps it under the exclusive one. One cancel token covers the whole client,
 * and the destructor raises it before waiting for the background tasks.
 */
#include "services/api_client.h"
#include "core/json_reader.h"

#include "core/json_text.h"
#include "core/cancel_token.h"
#include "services/detail/background.h"

#include <mutex>

namespace zg::services {

struct ApiClient::Shared {
    detail::Inflight inflight;
    CancelToken cancel;
};

namespace {

Error shuttingDown() { return Error(Error::Kind::Cancelled, "shutting_down", "service is shutting down"); }

// A 401 with any other code is final and goes to the caller without a refresh. One whose body
// names no code counts as "unauthorized", because errorFromResponse fills that in.
bool isRefreshableCode(const std::string& code) { return code == "token_expired" || code == "unauthorized"; }

} // namespace

// Trailing slashes are dropped because url() adds "/v1" with its own slash; a base ending in "//"
// loses both.
ApiClient::ApiClient(platform::HttpTransport& transport, ApiConfig config)
    : transport_(transport), config_(std::move(config)), alive_(std::make_shared<int>(0)),
      shared_(std::make_unique<Shared>()) {
    while (!config_.baseUrl.empty() && config_.baseUrl.back() == '/') config_.baseUrl.pop_back();
}

// The order matters: resetting alive_ first expires the weak references that guard posted answers,
// cancelling then cuts transfers short, and only then is the wait for tasks that still use this
// object.
ApiClient::~ApiClient() {
    alive_.reset();
    shared_->cancel.cancel();
    shared_->inflight.closeAndWait();
}

std::string ApiClient::url(const std::string& path) const { return config_.baseUrl + "/v1" + path; }

void ApiClient::cancelAll() { shared_->cancel.cancel(); }

// The exclusive lock is granted only after every shared holder in requestSync has left, so the old
// source can be destroyed once this returns.
void ApiClient::setTokenSource(TokenSource* source) {
    std::unique_lock lock(tokenSourceUse_);
    tokenSource_.exchange(source);
}

Result<nlohmann::json> ApiClient::requestSync(const std::string& method, const std::string& path,
                                              const nlohmann::json& body, const RequestOptions& options) const {
    // A null body becomes an empty string, which also leaves out the Content-Type header below.
    const std::string bodyText =
        body.is_null() ? std::string() : compactJson(body);
    bool retried = false;
    std::uint64_t session = 0;
    for (;;) {
        platform::HttpRequest request;
        request.method = method;
        request.url = url(path);
        request.body = bodyText;
        request.timeoutMs = config_.requestTimeoutMs > 0 ? config_.requestTimeoutMs : options.timeoutMs;
        request.cancel = shared_->cancel;

        request.headers.emplace_back("Accept", "application/json");
        if (!bodyText.empty()) request.headers.emplace_back("Content-Type", "application/json");
        if (!options.idempotencyKey.empty()) request.headers.emplace_back("Idempotency-Key", options.idempotencyKey);
        for (const auto& header : options.headers) request.headers.push_back(header);

        TokenSource* source = nullptr;
        std::string token;
        if (options.auth) {
            // Held through a refresh as well, since the source must outlive the call into it, but
            // released before the send so that a slow server does not hold up setTokenSource.
            std::shared_lock use(tokenSourceUse_);
            source = tokenSource_.load();
            if (!source) return fail(Error::Kind::Unauthorized, "not_signed_in", "Not signed in");
            // Read before the token: if the session changes between the two calls, the comparison
            // after a 401 sees a mismatch and nothing is resent.
            if (!retried) session = source->session();
            token = source->accessToken();
            if (token.empty()) {
                auto refreshed = source->refreshAccessToken();
                if (!refreshed) return fail(refreshed.error());
                token = std::move(*refreshed);
            }
            request.headers.emplace_back("Authorization", "Bearer " + token);
        }

        auto response = transport_.send(request);
        if (!response) return fail(response.error());

        if (response->status >= 200 && response->status <= 299) {
            if (response->body.empty()) return nlohmann::json();
            auto parsed = parseJson(response->body);
            if (parsed.is_discarded())
                return fail(Error::Kind::InvalidData, "invalid_json", "Server sent malformed JSON");
            return parsed;
        }

        Error error = errorFromResponse(response->status, response->body);
        if (response->status != 401 || !options.auth || retried || !source || !isRefreshableCode(error.code))
            return fail(std::move(error));

        {
            std::shared_lock use(tokenSourceUse_);
            // The source may have gone while the request was on the network.
            source = tokenSource_.load();
            if (!source) return fail(std::move(error));
            // Signed out, or another account signed in, while the request was out: the refusal
            // stands, and nothing is sent on the old session's behalf with the new one's token.
            if (source->session() != session) return fail(std::move(error));
            // A changed token means another thread refreshed meanwhile: just send again.
            if (source->accessToken() == token) {
                // The returned token is not kept here; the next pass reads it from the source
                // again.
                auto refreshed = source->refreshAccessToken();
                if (!refreshed) return fail(refreshed.error());
            }
        }
        // Set even when another thread did the refresh, so a second 401 is returned as an error
        // and the loop ends.
        retried = true;
    }
}

void ApiClient::request(std::string method, std::string path, nlohmann::json body, JsonCallback callback,
                        RequestOptions options) {
    std::weak_ptr<int> weak = alive_;
    // The callback is copied into the task, not moved, because the branch for a refused task still
    // needs it.
    auto task = [this, weak, method = std::move(method), path = std::move(path), body = std::move(body),
                 callback, options = std::move(options)]() mutable {
        auto result = requestSync(method, path, body, options);
        detail::postMain(weak, [callback = std::move(callback), result = std::move(result)]() mutable {
            callback(std::move(result));
        });
    };
    if (!detail::runIo(shared_->inflight, std::move(task)))
        detail::postMain(weak, [callback = std::move(callback)] { callback(fail(shuttingDown())); });
}

Result<platform::HttpResponse> ApiClient::send(platform::HttpRequest request) const {
    // "/games" becomes the base URL followed by "/v1/games"; an absolute URL passes through
    // unchanged.
    if (!request.url.empty() && request.url.front() == '/') request.url = url(request.url);
    if (config_.requestTimeoutMs > 0) request.timeoutMs = config_.requestTimeoutMs;
    if (shared_->cancel.cancelled()) return fail(shuttingDown());
    return transport_.send(request);
}

// Works byte by byte, so "é" in UTF-8 becomes "%C3%A9". A "/" becomes "%2F", so encode path
// segments one at a time, never a joined path.
std::string urlEncode(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned matters: where char is signed, a byte such as 0xC3 would be negative and c >> 4
    // would index before the table.
    for (unsigned char c : text) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

} // namespace zg::services

// Reviews, commerce, play-session and social actions of the platform API facade.
#include "services/platform_api.h"

#include "core/main_queue.h"
#include "services/detail/api_adapters.h"

namespace zg::services {

using detail::ok;

namespace {

// Accepts exactly 32 lowercase hex digits, the text form of 128 bits. An empty string, a shorter
// key or one with capital letters is refused.
bool isKey(const std::string& key) {
    if (key.size() != 32) return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

} // namespace

// The path ends in "me" instead of a review id, so submitting again addresses the same review. An
// empty text is still sent, as "".
void PlatformApi::submitReview(const std::string& gameId, bool recommended, const std::string& text,
                               ApiCallback<bool> callback) {
    nlohmann::json body = {{"recommended", recommended}, {"body", text}};
    send("PUT", "/catalog/games/" + urlEncode(gameId) + "/reviews/me", std::move(body), ok(std::move(callback)));
}

// Gets and checks the idempotency key before anything else, then sends the order. The callback
// goes either to the main queue with an error or into the request, never to both.
void PlatformApi::checkout(const std::string& productId, const std::string& currency,
                           ApiCallback<model::Order> callback) {
    RequestOptions options;
    // Drawn once per call: resends of this request can share the key, while a second checkout call
    // draws a new one.
    options.idempotencyKey = keys_();
    if (!isKey(options.idempotencyKey)) {
        // Without its key a retried checkout could charge twice, so it does not go out.
        mainQueue().post([callback = std::move(callback)] {
            callback(fail(Error::Kind::Internal, "random_failed", "no OS randomness"));
        });
        // The callback has been moved away by now, so going on would send a request with nothing
        // to answer to.
        return;
    }
    nlohmann::json body = {{"product_id", productId}, {"currency", currency}};
    // The product id is captured by value because the answer arrives after this call has returned,
    // and readCheckoutAnswer needs it beside the JSON.
    send("POST", "/commerce/checkout", std::move(body),
         [callback = std::move(callback), productId](Result<nlohmann::json> answer) {
             if (!answer) return callback(fail(std::move(answer.error())));
             callback(detail::readCheckoutAnswer(*answer, productId));
         },
         std::move(options));
}

void PlatformApi::startPlaySession(const std::string& gameId, ApiCallback<std::string> callback) {
    send("POST", "/play-sessions", nlohmann::json{{"game_id", gameId}},
         [callback = std::move(callback)](Result<nlohmann::json> answer) {
             // A failed answer holds no JSON to read, so its error is passed on and the reader is
             // skipped.
             if (!answer) return callback(fail(std::move(answer.error())));
             callback(detail::readPlaySessionAnswer(*answer));
         });
}

// The flag picks the one key that names the target: "ann" goes out as {"handle":"ann"} when
// byHandle is true, otherwise as {"user_id":"ann"}.
void PlatformApi::sendFriendRequest(const std::string& target, bool byHandle, ApiCallback<std::string> callback) {
    RequestOptions options;
    options.idempotencyKey = keys_();
    nlohmann::json body = nlohmann::json::object();
    body[byHandle ? "handle" : "user_id"] = target;
    send("POST", "/friends/requests", std::move(body),
         [callback = std::move(callback)](Result<nlohmann::json> answer) {
             if (!answer) return callback(fail(std::move(answer.error())));
             callback(detail::readFriendRequestAnswer(*answer));
         },
         std::move(options));
}

// The id travels in the JSON body, so it needs no URL encoding, unlike the id in reportPlayer.
void PlatformApi::blockPlayer(const std::string& userId, ApiCallback<bool> callback) {
    send("POST", "/blocks", nlohmann::json{{"user_id", userId}}, ok(std::move(callback)));
}

void PlatformApi::setPresence(const std::string& state, const std::string& gameId, const std::string& statusText,
                              ApiCallback<bool> callback) {
    nlohmann::json body = {{"state", state}};
    // Optional fields are left out when empty: state "online" alone gives {"state":"online"}. The
    // status text sits one level down, under "rich".
    if (!gameId.empty()) body["game_id"] = gameId;
    if (!statusText.empty()) body["rich"] = {{"status", statusText}};
    send("PUT", "/presence", std::move(body), ok(std::move(callback)));
}

void PlatformApi::sendInvite(const std::string& toUserId, const std::string& gameId, const std::string& message,
                             ApiCallback<bool> callback) {
    nlohmann::json body = {{"to_user_id", toUserId}, {"game_id", gameId}};
    // Only the message is optional; the game id is sent even when empty.
    if (!message.empty()) body["message"] = message;
    send("POST", "/invites", std::move(body), ok(std::move(callback)));
}

void PlatformApi::reportPlayer(const std::string& playerId, const std::string& reason, const std::string& details,
                               ApiCallback<bool> callback) {
    nlohmann::json body = {{"reason", reason}, {"details", details}};
    send("POST", "/players/" + urlEncode(playerId) + "/report", std::move(body), ok(std::move(callback)));
}

} // namespace zg::services

/*
 * Answers a WebSocket upgrade request on the events path and keeps the calling thread until the
 * channel ends. A refusal goes out as plain HTTP before any handshake. An accepted user is
 * authenticated under the store mutex, registered in the hub and then served with the mutex
 * released. When the hub reports that the last channel is gone, the stored presence turns offline
 * and friends are told.
 */
#include "tools/platform-server/realtime_routes.h"

#include <boost/beast/http/write.hpp>

namespace zg::tools {

namespace http = boost::beast::http;

static void refuse(UpgradeContext& upgrade, const HttpResponse& response) {
    http::response<http::string_body> out{static_cast<http::status>(response.status), upgrade.raw.version()};
    out.set(http::field::content_type, response.contentType);
    out.body() = response.body;
    out.keep_alive(false);
    // Computes Content-Length from the body, so it has to follow the body assignment.
    out.prepare_payload();
    boost::system::error_code ec;
    http::write(upgrade.socket, out, ec);
}

// A player whose last channel closed is offline to friends until the client says otherwise.
static void goOffline(Context& ctx, const std::string& userId) {
    std::lock_guard lock(ctx.store.mutex);
    nlohmann::json& presence = objectAt(ctx.store.doc, "presence");
    // A user with no record, or already offline, causes no push and keeps the old updated_at.
    if (!presence.contains(userId) || field(presence, userId).value("state", "offline") == "offline") return;
    presence[userId]["state"] = "offline";
    presence[userId]["game_id"] = "";
    presence[userId]["updated_at"] = isoNow();
    nlohmann::json visible = presence[userId];
    for (const auto& [friendId, since] : field(field(ctx.store.doc, "friends"), userId).items())
        ctx.hub.pushToUser(friendId, "presence.updated", visible);
}

void serveRealtime(Context& ctx, UpgradeContext& upgrade) {
    HttpRequest& request = upgrade.request;
    if (request.path != "/v1/events" && request.path != "/events") {
        refuse(upgrade, HttpResponse::error(404, "not_found", "Nothing is here."));
        return;
    }
    FaultDecision fault = ctx.faults.take(request.path);
    // Waits before taking the store mutex, so a delayed request does not hold up others.
    if (fault.delayMs > 0 && ctx.pause) ctx.pause(fault.delayMs);
    if (fault.dropMidBody) return;
    if (fault.failure) {
        std::lock_guard lock(ctx.store.mutex);
        countRequestLocked(ctx, request.path, true);
        refuse(upgrade, *fault.failure);
        return;
    }
    // Declared outside the block because the mutex must be released before run(), which blocks for
    // the channel's whole life.
    Identity who;
    {
        std::lock_guard lock(ctx.store.mutex);
        countRequestLocked(ctx, request.path, true);
        auto auth = requireUser(ctx, request);
        if (!auth) {
            refuse(upgrade, auth.error());
            return;
        }
        who = *auth;
    }
    auto socket = std::make_shared<RealtimeSocket>(upgrade.io, upgrade.socket);
    ctx.hub.add(who.userId, who.sessionId, socket);
    // Clients only ever send {"type":"ping"}; nothing needs an answer.
    socket->run(upgrade.raw, [](const std::string&) {});
    std::string userId;
    if (ctx.hub.remove(socket, userId)) goOffline(ctx, userId);
}

} // namespace zg::tools

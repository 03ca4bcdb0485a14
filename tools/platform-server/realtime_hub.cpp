/*
 * Keeps a list of live connections, each with its user, session and a weak reference to the
 * socket, and sends JSON messages to those that match. The hub does not keep sockets alive: each
 * use locks the reference first and passes over sockets that are gone. One mutex guards the list,
 * so connections can be added and removed while others push.
 */
#include "tools/platform-server/realtime_hub.h"

#include <algorithm>

namespace zg::tools {

std::string RealtimeHub::frame(const std::string& type, const nlohmann::json& data) {
    // Invalid UTF-8 in the data is replaced instead of making dump throw, so a bad string cannot
    // stop a message.
    return nlohmann::json{{"type", type}, {"data", data}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void RealtimeHub::add(const std::string& userId, const std::string& sessionId,
                      const std::shared_ptr<RealtimeSocket>& socket) {
    std::lock_guard lock(mutex_);
    entries_.push_back({userId, sessionId, socket});
}

bool RealtimeHub::remove(const std::shared_ptr<RealtimeSocket>& socket, std::string& userId) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->socket.lock() == socket) {
            // Copied out before the erase destroys the entry.
            userId = it->userId;
            entries_.erase(it);
            // True means the user's last connection has gone: with two open, the first removal
            // gives false and the second true. An unknown socket also gives false and leaves
            // userId untouched.
            return std::none_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.userId == userId; });
        }
    }
    return false;
}

void RealtimeHub::pushToUser(const std::string& userId, const std::string& type, const nlohmann::json& data) {
    // Built once, before the lock, and shared by all of the user's connections.
    std::string text = frame(type, data);
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_)
        if (e.userId == userId)
            if (auto s = e.socket.lock()) s->send(text);
}

// Sends text as it is, so the caller must supply a complete message such as frame produces.
void RealtimeHub::pushRawToUser(const std::string& userId, const std::string& text) {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_)
        if (e.userId == userId)
            if (auto s = e.socket.lock()) s->send(text);
}

void RealtimeHub::disconnectUser(const std::string& userId) {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_)
        if (e.userId == userId)
            if (auto s = e.socket.lock()) s->abort();
}

void RealtimeHub::pushToAll(const std::string& type, const nlohmann::json& data) {
    std::string text = frame(type, data);
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_)
        if (auto s = e.socket.lock()) s->send(text);
}

void RealtimeHub::revokeSession(const std::string& sessionId) {
    std::string text = frame("session.revoked", {{"session_id", sessionId}, {"reason", "revoked"}});
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
        if (e.sessionId != sessionId) continue;
        if (auto s = e.socket.lock()) {
            // The notice goes out before the close, so the client can learn why it was cut off;
            // disconnectUser aborts without one.
            s->send(text);
            s->close();
        }
    }
}

int RealtimeHub::connections(const std::string& userId) const {
    std::lock_guard lock(mutex_);
    // Counts list entries, without testing whether their sockets still exist.
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.userId == userId; }));
}

} // namespace zg::tools

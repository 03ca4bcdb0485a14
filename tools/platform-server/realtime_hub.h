#pragma once
// Who is connected to "/events", and the pushing of frames to them.
#include "tools/platform-server/realtime_socket.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zg::tools {

class RealtimeHub {
public:
    void add(const std::string& userId, const std::string& sessionId, const std::shared_ptr<RealtimeSocket>& socket);
    // True when it was the user's last open channel.
    bool remove(const std::shared_ptr<RealtimeSocket>& socket, std::string& userId);

    void pushToUser(const std::string& userId, const std::string& type, const nlohmann::json& data);
    void pushToAll(const std::string& type, const nlohmann::json& data);
    void pushRawToUser(const std::string& userId, const std::string& text);
    // Cuts the user's channels without a close frame, as a lost network would.
    void disconnectUser(const std::string& userId);
    // Tells the session's channels they are revoked, then closes them.
    void revokeSession(const std::string& sessionId);
    int connections(const std::string& userId) const;

    static std::string frame(const std::string& type, const nlohmann::json& data);

private:
    struct Entry {
        std::string userId;
        std::string sessionId;
        std::weak_ptr<RealtimeSocket> socket;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace zg::tools

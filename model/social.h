#pragma once
// Social records: presence, friends, pending friend requests, notifications and
// the announcements of the home feed.
#include "core/error.h"
#include "model/user.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zg::model {

class FieldReader;

struct Presence {
    std::string user_id;
    // "online", "away", "in_game", "in_lobby", "offline", "invisible", ...
    std::string state = "offline";
    std::string game_id;
    std::string lobby_id;
    std::string status;   // "rich"."status"
    std::string details;  // "rich"."details"
    std::int64_t updated_at = 0;

    friend bool operator==(const Presence&, const Presence&) = default;
};

struct Friend {
    Player user;
    std::int64_t since = 0;
    // Its user_id is the friend's id unless the answer names another.
    Presence presence;

    friend bool operator==(const Friend&, const Friend&) = default;
};

struct FriendRequest {
    std::string id;
    // The other party: the sender of a received request, the addressee of a sent one.
    Player user;
    std::int64_t created_at = 0;

    friend bool operator==(const FriendRequest&, const FriendRequest&) = default;
};

struct FriendRequests {
    std::vector<FriendRequest> incoming;
    std::vector<FriendRequest> outgoing;

    friend bool operator==(const FriendRequests&, const FriendRequests&) = default;
};

struct Notification {
    std::string id;
    std::string type;
    // The event's own fields, interpreted by type on the notifications screen.
    nlohmann::json data;
    std::int64_t created_at = 0;
    // 0 while unread.
    std::int64_t read_at = 0;

    friend bool operator==(const Notification&, const Notification&) = default;
};

struct Announcement {
    std::string id;
    std::string title;
    std::string body;
    std::string url;
    std::string game_id;
    std::int64_t published_at = 0;

    friend bool operator==(const Announcement&, const Announcement&) = default;
};

Result<Presence> parsePresence(const nlohmann::json& json);
Result<Friend> parseFriend(const nlohmann::json& json);
Result<FriendRequests> parseFriendRequests(const nlohmann::json& json);
Result<Notification> parseNotification(const nlohmann::json& json);
Result<Announcement> parseAnnouncement(const nlohmann::json& json);

// One list of `outer` ("incoming" or "outgoing"); the other party is taken from
// `preferredKey` when present, else from "user", "from" or "to" in that order.
std::vector<FriendRequest> readFriendRequestList(FieldReader& outer, const char* key, const char* preferredKey);

} // namespace zg::model

/*
 * Plain value records for account data, with one parser per record that turns JSON into that
 * record or an error. Each record compares member by member through its defaulted equality, so a
 * field added later takes part in comparisons without further work. Only the forward declaration
 * of the JSON type is included here, so a source file that builds or reads the JSON needs the full
 * nlohmann header itself.
 */
#pragma once
// Account records: the signed-in user, privacy settings, public player profiles,
// signed-in device sessions and product grants.
#include "core/error.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zg::model {

struct Player {
    std::string id;
    std::string handle;
    std::string display_name;
    std::string avatar_url;
    std::string bio;
    std::int64_t created_at = 0;
    friend bool operator==(const Player&, const Player&) = default;
};

// The visibility settings are plain strings, so the type accepts any word; code that branches on
// one has to handle words it does not know.
struct Privacy {
    std::string profile_visibility = "public";
    std::string presence_visibility = "friends";
    std::string friend_requests = "everyone";
    bool show_game_activity = true;
    std::string leaderboard_visibility = "public";

    friend bool operator==(const Privacy&, const Privacy&) = default;
};

struct User {
    std::string id;
    std::string handle;
    std::string display_name;
    std::string email;
    std::string avatar_url;
    std::string bio;
    bool email_verified = false;
    bool mfa_enabled = false;
    std::int64_t created_at = 0;
    Privacy privacy;
    // Role words as sent; "developer" or "admin" open the developer portal.
    std::vector<std::string> roles;
    friend bool operator==(const User&, const User&) = default;
};

struct SessionInfo {
    std::string id;
    std::string device_name;
    std::string platform;
    std::int64_t created_at = 0;
    std::int64_t last_used_at = 0;
    // The session this client itself is using.
    bool current = false;
    friend bool operator==(const SessionInfo&, const SessionInfo&) = default;
};

struct Entitlement {
    std::string id;
    std::string product_id;
    std::string game_id;
    std::string kind;
    std::string source;
    std::int64_t granted_at = 0;
    // Stays 0 until set, so a default-built grant carries no revocation time.
    std::int64_t revoked_at = 0;
    friend bool operator==(const Entitlement&, const Entitlement&) = default;
};

Result<Player> parsePlayer(const nlohmann::json& json);
Result<Privacy> parsePrivacy(const nlohmann::json& json);
Result<User> parseUser(const nlohmann::json& json);
Result<SessionInfo> parseSessionInfo(const nlohmann::json& json);
Result<Entitlement> parseEntitlement(const nlohmann::json& json);

} // namespace zg::model

#pragma once
// One game of a studio with its store listing, as the developer API returns it. The
// media arrays are kept as received beside their URL lists so a listing change can carry
// each entry's thumbnail and type over to the entry with the same URL.
#include "core/error.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zg::features::developer {

struct Game {
    std::string id;
    std::string org_id;
    std::string slug;
    std::string name;
    std::string short_description;
    std::string description;
    std::string developer_name;
    std::string publisher_name;
    std::string cover_url;
    std::string hero_url;
    std::string logo_url;
    std::string release_date;  // "YYYY-MM-DD" when set
    std::string series_id;
    std::vector<std::string> platforms;
    std::vector<std::string> categories;
    std::vector<std::string> multiplayer_modes;
    std::vector<std::string> screenshots;
    std::vector<std::string> trailers;
    nlohmann::json screenshots_json = nlohmann::json::array();
    nlohmann::json trailers_json = nlohmann::json::array();
    std::string min_client_version;
    std::string update_policy = "optional";  // "optional" or "required"
    std::string status = "draft";            // "draft", "published", "unlisted" or "hidden"
    bool reviews_enabled = false;
    std::string created_at;
    std::string updated_at;

    friend bool operator==(const Game&, const Game&) = default;
};

// Fails with (7, "invalid_data", "malformed game listing") when the value is not an
// object or has no non-empty "id". The policy and status are taken as sent: a listing
// without them reads them empty, not at the defaults of a new Game.
Result<Game> parseGame(const nlohmann::json& value);

// The answer of one game (get, change, creation): request errors pass through unchanged.
Result<Game> gameFromAnswer(const Result<nlohmann::json>& answer);

// The games list: elements that do not read as a game are dropped silently; bad
// elements never turn the list into an error.
Result<std::vector<Game>> gamesFromAnswer(const Result<nlohmann::json>& answer);

// Puts `edited` under `key` in the change object when it differs from the loaded list
// in length, order or any byte; the whole edited list is sent, not a difference.
void patchStringList(nlohmann::json& patch, const std::string& key, std::vector<std::string>::const_iterator loadedFirst,
                     std::vector<std::string>::const_iterator loadedLast, const std::vector<std::string>& edited);

} // namespace zg::features::developer

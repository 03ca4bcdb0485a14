#pragma once
// The editor records of the game-configuration screens: refilled each time their editor
// opens, never reset with the game.
#include <string>

namespace zg::features::developer {

struct GameModeForm {
    int index = -1;  // -1: a new mode
    std::string mode, name, description, icon;
    std::string minPlayers = "1", maxPlayers = "4";
    bool ranked = false;
    bool modeEdited = false;
    std::string error;
};

struct AchievementForm {
    int index = -1;
    std::string key, name, description;
    std::string points = "10";
    std::string progressTarget, iconUrl, icon;
    bool hidden = false;
    bool serverAuthoritative = false;
    std::string error;
};

struct LeaderboardForm {
    int index = -1;
    std::string key, name;
    std::string metric = "score";
    std::string minValue, maxValue;
    std::string maxPerMinute = "30";
    std::string icon;
    int order = 0, aggregation = 0, period = 0, trust = 0, format = 0;
    bool anomalyDetection = true;
    // The board is in the saved set: its editor warns about changing how it ranks.
    bool saved = false;
    std::string error;
};

struct SeasonForm {
    std::string name, start, end;
};

struct RatingModeForm {
    int index = -1;
    std::string mode;
    std::string kFactor = "32", initialRating = "1500";
    std::string minPlayers = "2", maxPlayers = "4";
    int leaderboard = 0;
    std::string error;
};

struct ProductForm {
    int index = -1;
    // The SKU of the row the editor opened (the field itself may change it).
    std::string openedSku;
    std::string sku, name, description;
    std::string prices = "EUR=0";
    std::string sortOrder = "0";
    std::string icon;
    int kind = 0;
    bool active = true;
    std::string error;
};

} // namespace zg::features::developer

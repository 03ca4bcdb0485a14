#pragma once
// Records of the operations pages: releases and builds, server credentials, metrics,
// held scores and announcements. The readers never fail.
#include "features/developer/records/json_fields.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zg::features::developer {

struct Release {
    std::string id;
    std::string build_id;
    std::string version;
    std::string channel;
    std::string platform;
    std::string created_at;
    std::string rolled_back_at;  // empty while live
    std::int32_t rollout_percent = 100;
    bool required = false;

    friend bool operator==(const Release&, const Release&) = default;
};

struct Build {
    std::string id;
    std::string version;
    std::string platform;
    std::string key_id;
    std::string created_at;
    std::int64_t total_size = 0;
    std::int32_t file_count = 0;

    friend bool operator==(const Build&, const Build&) = default;
};

struct Credential {
    std::string client_id;
    std::string name;
    std::string created_at;
    std::string last_used_at;  // empty while never used
    std::string revoked_at;    // empty while active

    friend bool operator==(const Credential&, const Credential&) = default;
};

// The answer to creating a credential: the only answer that ever carries the secret.
struct NewCredential {
    std::string client_id;
    std::string client_secret;
    std::string name;
    std::string created_at;

    friend bool operator==(const NewCredential&, const NewCredential&) = default;
};

struct DauPoint {
    std::string date;
    std::int64_t users = 0;

    friend bool operator==(const DauPoint&, const DauPoint&) = default;
};

struct Metrics {
    std::int64_t owners = 0;
    std::int64_t active_users_7d = 0;
    std::int64_t active_users_30d = 0;
    std::int64_t play_sessions_30d = 0;
    std::int64_t playtime_seconds_30d = 0;
    std::int64_t score_submissions_30d = 0;
    std::int64_t pending_score_reviews = 0;
    std::int64_t achievement_unlocks_30d = 0;
    double avg_dau_7d = 0.0;
    double avg_dau_30d = 0.0;
    std::vector<DauPoint> dau;
    std::string generated_at;

    friend bool operator==(const Metrics&, const Metrics&) = default;
};

struct ScoreReview {
    std::string id;
    std::string submission_id;
    std::string leaderboard_key;
    std::string user_id;
    std::string handle;
    std::string metadata;  // compact JSON text; empty when absent
    std::string reason;
    std::string status;
    std::string created_at;
    std::string resolved_at;
    std::int64_t value = 0;

    friend bool operator==(const ScoreReview&, const ScoreReview&) = default;
};

struct Announcement {
    std::string id;
    std::string title;
    std::string body;
    std::string url;
    std::string published_at;
    std::string game_id;  // empty for a platform-wide announcement

    friend bool operator==(const Announcement&, const Announcement&) = default;
};

Release parseRelease(const nlohmann::json& value);
std::vector<Release> parseReleases(const nlohmann::json& answer);
Build parseBuild(const nlohmann::json& value);
Page<Build> parseBuildPage(const nlohmann::json& answer);
std::vector<Credential> parseCredentials(const nlohmann::json& answer);
NewCredential parseNewCredential(const nlohmann::json& answer);
// The id of the release that was rolled back ("rolled_back_release_id").
std::string parseRollback(const nlohmann::json& answer);
Metrics parseMetrics(const nlohmann::json& answer);
ScoreReview parseScoreReview(const nlohmann::json& value);
std::vector<ScoreReview> parseScoreReviews(const nlohmann::json& answer);
Page<ScoreReview> parseScoreReviewPage(const nlohmann::json& answer);
Announcement parseAnnouncement(const nlohmann::json& value);
std::vector<Announcement> parseAnnouncements(const nlohmann::json& answer);

// The live release per (channel, platform): rolled-back releases never count; of two
// live ones the later creation time wins, compared as times (an offset or a fraction
// must not decide it the way text order would); on equal times the earlier in the list
// stays. A time that does not read sorts before every time that does.
using ActiveReleases = std::map<std::pair<std::string, std::string>, Release>;
ActiveReleases activeReleases(const std::vector<Release>& releases);

} // namespace zg::features::developer

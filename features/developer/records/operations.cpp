/*
 * Maps the answers of the operations pages onto records and works out the current release of each
 * channel and platform. The single-record readers are handed to readList or readPage, which find
 * the array in the answer and call them once per element. Missing or mistyped members turn into
 * defaults, so a caller sees an empty field rather than an error. activeReleases runs later, on
 * releases already parsed, and depends on the rollback and creation times they carry as text.
 */
#include "features/developer/records/operations.h"

#include "core/format.h"
#include "features/developer/records/administration.h"

#include <optional>

namespace zg::features::developer {

using nlohmann::json;

Release parseRelease(const json& value) {
    Release release;
    release.id = jsonString(value, "id");
    release.build_id = jsonString(value, "build_id");
    release.version = jsonString(value, "version");
    release.channel = jsonString(value, "channel");
    release.platform = jsonString(value, "platform");
    release.created_at = jsonString(value, "created_at");
    release.rolled_back_at = jsonString(value, "rolled_back_at");
    // Only a missing or non-numeric member counts as a full rollout; a sent 0 stays 0.
    release.rollout_percent = lowBits32(jsonInt(value, "rollout_percent", 100));
    release.required = jsonBool(value, "required", false);
    return release;
}

std::vector<Release> parseReleases(const json& answer) { return readList<Release>(answer, parseRelease); }

Build parseBuild(const json& value) {
    Build build;
    build.id = jsonString(value, "id");
    build.version = jsonString(value, "version");
    build.platform = jsonString(value, "platform");
    build.key_id = jsonString(value, "key_id");
    build.created_at = jsonString(value, "created_at");
    build.total_size = jsonInt64(value, "total_size");
    build.file_count = lowBits32(jsonInt64(value, "file_count"));
    return build;
}

// Without counters in the answer, a page of two builds reads total 2, offset 0 and limit 0.
Page<Build> parseBuildPage(const json& answer) { return readPage<Build>(answer, parseBuild); }

std::vector<Credential> parseCredentials(const json& answer) {
    return readList<Credential>(answer, [](const json& value) {
        Credential credential;
        credential.client_id = jsonString(value, "client_id");
        credential.name = jsonString(value, "name");
        credential.created_at = jsonString(value, "created_at");
        credential.last_used_at = jsonString(value, "last_used_at");
        // A null here reads as empty text, the record's mark for a credential still active;
        // last_used_at works the same way.
        credential.revoked_at = jsonString(value, "revoked_at");
        return credential;
    });
}

NewCredential parseNewCredential(const json& answer) {
    NewCredential credential;
    credential.client_id = jsonString(answer, "client_id");
    // A missing secret reads empty and raises no error, so a caller that needs it has to test for
    // that.
    credential.client_secret = jsonString(answer, "client_secret");
    credential.name = jsonString(answer, "name");
    credential.created_at = jsonString(answer, "created_at");
    return credential;
}

std::string parseRollback(const json& answer) { return jsonString(answer, "rolled_back_release_id"); }

Metrics parseMetrics(const json& answer) {
    Metrics metrics;
    metrics.owners = jsonInt64(answer, "owners");
    metrics.active_users_7d = jsonInt64(answer, "active_users_7d");
    metrics.active_users_30d = jsonInt64(answer, "active_users_30d");
    metrics.play_sessions_30d = jsonInt64(answer, "play_sessions_30d");
    metrics.playtime_seconds_30d = jsonInt64(answer, "playtime_seconds_30d");
    metrics.score_submissions_30d = jsonInt64(answer, "score_submissions_30d");
    metrics.pending_score_reviews = jsonInt64(answer, "pending_score_reviews");
    metrics.achievement_unlocks_30d = jsonInt64(answer, "achievement_unlocks_30d");
    // Averages need their own reader because jsonInt64 would cut 12.7 down to 12. Integers are
    // accepted too, so 12 gives 12.0; a missing or non-numeric member gives 0.0.
    const auto average = [&](const char* key) {
        const json* member = jsonField(answer, key);
        return member != nullptr && member->is_number() ? member->get<double>() : 0.0;
    };
    metrics.avg_dau_7d = average("avg_dau_7d");
    metrics.avg_dau_30d = average("avg_dau_30d");
    metrics.generated_at = jsonString(answer, "generated_at");
    // The array test matters because looping over a JSON object would visit its values, and
    // looping over a number or string would visit it once, each adding a bogus point.
    if (const json* dau = jsonField(answer, "dau"); dau != nullptr && dau->is_array()) {
        // The braces fill DauPoint in declaration order, date then users. A point that is not an
        // object still adds an entry, with an empty date and 0 users.
        for (const json& point : *dau) metrics.dau.push_back({jsonString(point, "date"), jsonInt64(point, "users")});
    }
    return metrics;
}

ScoreReview parseScoreReview(const json& value) {
    ScoreReview review;
    review.id = jsonString(value, "id");
    review.submission_id = jsonString(value, "submission_id");
    review.leaderboard_key = jsonString(value, "leaderboard_key");
    review.user_id = jsonString(value, "user_id");
    review.handle = jsonString(value, "handle");
    review.value = jsonInt64(value, "value");
    review.metadata = compactMember(value, "metadata");
    review.reason = jsonString(value, "reason");
    review.status = jsonString(value, "status");
    review.created_at = jsonString(value, "created_at");
    review.resolved_at = jsonString(value, "resolved_at");
    return review;
}

std::vector<ScoreReview> parseScoreReviews(const json& answer) {
    return readList<ScoreReview>(answer, parseScoreReview);
}

// Shares its element reader with parseScoreReviews, so a member added to parseScoreReview shows up
// in both the plain list and the page.
Page<ScoreReview> parseScoreReviewPage(const json& answer) {
    return readPage<ScoreReview>(answer, parseScoreReview);
}

Announcement parseAnnouncement(const json& value) {
    Announcement announcement;
    announcement.id = jsonString(value, "id");
    announcement.title = jsonString(value, "title");
    announcement.body = jsonString(value, "body");
    announcement.url = jsonString(value, "url");
    announcement.published_at = jsonString(value, "published_at");
    // Missing and null both read empty, which marks the announcement as platform-wide.
    announcement.game_id = jsonString(value, "game_id");
    return announcement;
}

std::vector<Announcement> parseAnnouncements(const json& answer) {
    return readList<Announcement>(answer, parseAnnouncement);
}

namespace {

// True when `candidate` was created strictly later than `current`.
bool createdLater(const Release& candidate, const Release& current) {
    // Text order would mislead: 12:00+02:00 is 10:00 UTC and so earlier than 11:00Z, though its
    // text sorts later.
    const std::optional<std::int64_t> a = parseIsoTime(candidate.created_at);
    const std::optional<std::int64_t> b = parseIsoTime(current.created_at);
    if (a && b) return *a > *b;
    // At least one time did not read. The candidate wins only if its own did; when neither reads
    // the answer is false and the current release stays.
    return a.has_value() && !b.has_value();
}

} // namespace

ActiveReleases activeReleases(const std::vector<Release>& releases) {
    ActiveReleases active;
    for (const Release& release : releases) {
        // Skipped before the map is touched, so a pair whose releases were all rolled back has no
        // entry at all.
        if (!release.rolled_back_at.empty()) continue;
        // Stores a copy of the first live release of a pair; for a pair already present it changes
        // nothing and returns the existing entry.
        const auto [it, inserted] = active.try_emplace({release.channel, release.platform}, release);
        // The strict comparison keeps the first of equals: live releases of one pair created at
        // 10:00, 12:00 and 12:00 leave the second one, wherever rolled-back ones stood between
        // them.
        if (!inserted && createdLater(release, it->second)) it->second = release;
    }
    return active;
}

} // namespace zg::features::developer

// Running a game: its metrics (counted from the server's own play sessions, entitlements,
// scores and unlocks), the scores held back for review, and announcements.
#include "tools/platform-server/accounts.h"
#include "tools/platform-server/developer_access.h"
#include "tools/platform-server/developer_body.h"
#include "tools/platform-server/developer_call.h"
#include "tools/platform-server/developer_routes.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

namespace zg::tools {

namespace {

constexpr long long kDay = 86400;

// Both the session loop and the daily list in metrics make their keys with this function, so a
// date found in one matches the other.
std::string dateOf(long long unixSeconds) { return isoTime(unixSeconds).substr(0, 10); }

// Counts everything afresh from the store on each call and keeps no running totals. All windows
// are measured from a single now, so the figures of one answer agree with each other.
HttpResponse metrics(Context& ctx, const HttpRequest& req, const GameCall& call) {
    const std::string& gameId = req.param(0);
    long long now = unixNow();
    const long long cutoff30 = now - 30 * kDay;
    // Stored times are compared as the instants they name, never as text.
    auto since30 = [&](const nlohmann::json& time) {
        // Text that cannot be parsed becomes 0, the year 1970, and so falls outside the window; a
        // missing or non-text time is not counted either.
        return time.is_string() && parseIsoTime(time.get<std::string>()).value_or(0) >= cutoff30;
    };

    // A set of user ids, so a player who holds both the game and an edition of it counts as one
    // owner. An entitlement that has a revoked_at key is left out whatever that key holds.
    std::set<std::string> owners;
    for (const auto& e : field(ctx.store.doc, "entitlements"))
        if (e.value("game_id", "") == gameId && !e.contains("revoked_at") &&
            (e.value("kind", "") == "game" || e.value("kind", "") == "edition"))
            owners.insert(e.value("user_id", ""));

    std::set<std::string> active7, active30;
    std::map<std::string, std::set<std::string>> daily;  // date → players
    long long sessions30 = 0, playtime30 = 0;
    for (const auto& [id, s] : field(ctx.store.doc, "play_sessions").items()) {
        if (s.value("game_id", "") != gameId) continue;
        long long started = s.value("started_unix", 0LL);
        // The start decides: a session that began before the window is left out whole, even if it
        // ran on into it.
        if (started < now - 30 * kDay) continue;
        std::string user = s.value("user_id", "");
        ++sessions30;
        // A session without a stored duration is measured up to its last heartbeat: started at
        // 1000 with a heartbeat at 1600, it adds 600 seconds. With no heartbeat it adds 0, and a
        // heartbeat before the start is also raised to 0.
        const long long seconds = s.contains("duration_seconds")
                                      ? s.value("duration_seconds", 0LL)
                                      : std::max(0LL, s.value("last_heartbeat_unix", started) - started);
        playtime30 += seconds;
        // Sets again, so several sessions of one player raise sessions30 but not the number of
        // active users. active30 is needed once more below, for the open reports.
        active30.insert(user);
        if (started >= now - 7 * kDay) active7.insert(user);
        // A player is active on every day a session touched: one that runs past midnight
        // counts on both dates, or "today" would read 0 while somebody is playing.
        for (long long day = started - started % kDay; day <= started + std::max(0LL, seconds); day += kDay)
            daily[dateOf(day)].insert(user);
    }
    // One entry per date, oldest first and today last, with 0 for a date nobody played, so a chart
    // has no gaps. The last seven entries, back 6 to 0, also go into sum7.
    nlohmann::json dau = nlohmann::json::array();
    long long sum7 = 0, sum30 = 0;
    for (int back = 29; back >= 0; --back) {
        std::string date = dateOf(now - back * kDay);
        long long users = daily.contains(date) ? static_cast<long long>(daily[date].size()) : 0;
        dau.push_back({{"date", date}, {"users", users}});
        sum30 += users;
        if (back < 7) sum7 += users;
    }

    // Scores are stored as game, board, player, with one entry per player and board, so this
    // counts entries updated within the window and not every submission.
    long long scores30 = 0;
    for (const auto& [board, entries] : field(field(ctx.store.doc, "scores"), gameId).items())
        for (const auto& [user, entry] : entries.items())
            if (since30(field(entry, "updated_at"))) ++scores30;
    long long pending = 0;
    for (const auto& r : field(field(devState(ctx), "score_reviews"), gameId))
        if (r.value("status", "") == "pending_review") ++pending;
    // Unlocks are stored the other way round, by player first and then by game, so every player is
    // visited. Each value is the unlock time itself.
    long long unlocks30 = 0;
    for (const auto& [user, games] : field(ctx.store.doc, "unlocks").items())
        for (const auto& [key, at] : field(games, gameId).items())
            if (since30(at)) ++unlocks30;

    // What players say of the game, and the reports still open against those who play it.
    long long reviews = 0, recommended = 0, reviews30 = 0;
    for (const auto& [user, review] : field(field(ctx.store.doc, "reviews"), gameId).items()) {
        ++reviews;
        // A review without a recommended field counts as a recommendation.
        if (review.value("recommended", true)) ++recommended;
        if (since30(field(review, "created_at"))) ++reviews30;
    }
    // Reports are matched by the reported player having played this game in the last 30 days, so
    // active30 must be complete before this loop. The same report can therefore show up for
    // several games.
    long long openReports = 0;
    for (const auto& r : field(ctx.store.doc, "reports"))
        if (r.value("status", "") == "open" && active30.contains(r.value("target_user_id", ""))) ++openReports;

    // The averages divide by the full 7 and 30 days, days without players included: 2 users on
    // each of two days and none on the other five give 4 / 7, about 0.57.
    return HttpResponse::json(200, {{"owners", owners.size()},
                                    {"active_users_7d", active7.size()},
                                    {"active_users_30d", active30.size()},
                                    {"play_sessions_30d", sessions30},
                                    {"playtime_seconds_30d", playtime30},
                                    {"score_submissions_30d", scores30},
                                    {"pending_score_reviews", pending},
                                    {"achievement_unlocks_30d", unlocks30},
                                    {"avg_dau_7d", static_cast<double>(sum7) / 7.0},
                                    {"avg_dau_30d", static_cast<double>(sum30) / 30.0},
                                    {"dau", dau},
                                    {"reviews_total", reviews},
                                    {"reviews_recommended", recommended},
                                    {"reviews_30d", reviews30},
                                    {"open_player_reports", openReports},
                                    {"generated_at", isoTime(now)}});
}

// Works on a copy, so the handle is looked up for each answer and does not get stored in the
// review, where it would go stale after a rename.
nlohmann::json reviewRecord(Context& ctx, const nlohmann::json& r) {
    nlohmann::json out = r;
    out["handle"] = playerById(ctx, r.value("user_id", "")).value("handle", "");
    return out;
}

// Lists a game's held scores page by page; an empty status selects all of them.
HttpResponse listScoreReviews(Context& ctx, const HttpRequest& req, const GameCall& call) {
    std::string status = req.queryValue("status");
    // atoi gives 0 for text that is no number, which the clamp raises to 1; 500 is cut to 100. A
    // negative offset becomes 0 before it is used as an unsigned index.
    int limit = std::clamp(std::atoi(req.queryValue("limit", "100").c_str()), 1, 100);
    int offset = std::max(0, std::atoi(req.queryValue("offset", "0").c_str()));
    std::vector<nlohmann::json> matching;
    for (const auto& r : arrayAt(objectAt(devState(ctx), "score_reviews"), req.param(0)))
        if (status.empty() || r.value("status", "") == status) matching.push_back(r);
    // Newest first.
    std::stable_sort(matching.begin(), matching.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
        return a.value("created_at", "") > b.value("created_at", "");
    });
    nlohmann::json items = nlohmann::json::array();
    // An offset past the end gives an empty page, not an error. With 25 matches, offset 20 and
    // limit 10 the page has 5 items, while total still says 25.
    for (std::size_t i = offset; i < matching.size() && items.size() < static_cast<std::size_t>(limit); ++i)
        items.push_back(reviewRecord(ctx, matching[i]));
    return HttpResponse::json(200, {{"items", items}, {"total", matching.size()}, {"offset", offset}, {"limit", limit}});
}

// Settles one held score. A review leaves pending_review once, for approved or rejected, and a
// second attempt gets 409, so a score cannot be put on the board twice by a repeated request.
HttpResponse resolveScoreReview(Context& ctx, const HttpRequest& req, const GameCall& call) {
    std::string action = textOf(call.body, "action");
    if (action != "approve" && action != "reject") return fieldError("action", "Use approve or reject.");
    // r must be a reference: the status and time below are written straight into the stored
    // review.
    for (auto& r : arrayAt(objectAt(devState(ctx), "score_reviews"), req.param(0))) {
        if (r.value("id", "") != req.param(1)) continue;
        if (r.value("status", "") != "pending_review")
            return HttpResponse::error(409, "conflict", "This score has already been reviewed.");
        // On approval the score is also written to the board, replacing whatever entry the player
        // has there. Its updated_at is the time of approval, not of submission, so metrics counts
        // it in the window from that moment.
        r["status"] = action == "approve" ? "approved" : "rejected";
        r["resolved_at"] = isoNow();
        // An approved score takes its place on the board.
        if (action == "approve")
            objectAt(objectAt(objectAt(ctx.store.doc, "scores"), req.param(0)), r.value("leaderboard_key", ""))
                [r.value("user_id", "")] = {{"value", r.value("value", 0LL)}, {"updated_at", isoNow()}};
        // Recorded before the save, so that the review, the board entry and the audit record are
        // all in place when the store is saved.
        recordAudit(ctx, call.who, "score_review." + std::string(action == "approve" ? "approve" : "reject"), "game",
                    req.param(0), {{"review_id", req.param(1)}, {"user_id", r.value("user_id", "")}});
        ctx.store.save();
        return HttpResponse::json(200, reviewRecord(ctx, r));
    }
    return HttpResponse::error(404, "not_found", "No such score review.");
}

// Posts to a game, a studio or the whole platform, depending on which ids the body names. A game
// id wins over a studio id sent with it. The role is checked here, in the branch for each target,
// because the route has no game in its path.
HttpResponse createAnnouncement(Context& ctx, const HttpRequest& req, const DeveloperCall& call) {
    std::string gameId = textOf(call.body, "game_id"), orgId = textOf(call.body, "org_id");
    // Used for the audit record. For a platform announcement targetId stays empty, since it starts
    // as the empty gameId.
    std::string targetType = "game", targetId = gameId;
    if (!gameId.empty()) {
        auto game = gameFor(ctx, call.who, gameId, StudioRole::Developer);
        if (!game) return game.error();
    } else if (!orgId.empty()) {
        auto org = studioFor(ctx, call.who, orgId, StudioRole::Developer, "Viewers cannot post announcements.");
        if (!org) return org.error();
        targetType = "org";
        targetId = orgId;
    } else if (!call.who.isAdmin()) {
        // With neither id the announcement would go to the whole platform, which is for
        // administrators, so others are asked to choose a target.
        return fieldError("game_id", "Choose the game or the studio the announcement is for.");
    } else {
        targetType = "platform";
    }
    // Trimmed before the length check, so a title of spaces alone is refused as empty. The body
    // text is kept exactly as sent.
    std::string title = trimmed(textOf(call.body, "title"));
    std::string text = textOf(call.body, "body");
    std::string url = trimmed(textOf(call.body, "url"));
    // The portal asks for a title of 1-200 characters and lets the body be empty.
    if (title.empty() || codePoints(title) > 200) return fieldError("title", "The title must be 1-200 characters.");
    if (codePoints(text) > 2000) return fieldError("body", "The text can have at most 2000 characters.");
    if (!url.empty() && !validWebsite(url)) return fieldError("url", "Enter a web address starting with https://.");
    nlohmann::json announcement = {{"id", newId("a_")}, {"title", title}, {"body", text}, {"url", url},
                                   {"game_id", gameId}, {"published_at", isoNow()}};
    // game_id is present in every announcement, empty when it is not for a game. org_id is added
    // just for a studio announcement; if both ids were sent, the studio is not stored.
    if (!orgId.empty() && gameId.empty()) announcement["org_id"] = orgId;
    arrayAt(ctx.store.doc, "announcements").push_back(announcement);
    recordAudit(ctx, call.who, "announcement.create", targetType, targetId, {{"announcement_id", announcement["id"]}, {"title", title}});
    ctx.store.save();
    return HttpResponse::json(201, announcement);
}

} // namespace

// Writes a finished session into the store without anyone playing, so that metrics has data to
// count. It takes store.mutex itself, so a caller must not already hold it.
HttpResponse controlPlaySession(Context& ctx, const nlohmann::json& body) {
    std::lock_guard lock(ctx.store.mutex);
    nlohmann::json* user = findUserByLogin(ctx, textOf(body, "login"));
    if (!user) return HttpResponse::error(404, "not_found", "login: no such account.");
    const std::string gameId = textOf(body, "game_id");
    if (!findDevGame(ctx, gameId)) return HttpResponse::error(404, "not_found", "game_id: no studio runs such a game.");
    const long long minutes = integerOf(body, "minutes").value_or(30);
    const long long daysAgo = integerOf(body, "days_ago").value_or(0);
    // Up to 60 days back is allowed, twice the metrics window, so sessions that metrics must leave
    // out can be made too.
    if (minutes < 1 || minutes > 24 * 60 || daysAgo < 0 || daysAgo > 60)
        return HttpResponse::error(400, "invalid_request", "minutes: 1-1440, days_ago: 0-60");
    // days_ago places the end of the session and the start is worked out backwards: 30 minutes and
    // 2 days ago end at now - 172800 and start 1800 seconds before that.
    const long long ended = unixNow() - daysAgo * kDay;
    const long long started = ended - minutes * 60;
    const std::string userId = user->value("id", "");
    const std::string id = newId("ps_");
    // started_unix, last_heartbeat_unix and duration_seconds are the fields metrics reads;
    // renaming one here would make it fall back to a default there.
    objectAt(ctx.store.doc, "play_sessions")[id] = {{"id", id},
                                                    {"user_id", userId},
                                                    {"game_id", gameId},
                                                    {"started_at", isoTime(started)},
                                                    {"started_unix", started},
                                                    {"last_heartbeat_unix", ended},
                                                    {"ended_at", isoTime(ended)},
                                                    {"duration_seconds", minutes * 60}};
    // The player's totals are kept apart from the sessions, so they must be raised here as well or
    // the playtime would not match the session just added.
    nlohmann::json& stat = objectAt(objectAt(objectAt(ctx.store.doc, "play_stats"), userId), gameId);
    stat["playtime_seconds"] = stat.value("playtime_seconds", 0LL) + minutes * 60;
    stat["last_played_at"] = isoTime(ended);
    ctx.store.save();
    return HttpResponse::json(200, {{"id", id}, {"started_at", isoTime(started)}, {"ended_at", isoTime(ended)}});
}

// Puts a score into the review queue as pending_review. The leaderboard is left alone; the score
// reaches it when resolveScoreReview approves the entry. Like controlPlaySession, it locks
// store.mutex itself.
HttpResponse controlHoldScore(Context& ctx, const nlohmann::json& body) {
    std::lock_guard lock(ctx.store.mutex);
    nlohmann::json* user = findUserByLogin(ctx, textOf(body, "login"));
    if (!user) return HttpResponse::error(404, "not_found", "login: no such account.");
    const std::string gameId = textOf(body, "game_id"), board = textOf(body, "leaderboard_key");
    if (!findDevGame(ctx, gameId)) return HttpResponse::error(404, "not_found", "game_id: no studio runs such a game.");
    // The board must be in the game's config, since an approval would otherwise write the score
    // under a board key the game does not define.
    bool known = false;
    for (const auto& b : field(field(field(devState(ctx), "config"), gameId), "leaderboards")) known = known || b.value("key", "") == board;
    if (!known) return HttpResponse::error(404, "not_found", "leaderboard_key: the game has no such board.");
    auto value = integerOf(body, "value");
    if (!value) return HttpResponse::error(400, "invalid_request", "value: a whole number");
    std::string reason = textOf(body, "reason");
    // resolveScoreReview later reads id, status, leaderboard_key, user_id and value from this
    // record, and the list sorts by created_at. resolved_at stays empty until then.
    nlohmann::json review = {{"id", newId("sr_")},
                             {"submission_id", newId("sub_")},
                             {"leaderboard_key", board},
                             {"user_id", user->value("id", "")},
                             {"value", *value},
                             {"reason", reason.empty() ? "anomaly: far above the player's best" : reason},
                             {"metadata", nullptr},
                             {"status", "pending_review"},
                             {"created_at", isoNow()},
                             {"resolved_at", ""}};
    arrayAt(objectAt(devState(ctx), "score_reviews"), gameId).push_back(review);
    ctx.store.save();
    return HttpResponse::json(201, review);
}

// Reading needs the Viewer role and settling a score needs Developer. The {} parts are numbered
// from the left, so param(0) is the game and param(1) the review. The announcement route names no
// game, so it uses developerRoute and the handler checks the role.
void addOperationsRoutes(Router& router, Context& ctx) {
    router.add("GET", "/v1/dev/games/{}/metrics", gameRoute(ctx, StudioRole::Viewer, RouteBody::None, metrics));
    router.add("GET", "/v1/dev/games/{}/score-reviews", gameRoute(ctx, StudioRole::Viewer, RouteBody::None, listScoreReviews));
    router.add("POST", "/v1/dev/games/{}/score-reviews/{}/resolve",
               gameRoute(ctx, StudioRole::Developer, RouteBody::Object, resolveScoreReview));
    router.add("POST", "/v1/dev/announcements", developerRoute(ctx, RouteBody::Object, createAnnouncement));
}

} // namespace zg::tools

// Creations and actions of the developer API: one POST each with a JSON object body.
#include "features/developer/api/dev_api.h"

#include "features/developer/api/request_frame.h"
#include "features/developer/validation/form_text.h"

namespace zg::features::developer {

using detail::adapt;
using detail::RequestPath;
using nlohmann::json;

namespace {

// A blank optional field leaves no key at all instead of an empty string: "  " trims to "" and
// `body` stays as it was, while " a " is stored as "a". `body` has to be a JSON object, since a
// string key cannot be set on an array or a text.
void putTrimmedIfSet(json& body, const char* key, const std::string& value) {
    if (std::string trimmed = trim(value); !trimmed.empty()) body[key] = std::move(trimmed);
}

// `rest` is appended unencoded, so it must be fixed text from this code; anything a caller
// supplies goes through segment() instead. The path is returned by value so that callers can
// append further pieces, and a refusal of `game` travels with it until detail::send checks it.
RequestPath gamePath(const std::string& game, std::string_view rest) {
    RequestPath path("/dev/games/");
    path.segment(game).literal(rest);
    return path;
}

// The raw answer, as the session delivers it.
DevSession::JsonCallback raw(DevCallback<json> callback) { return callback; }

} // namespace

void DevApi::createOrg(const std::string& slug, const std::string& name, const std::string& website,
                       const std::string& contactEmail, DevCallback<Org> callback) {
    // Slug and name are present even when they trim to nothing, while the two optional fields
    // below drop out when blank.
    json body = {{"slug", trim(slug)}, {"name", trim(name)}};
    putTrimmedIfSet(body, "website", website);
    putTrimmedIfSet(body, "contact_email", contactEmail);
    detail::send(*session_, "POST", RequestPath("/dev/orgs"), std::move(body),
                 adapt<Org>(std::move(callback), parseOrg));
}

void DevApi::setMember(const std::string& org, const std::string& handle, const std::string& role,
                       DevCallback<bool> callback) {
    std::string name = trim(handle);
    // Runs after the trim so that " @ann " becomes "ann". One "@" is removed at most, and the
    // empty check has to come first because front() on an empty string is undefined.
    if (!name.empty() && name.front() == '@') name.erase(0, 1);
    json body = {{"handle", std::move(name)}, {"role", role}};
    detail::send(*session_, "POST", RequestPath("/dev/orgs/").segment(org).literal("/members"), std::move(body),
                 detail::accepted(std::move(callback)));
}

void DevApi::createGame(const std::string& org, const std::string& slug, const std::string& name,
                        DevCallback<Game> callback) {
    // The name is trimmed here but the slug goes out exactly as given, unlike in createOrg.
    json body = {{"org_id", org}, {"slug", slug}, {"name", trim(name)}};
    // gameFromAnswer receives the whole Result, errors included, so it decides what the callback
    // gets; adapt would call a parser on success only.
    detail::send(*session_, "POST", RequestPath("/dev/games"), std::move(body),
                 [callback = std::move(callback)](Result<json> answer) { callback(gameFromAnswer(answer)); });
}

void DevApi::createSeason(const std::string& game, const std::string& key, const std::string& name,
                          const std::string& startsAt, const std::string& endsAt, DevCallback<json> callback) {
    json body = {{"name", trim(name)}, {"starts_at", trim(startsAt)}, {"ends_at", trim(endsAt)}};
    // For game "g1" and key "wins" this builds "/dev/games/g1/leaderboards/wins/seasons". Refusal
    // of either identifier refuses the whole path.
    detail::send(*session_, "POST", gamePath(game, "/leaderboards/").segment(key).literal("/seasons"),
                 std::move(body), raw(std::move(callback)));
}

void DevApi::createRelease(const std::string& game, const std::string& buildId, const std::string& channel,
                           int rolloutPercent, bool required, DevCallback<Release> callback) {
    // The percentage and the flag travel as a JSON number and boolean, not as text, and the
    // percentage is passed on without a range check.
    json body = {{"build_id", buildId}, {"channel", channel}, {"rollout_percent", rolloutPercent}, {"required", required}};
    detail::send(*session_, "POST", gamePath(game, "/releases"), std::move(body),
                 adapt<Release>(std::move(callback), parseRelease));
}

void DevApi::rollback(const std::string& game, const std::string& channel, const std::string& platform,
                      DevCallback<std::string> callback) {
    json body = {{"channel", channel}};
    // The key is left out instead of being sent as "", so a request for every platform holds the
    // channel alone.
    if (!platform.empty()) body["platform"] = platform;
    detail::send(*session_, "POST", gamePath(game, "/releases/rollback"), std::move(body),
                 adapt<std::string>(std::move(callback), parseRollback));
}

void DevApi::createCredential(const std::string& game, const std::string& name, DevCallback<NewCredential> callback) {
    // The doubled braces make a JSON object with one member, {"name": ...}; a single pair would
    // make a two-element array.
    detail::send(*session_, "POST", gamePath(game, "/credentials"), json{{"name", trim(name)}},
                 adapt<NewCredential>(std::move(callback), parseNewCredential));
}

void DevApi::resolveScoreReview(const std::string& game, const std::string& reviewId, const std::string& action,
                                DevCallback<json> callback) {
    // `action` is passed on as given, and the answer reaches the callback as untyped JSON because
    // no parser stands between.
    detail::send(*session_, "POST",
                 gamePath(game, "/score-reviews/").segment(reviewId).literal("/resolve"),
                 json{{"action", action}}, raw(std::move(callback)));
}

void DevApi::createAnnouncement(const std::string& org, const std::string& game, const std::string& title,
                                const std::string& body, const std::string& link, DevCallback<Announcement> callback) {
    json request = {{"title", trim(title)}, {"body", body}};
    // Exactly one of the two ids is sent. When a game is given, `org` is ignored, even if it is
    // set.
    if (!game.empty())
        request["game_id"] = game;
    else
        request["org_id"] = org;
    putTrimmedIfSet(request, "url", link);
    detail::send(*session_, "POST", RequestPath("/dev/announcements"), std::move(request),
                 adapt<Announcement>(std::move(callback), parseAnnouncement));
}

void DevApi::suspendUser(const std::string& userId, const std::string& reason, DevCallback<bool> callback) {
    // accepted() never yields false: the callback gets true for any successful answer and
    // otherwise the error.
    detail::send(*session_, "POST", RequestPath("/admin/users/").segment(userId).literal("/suspend"),
                 json{{"reason", trim(reason)}}, detail::accepted(std::move(callback)));
}

void DevApi::restoreUser(const std::string& userId, const std::string& reason, DevCallback<bool> callback) {
    detail::send(*session_, "POST", RequestPath("/admin/users/").segment(userId).literal("/restore"),
                 json{{"reason", trim(reason)}}, detail::accepted(std::move(callback)));
}

void DevApi::resolveReport(const std::string& reportId, const std::string& status, const std::string& resolution,
                           DevCallback<bool> callback) {
    // The resolution text goes out as entered, unlike the reasons above, which are trimmed.
    detail::send(*session_, "POST", RequestPath("/admin/reports/").segment(reportId).literal("/resolve"),
                 json{{"status", status}, {"resolution", resolution}}, detail::accepted(std::move(callback)));
}

} // namespace zg::features::developer

// Reads, changes and removals of the developer API.
#include "features/developer/api/dev_api.h"

#include "features/developer/api/request_frame.h"
#include "features/developer/validation/form_text.h"

namespace zg::features::developer {

using detail::adapt;
using detail::RequestPath;
using nlohmann::json;

namespace {

// Without `rest` the path is the game itself, "/dev/games/g1", which game() and patchGame() use;
// with "/builds?limit=100" it also carries the start of the query. `rest` is not encoded, so it
// must never hold caller text.
RequestPath gamePath(const std::string& game, std::string_view rest = {}) {
    RequestPath path("/dev/games/");
    path.segment(game).literal(rest);
    return path;
}

// Shared by the read and the change of one game. It hands gameFromAnswer the whole Result and not
// just the JSON, so a successful answer that is not a game can still reach the callback as an
// error, which a parser run through adapt could not report.
DevSession::JsonCallback oneGame(DevCallback<Game> callback) {
    return [callback = std::move(callback)](Result<json> answer) { callback(gameFromAnswer(answer)); };
}

} // namespace

void DevApi::orgs(DevCallback<std::vector<Org>> callback) {
    // The nullptr becomes a JSON null in the body parameter, as in the other GET and DELETE
    // requests here.
    detail::send(*session_, "GET", RequestPath("/dev/orgs"), nullptr,
                 adapt<std::vector<Org>>(std::move(callback), parseOrgs));
}

void DevApi::slugAvailable(const std::string& slug, DevCallback<SlugCheck> callback) {
    // The slug is a query value and not a path segment, so an empty one is not refused: the
    // request becomes "/dev/orgs/slug-available?slug=".
    detail::send(*session_, "GET", RequestPath("/dev/orgs/slug-available").text("?slug=", slug), nullptr,
                 adapt<SlugCheck>(std::move(callback), parseSlugCheck));
}

void DevApi::patchOrg(const std::string& org, json body, DevCallback<Org> callback) {
    // The body is passed on unexamined, so the caller decides which fields change; the answer is
    // read as the complete studio again.
    detail::send(*session_, "PATCH", RequestPath("/dev/orgs/").segment(org), std::move(body),
                 adapt<Org>(std::move(callback), parseOrg));
}

void DevApi::members(const std::string& org, DevCallback<std::vector<Member>> callback) {
    detail::send(*session_, "GET", RequestPath("/dev/orgs/").segment(org).literal("/members"), nullptr,
                 adapt<std::vector<Member>>(std::move(callback), parseMembers));
}

void DevApi::removeMember(const std::string& org, const std::string& userId, DevCallback<bool> callback) {
    // Both identifiers are checked before anything is sent. This matters most for a DELETE: an
    // empty user id would otherwise leave a path that ends at "/members/".
    detail::send(*session_, "DELETE", RequestPath("/dev/orgs/").segment(org).literal("/members/").segment(userId),
                 nullptr, detail::accepted(std::move(callback)));
}

void DevApi::games(DevCallback<std::vector<Game>> callback) {
    // Takes the whole Result, as oneGame does, but for a list.
    detail::send(*session_, "GET", RequestPath("/dev/games"), nullptr,
                 [callback = std::move(callback)](Result<json> answer) { callback(gamesFromAnswer(answer)); });
}

void DevApi::game(const std::string& game, DevCallback<Game> callback) {
    detail::send(*session_, "GET", gamePath(game), nullptr, oneGame(std::move(callback)));
}

void DevApi::patchGame(const std::string& game, json body, DevCallback<Game> callback) {
    // An empty patch is not filtered out here and would still be sent, so callers check for that
    // first.
    detail::send(*session_, "PATCH", gamePath(game), std::move(body), oneGame(std::move(callback)));
}

void DevApi::categories(DevCallback<std::vector<Category>> callback) {
    // No identifier is involved, so this path cannot be refused; only the session can answer with
    // an error.
    detail::send(*session_, "GET", RequestPath("/catalog/categories"), nullptr,
                 adapt<std::vector<Category>>(std::move(callback), parseCategories));
}

void DevApi::achievements(const std::string& game, DevCallback<std::vector<Achievement>> callback) {
    detail::send(*session_, "GET", gamePath(game, "/achievements"), nullptr,
                 adapt<std::vector<Achievement>>(std::move(callback), parseAchievements));
}

void DevApi::leaderboards(const std::string& game, DevCallback<std::vector<Leaderboard>> callback) {
    detail::send(*session_, "GET", gamePath(game, "/leaderboards"), nullptr,
                 adapt<std::vector<Leaderboard>>(std::move(callback), parseLeaderboards));
}

void DevApi::seasons(const std::string& game, const std::string& key, DevCallback<std::vector<Season>> callback) {
    // The key is a segment of its own and is encoded separately from the fixed text around it. An
    // empty key answers (7, "invalid_id") through the callback before this method returns.
    detail::send(*session_, "GET", gamePath(game, "/leaderboards/").segment(key).literal("/seasons"), nullptr,
                 adapt<std::vector<Season>>(std::move(callback), parseSeasons));
}

void DevApi::ratingModes(const std::string& game, DevCallback<std::vector<RatingMode>> callback) {
    detail::send(*session_, "GET", gamePath(game, "/rating-modes"), nullptr,
                 adapt<std::vector<RatingMode>>(std::move(callback), parseRatingModes));
}

void DevApi::modes(const std::string& game, DevCallback<std::vector<GameMode>> callback) {
    // Uses the same parser as putModes, so a list read here and one returned after saving are read
    // by the same rules.
    detail::send(*session_, "GET", gamePath(game, "/modes"), nullptr,
                 adapt<std::vector<GameMode>>(std::move(callback), parseGameModes));
}

void DevApi::products(const std::string& game, DevCallback<std::vector<Product>> callback) {
    detail::send(*session_, "GET", gamePath(game, "/products"), nullptr,
                 adapt<std::vector<Product>>(std::move(callback), parseProducts));
}

void DevApi::catalogProducts(const std::string& game, DevCallback<std::vector<CatalogProduct>> callback) {
    // Reads the public catalogue path and not "/dev/games/", so gamePath does not fit.
    detail::send(*session_, "GET", RequestPath("/catalog/games/").segment(game), nullptr,
                 [callback = std::move(callback)](Result<json> answer) {
                     // The error has to be visible here, because a 404 is turned into an empty
                     // list. adapt would pass that error straight to the callback.
                     callback(catalogProductsFromAnswer(answer));
                 });
}

void DevApi::builds(const std::string& game, DevCallback<Page<Build>> callback) {
    // The query belongs to the fixed text; passed through segment() its "?" and "=" would be
    // percent-encoded and become part of the path.
    detail::send(*session_, "GET", gamePath(game, "/builds?limit=100"), nullptr,
                 adapt<Page<Build>>(std::move(callback), parseBuildPage));
}

void DevApi::releases(const std::string& game, DevCallback<std::vector<Release>> callback) {
    detail::send(*session_, "GET", gamePath(game, "/releases"), nullptr,
                 adapt<std::vector<Release>>(std::move(callback), parseReleases));
}

void DevApi::credentials(const std::string& game, DevCallback<std::vector<Credential>> callback) {
    detail::send(*session_, "GET", gamePath(game, "/credentials"), nullptr,
                 adapt<std::vector<Credential>>(std::move(callback), parseCredentials));
}

void DevApi::revokeCredential(const std::string& game, const std::string& clientId, DevCallback<bool> callback) {
    // The client id names the credential in the path; as with removeMember, success is reported as
    // true whatever the answer holds.
    detail::send(*session_, "DELETE", gamePath(game, "/credentials/").segment(clientId), nullptr,
                 detail::accepted(std::move(callback)));
}

void DevApi::metrics(const std::string& game, DevCallback<Metrics> callback) {
    detail::send(*session_, "GET", gamePath(game, "/metrics"), nullptr,
                 adapt<Metrics>(std::move(callback), parseMetrics));
}

void DevApi::scoreReviews(const std::string& game, const std::string& status,
                          DevCallback<Page<ScoreReview>> callback) {
    // The "?" is already in the fixed part, so the status joins with "&": "open" gives
    // "/score-reviews?limit=100&status=open".
    detail::send(*session_, "GET", gamePath(game, "/score-reviews?limit=100").text("&status=", status), nullptr,
                 adapt<Page<ScoreReview>>(std::move(callback), parseScoreReviewPage));
}

void DevApi::announcements(DevCallback<std::vector<Announcement>> callback) {
    detail::send(*session_, "GET", RequestPath("/catalog/announcements"), nullptr,
                 adapt<std::vector<Announcement>>(std::move(callback), parseAnnouncements));
}

void DevApi::adminUsers(const std::string& query, const std::string& status, int offset,
                        DevCallback<Page<AdminUser>> callback) {
    // The limit opens the query here, so each optional part below can start with "&" whether or
    // not the others are present. Query " ann ", no status and offset 50 give
    // "/admin/users?limit=50&offset=50&q=ann", the second page.
    RequestPath path("/admin/users?limit=50");
    path.number("&offset=", offset);
    // The trimmed copy is both tested and sent, so a search of blanks lists everyone instead of
    // searching for spaces.
    if (const std::string q = trim(query); !q.empty()) path.text("&q=", q);
    if (!status.empty()) path.text("&status=", status);
    detail::send(*session_, "GET", path, nullptr, adapt<Page<AdminUser>>(std::move(callback), parseAdminUserPage));
}

void DevApi::reports(const std::string& status, int offset, DevCallback<Page<Report>> callback) {
    RequestPath path("/admin/reports?limit=50");
    path.text("&status=", status).number("&offset=", offset);
    detail::send(*session_, "GET", path, nullptr, adapt<Page<Report>>(std::move(callback), parseReportPage));
}

void DevApi::audit(const std::string& action, long long beforeId, DevCallback<AuditPage> callback) {
    RequestPath path("/admin/audit?limit=50");
    // A blank action adds no filter, so events of every action are asked for.
    if (const std::string a = trim(action); !a.empty()) path.text("&action=", a);
    // Paging goes by event id and not by offset: 0 or less asks for the newest events, while 120
    // adds "&before_id=120" for those older than event 120. To go on, a caller passes the id of
    // the oldest event it holds.
    if (beforeId > 0) path.number("&before_id=", beforeId);
    detail::send(*session_, "GET", path, nullptr, adapt<AuditPage>(std::move(callback), parseAuditPage));
}

} // namespace zg::features::developer

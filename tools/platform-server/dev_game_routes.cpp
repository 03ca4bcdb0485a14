// A studio's games: the list, one game's store listing, its changes, and new games.
#include "tools/platform-server/developer_access.h"
#include "tools/platform-server/developer_body.h"
#include "tools/platform-server/developer_call.h"
#include "tools/platform-server/developer_routes.h"

#include "tools/platform-server/catalogue_view.h"
#include "tools/platform-server/store_listing.h"

namespace zg::tools {

namespace {

// The text fields a patch may set. checkText lets a key it does not know through with any text, so
// a key added here needs a branch there. "slug" and "org_id" are in no table, so patchGame ignores
// them.
const char* const kTextKeys[] = {"name",     "developer_name", "publisher_name", "cover_url",         "hero_url",
                                 "logo_url", "release_date",   "short_description", "description", "min_client_version",
                                 "update_policy", "status"};
const char* const kListKeys[] = {"platforms", "categories", "multiplayer_modes"};
const char* const kMediaKeys[] = {"screenshots", "trailers"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length is tested first so the fixed indexes exist, and the digits before the arithmetic that
// relies on them. "2024-11-05" gives month 1*10+1 = 11 and day 0*10+5 = 5; "2024-3-05" has nine
// characters and fails at once.
bool isReleaseDate(const std::string& date) {
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!isDigit(date[i])) return false;
    int month = (date[5] - '0') * 10 + (date[6] - '0');
    int day = (date[8] - '0') * 10 + (date[9] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Takes three dot-separated numbers, then the end or a suffix starting with - or +, whose text is
// not looked at. "1.2.0-beta" stops at the hyphen with parts == 3 and passes; "1.2" runs out where
// a dot is due and fails.
bool isVersion(const std::string& version) {
    int parts = 0;
    std::size_t i = 0;
    while (i < version.size() && parts < 3) {
        std::size_t start = i;
        while (i < version.size() && isDigit(version[i])) ++i;
        if (i == start) return false;
        ++parts;
        if (parts < 3) {
            if (i >= version.size() || version[i] != '.') return false;
            ++i;
        }
    }
    return parts == 3 && (i == version.size() || version[i] == '-' || version[i] == '+');
}

// Splits at the first hyphen. Both sides must be tested for being empty because lowerAlnumOr
// accepts empty text. Only the right side may hold an underscore, so "linux-x86_64" passes, while
// "linux-x64-gnu" fails on its second hyphen.
bool isPlatformId(const std::string& id) {
    std::size_t hyphen = id.find('-');
    if (hyphen == std::string::npos || hyphen == 0 || hyphen + 1 == id.size()) return false;
    return lowerAlnumOr(std::string_view(id).substr(0, hyphen), "") &&
           lowerAlnumOr(std::string_view(id).substr(hyphen + 1), "_");
}

// The listing as the developer sees it; stored keys of the server's own are left out.
nlohmann::json gameRecord(const nlohmann::json& game) {
    // Works on a copy, so the erase leaves the stored game as it was; erasing an absent key does
    // nothing.
    nlohmann::json out = game;
    out.erase("created_unix");
    return out;
}

// nullopt means accepted. Lengths are counted in code points, so a letter stored as several bytes
// is not charged for each byte.
std::optional<HttpResponse> checkText(const std::string& key, const std::string& value) {
    // validMediaUrl accepts empty text, so sending "" clears a picture.
    auto url = [&] { return validMediaUrl(value) ? std::nullopt : std::optional(fieldError(key, "Use an https URL or a /v1/media/ path.")); };
    if (key == "name") {
        std::size_t n = codePoints(value);
        if (n < 1 || n > 128) return fieldError(key, "The name must be 1-128 characters.");
    } else if (key == "developer_name" || key == "publisher_name") {
        if (codePoints(value) > 128) return fieldError(key, "At most 128 characters.");
    } else if (key == "short_description") {
        if (codePoints(value) > 300) return fieldError(key, "The short description must be at most 300 characters.");
    } else if (key == "description") {
        if (codePoints(value) > 20000) return fieldError(key, "The description must be at most 20000 characters.");
    } else if (key == "cover_url" || key == "hero_url" || key == "logo_url") {
        return url();
    } else if (key == "release_date") {
        // Empty is allowed here and for the client version, since createGame starts both out
        // empty; update_policy and status must be one of their words.
        if (!value.empty() && !isReleaseDate(value)) return fieldError(key, "The release date must be YYYY-MM-DD.");
    } else if (key == "min_client_version") {
        if (!value.empty() && !isVersion(value))
            return fieldError(key, "The minimum client version must be a semantic version (e.g. 1.2.0).");
    } else if (key == "update_policy") {
        if (value != "optional" && value != "required") return fieldError(key, "Use optional or required.");
    } else if (key == "status") {
        if (value != "draft" && value != "published" && value != "unlisted" && value != "hidden")
            return fieldError(key, "Use draft, published, unlisted or hidden.");
    }
    return std::nullopt;
}

// An empty list passes and so clears the field; one bad word refuses the whole list.
std::optional<HttpResponse> checkList(const std::string& key, const nlohmann::json& value) {
    if (!value.is_array()) return fieldError(key, "Send a list of words.");
    if (value.size() > 32) return fieldError(key, "At most 32 entries.");
    for (const auto& v : value) {
        if (!v.is_string()) return fieldError(key, "Send a list of words.");
        std::string word = v.get<std::string>();
        if (key == "platforms" && !isPlatformId(word)) return fieldError(key, "\"" + word + "\" is not a platform id (e.g. linux-x64).");
        if (key == "multiplayer_modes" && (word.empty() || word.size() > 32 || !lowerAlnumOr(word, "_")))
            return fieldError(key, "A mode is 1-32 characters of a-z, 0-9 and _.");
        if (key == "categories" && (word.empty() || word.size() > 64 || !lowerAlnumOr(word, "-_")))
            return fieldError(key, "\"" + word + "\" is not a category.");
    }
    return std::nullopt;
}

std::optional<HttpResponse> checkMedia(const std::string& key, const nlohmann::json& value) {
    if (!value.is_array()) return fieldError(key, "Send a list of media entries.");
    if (value.size() > (key == "screenshots" ? 50u : 20u)) return fieldError(key, "At most 50 screenshots and 20 trailers.");
    for (const auto& entry : value) {
        // textOf gives "" for an entry that is not an object, so reading before the is_object test
        // cannot throw. An empty thumbnail_url passes validMediaUrl, which makes it optional,
        // while url itself must be there.
        std::string url = textOf(entry, "url");
        if (!entry.is_object() || url.empty() || !validMediaUrl(url) || !validMediaUrl(textOf(entry, "thumbnail_url")))
            return fieldError(key, "Each entry needs a url: an https URL or a /v1/media/ path.");
    }
    return std::nullopt;
}

HttpResponse listGames(Context& ctx, const HttpRequest& req, const DeveloperCall& call) {
    nlohmann::json items = nlohmann::json::array();
    // Walks the games of all studios and keeps those where the caller has some role, drafts
    // included. A JSON object iterates in key order, so the list is sorted by game id.
    for (const auto& [id, game] : objectAt(devState(ctx), "games").items())
        if (studioRoleOf(ctx, game.value("org_id", ""), call.who.userId) != StudioRole::None) items.push_back(gameRecord(game));
    return HttpResponse::json(200, {{"items", items}});
}

HttpResponse getGame(Context& ctx, const HttpRequest& req, const GameCall& call) {
    return HttpResponse::json(200, gameRecord(call.game));
}

HttpResponse patchGame(Context& ctx, const HttpRequest& req, const GameCall& call) {
    // Checked whole before anything changes, so a refused patch changes nothing.
    for (const char* key : kTextKeys) {
        // A key left out keeps its stored value; one sent as null is refused below as not text.
        if (!call.body.contains(key)) continue;
        if (!call.body[key].is_string()) return fieldError(key, "Send text.");
        if (auto refused = checkText(key, call.body[key].get<std::string>())) return *refused;
    }
    for (const char* key : kListKeys)
        if (call.body.contains(key))
            if (auto refused = checkList(key, call.body[key])) return *refused;
    for (const char* key : kMediaKeys)
        if (call.body.contains(key))
            if (auto refused = checkMedia(key, call.body[key])) return *refused;
    if (call.body.contains("reviews_enabled") && !call.body["reviews_enabled"].is_boolean())
        return fieldError("reviews_enabled", "Send true or false.");
    nlohmann::json changed = nlohmann::json::array();
    // The comparison must come before the assignment, or no change would ever be seen. A key the
    // stored game lacks is read as null by operator[], which differs from every value that passed
    // the checks, so it counts as changed.
    auto apply = [&](const char* key) {
        if (!call.body.contains(key)) return;
        if (call.game[key] != call.body[key]) changed.push_back(key);
        call.game[key] = call.body[key];
    };
    for (const char* key : kTextKeys) apply(key);
    for (const char* key : kListKeys) apply(key);
    for (const char* key : kMediaKeys) apply(key);
    apply("reviews_enabled");
    // A patch that only repeats stored values adds no audit row and keeps updated_at. Sending the
    // stored name with a new status gives changed = ["status"].
    if (!changed.empty()) {
        call.game["updated_at"] = isoNow();
        recordAudit(ctx, call.who, "game.update", "game", req.param(0), {{"fields", changed}});
        refreshStoreGames(ctx);
        ctx.store.save();
    }
    return HttpResponse::json(200, gameRecord(call.game));
}

HttpResponse createGame(Context& ctx, const HttpRequest& req, const DeveloperCall& call) {
    std::string orgId = textOf(call.body, "org_id");
    // The role is settled before the other fields are judged, so a stranger gets 404 whatever else
    // the body holds.
    auto org = studioFor(ctx, call.who, orgId, StudioRole::Developer, "Viewers cannot create games.");
    if (!org) return org.error();
    std::string slug = textOf(call.body, "slug");
    // Trimmed before checkText, so a name made only of blanks becomes empty and fails the 1-128
    // rule.
    std::string name = trimmed(textOf(call.body, "name"));
    if (slug.empty() || slug.size() > 64 || slug.front() == '-' || !lowerAlnumOr(slug, "-"))
        return fieldError("slug", "The Store URL must start with a letter or digit and use only lowercase letters, "
                                  "digits and hyphens (up to 64).");
    if (auto refused = checkText("name", name)) return *refused;
    // The slug must be free for findGame and among all studios' games in any status, so a draft
    // already reserves it. The store.mutex held by the caller keeps another request from taking it
    // between this test and the insert below.
    bool taken = findGame(ctx, slug) != nullptr;
    for (const auto& [id, game] : objectAt(devState(ctx), "games").items()) taken = taken || game.value("slug", "") == slug;
    if (taken) return HttpResponse::error(409, "conflict", "slug: This Store URL is already taken.");
    std::string id = newId("g_");
    std::string now = isoNow();
    // Fields the studio has yet to fill are written out empty, and the game starts as a draft with
    // reviews off. org is an expected holding a pointer, hence the double star; the studio's name
    // serves as developer and publisher until patched.
    nlohmann::json game = {{"id", id},
                           {"org_id", orgId},
                           {"slug", slug},
                           {"name", name},
                           {"short_description", ""},
                           {"description", ""},
                           {"developer_name", (**org).value("name", "")},
                           {"publisher_name", (**org).value("name", "")},
                           {"cover_url", ""},
                           {"hero_url", ""},
                           {"logo_url", ""},
                           {"release_date", ""},
                           {"series_id", ""},
                           {"platforms", nlohmann::json::array()},
                           {"categories", nlohmann::json::array()},
                           {"multiplayer_modes", nlohmann::json::array()},
                           {"screenshots", nlohmann::json::array()},
                           {"trailers", nlohmann::json::array()},
                           {"min_client_version", ""},
                           {"update_policy", "optional"},
                           {"status", "draft"},
                           {"reviews_enabled", false},
                           {"created_at", now},
                           {"updated_at", now}};
    objectAt(devState(ctx), "games")[id] = game;
    // Logged before the save, so the game and its audit row are stored together.
    recordAudit(ctx, call.who, "game.create", "game", id, {{"org_id", orgId}, {"slug", slug}});
    refreshStoreGames(ctx);
    ctx.store.save();
    return HttpResponse::json(201, gameRecord(game));
}

} // namespace

// Creating has no game to take a studio from, so it goes through developerRoute, and createGame
// checks the role itself against the body's org_id. The {} is the game id that patchGame reads as
// param(0).
void addDevGameRoutes(Router& router, Context& ctx) {
    router.add("GET", "/v1/dev/games", developerRoute(ctx, RouteBody::None, listGames));
    router.add("POST", "/v1/dev/games", developerRoute(ctx, RouteBody::Object, createGame));
    router.add("GET", "/v1/dev/games/{}", gameRoute(ctx, StudioRole::Viewer, RouteBody::None, getGame));
    router.add("PATCH", "/v1/dev/games/{}", gameRoute(ctx, StudioRole::Developer, RouteBody::Object, patchGame));
}

} // namespace zg::tools

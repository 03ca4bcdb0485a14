/*
 * Reads single games and game lists from developer API answers and prepares the changed string
 * lists of a listing update. Every game passes through parseGame, which refuses a value it cannot
 * identify by an id. Its two callers treat that refusal differently: gameFromAnswer returns it as
 * the error, gamesFromAnswer leaves the element out. patchStringList works the other way round,
 * from edited values to the JSON that is sent.
 */
#include "features/developer/records/game.h"

#include "features/developer/records/json_fields.h"

#include <algorithm>

namespace zg::features::developer {

using nlohmann::json;

namespace {

Error malformedListing() { return Error(Error::Kind::InvalidData, "invalid_data", "malformed game listing"); }

// The URLs of the entries that are objects with a string "url"; the whole array is kept
// beside them untouched.
void readMedia(const json& value, const char* key, std::vector<std::string>& urls, json& raw) {
    const json* member = jsonField(value, key);
    // Anything but an array becomes an empty array, so raw is an array on every path and the loop
    // below reads from the kept copy.
    raw = member != nullptr && member->is_array() ? *member : json::array();
    // Skipped entries leave no gap, so an index into urls need not fit raw: [{"url":"a"}, 5,
    // {"url":"b"}] gives two URLs beside three raw entries. Match them by URL, not by position.
    urls.clear();
    for (const json& entry : raw) {
        if (!entry.is_object()) continue;
        const auto url = entry.find("url");
        if (url != entry.end() && url->is_string()) urls.push_back(url->get<std::string>());
    }
}

} // namespace

Result<Game> parseGame(const json& value) {
    if (!value.is_object()) return fail(malformedListing());
    Game game;
    game.id = jsonString(value, "id");
    // jsonString turns an integer into text, so an id of 42 is accepted as "42", while true, 4.2
    // and "" are refused.
    if (game.id.empty()) return fail(malformedListing());
    game.org_id = jsonString(value, "org_id");
    game.slug = jsonString(value, "slug");
    game.name = jsonString(value, "name");
    game.short_description = jsonString(value, "short_description");
    game.description = jsonString(value, "description");
    game.developer_name = jsonString(value, "developer_name");
    game.publisher_name = jsonString(value, "publisher_name");
    game.cover_url = jsonString(value, "cover_url");
    game.hero_url = jsonString(value, "hero_url");
    game.logo_url = jsonString(value, "logo_url");
    game.release_date = jsonString(value, "release_date");
    game.series_id = jsonString(value, "series_id");
    game.platforms = jsonStrings(value, "platforms");
    game.categories = jsonStrings(value, "categories");
    game.multiplayer_modes = jsonStrings(value, "multiplayer_modes");
    readMedia(value, "screenshots", game.screenshots, game.screenshots_json);
    readMedia(value, "trailers", game.trailers, game.trailers_json);
    game.min_client_version = jsonString(value, "min_client_version");
    game.update_policy = jsonString(value, "update_policy");
    game.status = jsonString(value, "status");
    game.reviews_enabled = jsonBool(value, "reviews_enabled", false);
    game.created_at = jsonString(value, "created_at");
    game.updated_at = jsonString(value, "updated_at");
    return game;
}

Result<Game> gameFromAnswer(const Result<json>& answer) {
    if (!answer) return fail(answer.error());
    return parseGame(*answer);
}

Result<std::vector<Game>> gamesFromAnswer(const Result<json>& answer) {
    if (!answer) return fail(answer.error());
    std::vector<Game> games;
    // An answer without a list walks an empty array and succeeds with no games.
    for (const json& element : itemsOf(*answer))
        if (Result<Game> game = parseGame(element)) games.push_back(std::move(*game));
    return games;
}

void patchStringList(json& patch, const std::string& key, std::vector<std::string>::const_iterator loadedFirst,
                     std::vector<std::string>::const_iterator loadedLast, const std::vector<std::string>& edited) {
    // The form with four iterators compares lengths too; with three it would read past the end of
    // a shorter edited list.
    if (std::equal(loadedFirst, loadedLast, edited.begin(), edited.end())) return;
    // Starting from an explicit array makes an emptied list go out as [], where a default json
    // value would stay null.
    json list = json::array();
    for (const std::string& item : edited) list.push_back(item);
    patch[key] = std::move(list);
}

} // namespace zg::features::developer

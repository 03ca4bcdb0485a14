/*
 * Compares a listing as loaded with its edited copy and builds the JSON body that
 * DevApi::patchGame sends. listingPatch walks tables of member pointers for the text and list
 * fields and handles the flag and media by hand. Media entries are rebuilt from plain URLs, with
 * details looked up in the JSON kept from loading. Nothing is stored between calls.
 */
#include "features/developer/api/listing_patch.h"

#include "features/developer/validation/form_text.h"

#include <map>

namespace zg::features::developer {

using nlohmann::json;

void patchString(json& patch, const std::string& key, const std::string& loaded, const std::string& edited) {
    if (loaded != edited) patch[key] = edited;
}

json mediaListJson(const std::vector<std::string>& editedUrls, const json& storedEntries) {
    // Holds pointers into `storedEntries`, which must stay unchanged until the loop below is done.
    // If it is not an array the map stays empty and each item carries its URL alone.
    std::map<std::string, const json*> stored;
    if (storedEntries.is_array())
        for (const json& entry : storedEntries) {
            if (!entry.is_object()) continue;
            const auto url = entry.find("url");
            if (url != entry.end() && url->is_string()) stored[url->get<std::string>()] = &entry;
        }

    // Starts as an array so that removing all media sends [] and not null.
    json out = json::array();
    for (const std::string& url : editedUrls) {
        json item = {{"url", url}};
        if (const auto found = stored.find(url); found != stored.end())
            for (const char* key : {"thumbnail_url", "mime"}) {
                const auto member = found->second->find(key);
                if (member != found->second->end() && member->is_string()) item[key] = *member;
            }
        out.push_back(std::move(item));
    }
    return out;
}

json listingPatch(const Game& loaded, const Game& edited) {
    json patch = json::object();
    // A new text field needs just one row here. `trimmed` applies to the edited side only: loaded
    // "Chess" against typed " Chess " compares equal and adds no member.
    const struct {
        const char* key;
        std::string Game::* field;
        bool trimmed;
    } texts[] = {
        {"name", &Game::name, true},
        {"short_description", &Game::short_description, false},
        {"description", &Game::description, false},
        {"developer_name", &Game::developer_name, true},
        {"publisher_name", &Game::publisher_name, true},
        {"cover_url", &Game::cover_url, true},
        {"hero_url", &Game::hero_url, true},
        {"logo_url", &Game::logo_url, true},
        {"release_date", &Game::release_date, true},
        {"min_client_version", &Game::min_client_version, true},
        {"update_policy", &Game::update_policy, false},
        {"status", &Game::status, false},
    };
    for (const auto& text : texts) {
        const std::string& value = edited.*text.field;
        patchString(patch, text.key, loaded.*text.field, text.trimmed ? trim(value) : value);
    }

    if (loaded.reviews_enabled != edited.reviews_enabled) patch["reviews_enabled"] = edited.reviews_enabled;

    const struct {
        const char* key;
        std::vector<std::string> Game::* field;
    } lists[] = {
        {"platforms", &Game::platforms},
        {"categories", &Game::categories},
        {"multiplayer_modes", &Game::multiplayer_modes},
    };
    for (const auto& list : lists) {
        const std::vector<std::string>& before = loaded.*list.field;
        patchStringList(patch, list.key, before.begin(), before.end(), edited.*list.field);
    }

    // The URL lists are compared in order, so moving one screenshot sends the whole list again.
    if (loaded.screenshots != edited.screenshots)
        patch["screenshots"] = mediaListJson(edited.screenshots, loaded.screenshots_json);
    if (loaded.trailers != edited.trailers) patch["trailers"] = mediaListJson(edited.trailers, loaded.trailers_json);
    return patch;
}

} // namespace zg::features::developer

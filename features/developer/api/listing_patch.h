#pragma once
// The change of a store listing: only the fields the developer changed, so a save
// never overwrites what someone else changed meanwhile in another field.
#include "features/developer/records/game.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zg::features::developer {

// One member per changed field of `edited` against `loaded` (the listing as the server
// last sent it); an object without members means nothing to save. Names, people, URLs,
// the release date and the client version are compared and sent trimmed; descriptions,
// policy and status as entered. A cleared field is sent as "", never null.
nlohmann::json listingPatch(const Game& loaded, const Game& edited);

// The media entries for the edited URLs, in order: {"url"} plus the "thumbnail_url" and
// "mime" strings of the stored entry with exactly that URL (the last one when several
// share it). Stored entries of another shape carry nothing over.
nlohmann::json mediaListJson(const std::vector<std::string>& editedUrls, const nlohmann::json& storedEntries);

// Sets patch[key] to `edited` when it differs from `loaded` in any byte.
void patchString(nlohmann::json& patch, const std::string& key, const std::string& loaded, const std::string& edited);

} // namespace zg::features::developer

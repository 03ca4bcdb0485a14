#pragma once
// The JSON field readers the model's operations share: a missing member or one of
// another type is never an error.
#include <nlohmann/json.hpp>

#include <string>

namespace zg::features {

// The member's text when `json` is an object whose `key` member is a string; else "".
inline std::string stringField(const nlohmann::json& json, const char* key) {
    if (!json.is_object()) return {};
    auto found = json.find(key);
    if (found == json.end() || !found->is_string()) return {};
    return found->get<std::string>();
}

// Sets `out` when `json` is an object whose `key` member is a boolean; else leaves it.
inline void boolField(const nlohmann::json& json, const char* key, bool& out) {
    if (!json.is_object()) return;
    auto found = json.find(key);
    if (found != json.end() && found->is_boolean()) out = found->get<bool>();
}

} // namespace zg::features

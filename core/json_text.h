#pragma once
// JSON written the one way this program writes it: compact, UTF-8 kept as it is, any
// invalid UTF-8 replaced by U+FFFD instead of throwing.
#include <nlohmann/json.hpp>

#include <string>

namespace zg {

inline std::string compactJson(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace zg

/*
 * Reads single start-up settings out of the stored JSON text, parsing it afresh on each call, so
 * the readers share no state and can run in any order.
 */
#include "app/settings_preread.h"
#include "core/json_reader.h"

#include <nlohmann/json.hpp>

namespace zg::app {
namespace {

// Whatever is not an object, such as "[1]", becomes an empty one, so the lookups below simply
// miss.
nlohmann::json parseObject(const std::optional<std::string>& stored) {
    if (!stored) return nlohmann::json::object();
    auto value = zg::parseJson(*stored);
    return value.is_object() ? value : nlohmann::json::object();
}

} // namespace

WindowSettings readWindowSettings(const std::optional<std::string>& stored) {
    WindowSettings out;
    const auto doc = parseObject(stored);
    if (auto it = doc.find("start_fullscreen"); it != doc.end() && it->is_boolean()) out.startFullscreen = it->get<bool>();
    if (auto it = doc.find("fit_to_display"); it != doc.end() && it->is_boolean()) out.fitToDisplay = it->get<bool>();
    // Whole numbers count too: a stored 2 gives 2.0f.
    if (auto it = doc.find("ui_scale"); it != doc.end() && it->is_number()) out.uiScale = it->get<float>();
    return out;
}

std::string readLibraryDir(const std::optional<std::string>& stored) {
    const auto doc = parseObject(stored);
    if (auto it = doc.find("library_dir"); it != doc.end() && it->is_string()) return it->get<std::string>();
    return {};
}

} // namespace zg::app

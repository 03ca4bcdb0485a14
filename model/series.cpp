#include "model/series.h"

#include "model/json_read.h"

#include <nlohmann/json.hpp>

namespace zg::model {

namespace {

Result<SeriesEntry> parseSeriesEntry(const nlohmann::json& json) {
    FieldReader r(json, "series_entry");
    SeriesEntry e;
    r.require("game");
    r.nested("game", parseGameSummary, e.game);
    e.order = r.int32("order");
    e.relation = r.string("relation");
    if (r.failed()) return fail(r.error());
    return e;
}

std::string stringMember(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return it->get_ref<const std::string&>();
}

} // namespace

Result<Series> parseSeries(const nlohmann::json& json) {
    FieldReader r(json, "series");
    Series s;
    r.require("id");
    s.id = r.string("id");
    s.slug = r.string("slug");
    s.name = r.string("name");
    s.description = r.string("description");
    s.logo_url = r.string("logo_url");
    s.hero_url = r.string("hero_url");
    s.entries = r.list<SeriesEntry>("entries", parseSeriesEntry);
    s.related = r.list<GameSummary>("related", parseGameSummary);
    if (r.failed()) return fail(r.error());
    return s;
}

Result<std::vector<Category>> parseCategories(const nlohmann::json& json) {
    if (!json.is_object()) return invalidData("expected {items:[...]}");
    auto items = json.find("items");
    if (items == json.end() || !items->is_array()) return invalidData("expected {items:[...]}");
    std::vector<Category> out;
    out.reserve(items->size());
    for (const auto& element : *items) {
        if (!element.is_object()) continue;
        Category c;
        c.slug = stringMember(element, "slug");
        c.name = stringMember(element, "name");
        c.group = stringMember(element, "group");
        if (c.group.empty()) c.group = stringMember(element, "kind");
        c.icon = stringMember(element, "icon");
        if (c.slug.empty() || c.name.empty()) continue;
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace zg::model

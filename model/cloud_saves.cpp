/*
 * Reads a cloud-save answer into its slots and byte counts. A bad slot fails the whole answer,
 * since its error is recorded on the outer reader and checked at the end. Quota and usage are each
 * refused below zero, but usage above the quota is passed on as sent.
 */
#include "model/cloud_saves.h"

#include "model/json_read.h"

#include <limits>

namespace zg::model {

namespace {

// A revision is text; an integer becomes its decimal text. An unsigned value
// above INT64_MAX is refused instead of being shown as a negative number.
std::string readRevision(FieldReader& r) {
    const nlohmann::json* v = r.find("revision");
    if (!v) return {};
    if (v->is_string()) return v->get_ref<const std::string&>();
    // Tested before is_number_integer, which is also true for unsigned values: read as signed,
    // 18446744073709551615 would become "-1".
    if (v->is_number_unsigned()) {
        auto u = v->get<nlohmann::json::number_unsigned_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            r.fail("revision", "integer out of range");
            return {};
        }
        return std::to_string(u);
    }
    if (v->is_number_integer()) return std::to_string(v->get<nlohmann::json::number_integer_t>());
    // Fractions and whole floats such as 3.0 end here, as do booleans, arrays and objects.
    r.fail("revision", "expected a string or integer");
    return {};
}

Result<CloudSave> parseCloudSave(const nlohmann::json& json) {
    FieldReader r(json, "cloud_save");
    CloudSave s;
    // Refuses an absent or null slot; an empty string passes.
    r.require("slot");
    s.slot = r.string("slot");
    s.revision = readRevision(r);
    s.size = r.nonNegative("size");
    s.sha256 = r.string("sha256");
    s.updated_at = r.time("updated_at");
    s.device_name = r.string("device_name");
    if (r.failed()) return fail(r.error());
    return s;
}

} // namespace

Result<CloudSaves> parseCloudSaves(const nlohmann::json& json) {
    FieldReader r(json, "cloud_saves");
    CloudSaves saves;
    saves.items = r.list<CloudSave>("items", parseCloudSave);
    saves.quota_bytes = r.nonNegative("quota_bytes");
    saves.used_bytes = r.nonNegative("used_bytes");
    if (r.failed()) return fail(r.error());
    return saves;
}

} // namespace zg::model

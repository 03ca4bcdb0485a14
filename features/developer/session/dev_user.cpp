/*
 * Turns the user object of a token answer into a DevUser. The parser first insists on the two
 * identifying strings, then reads the rest leniently through small helpers that treat a wrong type
 * like a missing key.
 */
#include "features/developer/session/dev_user.h"

#include <algorithm>

namespace zg::features::developer {

using nlohmann::json;

bool DevUser::isAdmin() const { return std::ranges::find(roles, "admin") != roles.end(); }

namespace {

std::string stringMember(const json& value, const char* key) {
    const auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool boolMember(const json& value, const char* key) {
    const auto it = value.find(key);
    return it != value.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

Result<DevUser> parseDevUser(const json& value) {
    const auto isString = [&](const char* key) {
        const auto it = value.find(key);
        return it != value.end() && it->is_string();
    };
    // Only the type is checked, so an empty id or handle passes. The at() calls below rely on this
    // test, as they throw on a missing key.
    if (!value.is_object() || !isString("id") || !isString("handle"))
        return fail(Error::Kind::InvalidData, "invalid_data", "malformed user object");
    DevUser user;
    user.id = value.at("id").get<std::string>();
    user.handle = value.at("handle").get<std::string>();
    user.display_name = stringMember(value, "display_name");
    user.email = stringMember(value, "email");
    user.email_verified = boolMember(value, "email_verified");
    user.mfa_enabled = boolMember(value, "mfa_enabled");
    if (const auto roles = value.find("roles"); roles != value.end() && roles->is_array())
        for (const json& role : *roles)
            if (role.is_string()) user.roles.push_back(role.get<std::string>());
    // Covers a missing, wrongly typed or empty display name alike.
    if (user.display_name.empty()) user.display_name = user.handle;
    return user;
}

} // namespace zg::features::developer

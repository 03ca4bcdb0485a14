#pragma once
// The developer signed in to the portal, as the developer-audience token answer names it.
#include "core/error.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zg::features::developer {

struct DevUser {
    std::string id;
    std::string handle;
    std::string display_name;  // the handle when the answer has none
    std::string email;
    std::vector<std::string> roles;
    bool email_verified = false;
    bool mfa_enabled = false;

    // The platform-admin screens are offered only to "admin" (exact, case-sensitive).
    bool isAdmin() const;

    friend bool operator==(const DevUser&, const DevUser&) = default;
};

// Needs an object with string "id" and "handle"; else (7, "invalid_data",
// "malformed user object"). Other members of the wrong type read as empty or false.
Result<DevUser> parseDevUser(const nlohmann::json& value);

} // namespace zg::features::developer

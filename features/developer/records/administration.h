#pragma once
// Records of the platform-admin pages: accounts, player reports and the audit log.
#include "features/developer/records/json_fields.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zg::features::developer {

struct AdminUser {
    std::string id;
    std::string handle;
    std::string email;
    std::string display_name;  // kept empty when empty: no fall-back to the handle
    std::string status;
    std::string created_at;
    std::vector<std::string> roles;
    bool email_verified = false;
    bool mfa_enabled = false;

    friend bool operator==(const AdminUser&, const AdminUser&) = default;
};

struct Report {
    std::string id;
    std::string reporter_id;
    std::string target_user_id;
    std::string reason;
    std::string details;
    std::string status;
    std::string created_at;
    std::string resolution;

    friend bool operator==(const Report&, const Report&) = default;
};

struct AuditEvent {
    std::int64_t id = 0;
    std::string at;
    std::string actor_type;
    std::string actor_id;
    std::string action;
    std::string target_type;
    std::string target_id;
    std::string ip;
    // The "data" member as compact JSON text ("{}" for an empty object); empty when
    // the member is missing or null.
    std::string data;

    friend bool operator==(const AuditEvent&, const AuditEvent&) = default;
};

struct AuditPage {
    std::vector<AuditEvent> items;
    // The id to send as "before_id" for the next, older page; 0 when there is none.
    std::int64_t next_before_id = 0;

    friend bool operator==(const AuditPage&, const AuditPage&) = default;
};

AdminUser parseAdminUser(const nlohmann::json& value);
Page<AdminUser> parseAdminUserPage(const nlohmann::json& answer);
Report parseReport(const nlohmann::json& value);
Page<Report> parseReportPage(const nlohmann::json& answer);
AuditEvent parseAuditEvent(const nlohmann::json& value);
std::vector<AuditEvent> parseAuditEvents(const nlohmann::json& answer);
AuditPage parseAuditPage(const nlohmann::json& answer);

// A member written as compact JSON text with sorted keys and U+FFFD for invalid UTF-8;
// empty when the member is missing or null.
std::string compactMember(const nlohmann::json& value, const char* key);

} // namespace zg::features::developer

/*
 * Converts the JSON answers behind the admin pages into plain records. Each record has one parser
 * for a single object, and the page and list functions pass that parser to readPage or readList.
 * Nothing is kept between calls, so the result depends on the answer alone.
 */
#include "features/developer/records/administration.h"

#include "core/json_text.h"

namespace zg::features::developer {

using nlohmann::json;

// Keeps a member of unknown shape as text: for {"data":{"b":1,"a":2}} and the key "data" it gives
// {"a":2,"b":1}.
std::string compactMember(const json& value, const char* key) {
    const json* member = jsonField(value, key);
    return member == nullptr ? std::string() : compactJson(*member);
}

// Status, roles and times stay as the text the server sent, with no check against known values, so
// a new status passes through unchanged.
AdminUser parseAdminUser(const json& value) {
    AdminUser user;
    user.id = jsonString(value, "id");
    user.handle = jsonString(value, "handle");
    user.email = jsonString(value, "email");
    user.display_name = jsonString(value, "display_name");
    user.status = jsonString(value, "status");
    user.created_at = jsonString(value, "created_at");
    user.roles = jsonStrings(value, "roles");
    // Both flags pass false as the fallback, so an account whose answer lacks them reads as
    // unverified and without a second factor.
    user.email_verified = jsonBool(value, "email_verified", false);
    user.mfa_enabled = jsonBool(value, "mfa_enabled", false);
    return user;
}

Page<AdminUser> parseAdminUserPage(const json& answer) { return readPage<AdminUser>(answer, parseAdminUser); }

// Copies the fields as text and does not look up the reporter or the target, so the record holds
// just their ids.
Report parseReport(const json& value) {
    Report report;
    report.id = jsonString(value, "id");
    report.reporter_id = jsonString(value, "reporter_id");
    report.target_user_id = jsonString(value, "target_user_id");
    report.reason = jsonString(value, "reason");
    report.details = jsonString(value, "details");
    report.status = jsonString(value, "status");
    report.created_at = jsonString(value, "created_at");
    report.resolution = jsonString(value, "resolution");
    return report;
}

Page<Report> parseReportPage(const json& answer) { return readPage<Report>(answer, parseReport); }

AuditEvent parseAuditEvent(const json& value) {
    AuditEvent event;
    // An event's id is a number, unlike the text ids of accounts and reports, because paging uses
    // it as the position in the log.
    event.id = jsonInt64(value, "id");
    event.at = jsonString(value, "at");
    event.actor_type = jsonString(value, "actor_type");
    event.actor_id = jsonString(value, "actor_id");
    event.action = jsonString(value, "action");
    event.target_type = jsonString(value, "target_type");
    event.target_id = jsonString(value, "target_id");
    event.ip = jsonString(value, "ip");
    // Stored as text instead of a JSON value, since the content is not interpreted here. Two
    // events then compare equal when their compact texts match.
    event.data = compactMember(value, "data");
    return event;
}

std::vector<AuditEvent> parseAuditEvents(const json& answer) { return readList<AuditEvent>(answer, parseAuditEvent); }

// The list and the cursor for the next page sit in the same answer object, so both reads take
// `answer` and not a nested member.
AuditPage parseAuditPage(const json& answer) {
    AuditPage page;
    page.items = parseAuditEvents(answer);
    page.next_before_id = jsonInt64(answer, "next_before_id");
    return page;
}

} // namespace zg::features::developer

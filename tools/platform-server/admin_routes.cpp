// Platform administration: accounts (search, suspend, restore), player reports and the audit
// log. Every route needs an account with the role "admin".
#include "tools/platform-server/accounts.h"
#include "tools/platform-server/developer_access.h"
#include "tools/platform-server/developer_body.h"
#include "tools/platform-server/developer_routes.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace zg::tools {

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// atoi gives 0 for text that is not a number, so limit=abc becomes 1. A limit of 500 becomes 100
// and an offset of -5 becomes 0, which keeps the later conversion to size_t valid.
void pageOf(const HttpRequest& req, int& limit, int& offset) {
    limit = std::clamp(std::atoi(req.queryValue("limit", "50").c_str()), 1, 100);
    offset = std::max(0, std::atoi(req.queryValue("offset", "0").c_str()));
}

// Deleted outranks suspended, so an account carrying both marks is listed as deleted.
std::string accountStatus(const nlohmann::json& user) {
    if (user.contains("deleted_at")) return "deleted";
    if (user.value("suspended", false)) return "suspended";
    return "active";
}

// Names its fields one by one, so the password hash and the two-step secret stay out. The roles
// are tested first because reading a missing key from a const JSON object is undefined.
nlohmann::json adminUserRecord(const nlohmann::json& user) {
    return {{"id", user.value("id", "")},
            {"handle", user.value("handle", "")},
            {"email", user.value("email", "")},
            {"display_name", user.value("display_name", "")},
            {"status", accountStatus(user)},
            {"created_at", user.value("created_at", "")},
            {"roles", field(user, "roles").is_array() ? user["roles"] : nlohmann::json::array()},
            {"email_verified", user.value("email_verified", false)},
            {"mfa_enabled", user.value("mfa_enabled", false)}};
}

// Filters, sorts, then cuts out one page. The total counts all matches before the cut, so a client
// can work out how many pages there are.
HttpResponse listUsers(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireAdmin(ctx, req);
    if (!who) return who.error();
    int limit = 50, offset = 0;
    pageOf(req, limit, offset);
    std::string query = lower(trimmed(req.queryValue("q")));
    std::string status = req.queryValue("status");
    std::vector<nlohmann::json> matching;
    for (const auto& [id, user] : objectAt(ctx.store.doc, "users").items()) {
        if (!status.empty() && accountStatus(user) != status) continue;
        // A prefix match on handle or e-mail, ignoring case: "an" finds "Ann_1" but not "Joan".
        if (!query.empty() && !lower(user.value("handle", "")).starts_with(query) &&
            !lower(user.value("email", "")).starts_with(query))
            continue;
        matching.push_back(adminUserRecord(user));
    }
    // The users are stored by id, so sorting by handle gives the pages their order. The comparison
    // is by byte and puts upper case first: "Zed" comes before "ann".
    std::sort(matching.begin(), matching.end(),
              [](const nlohmann::json& a, const nlohmann::json& b) { return a.value("handle", "") < b.value("handle", ""); });
    nlohmann::json items = nlohmann::json::array();
    // With 120 matches, offset 100 and limit 50, this takes indexes 100 to 119 and returns 20
    // items. An offset past the end gives an empty page with the true total.
    for (std::size_t i = offset; i < matching.size() && items.size() < static_cast<std::size_t>(limit); ++i)
        items.push_back(matching[i]);
    return HttpResponse::json(200, {{"items", items}, {"total", matching.size()}, {"offset", offset}, {"limit", limit}});
}

// Serves both suspend and restore; the flag picks the direction. A reason is required to suspend
// and optional to restore, but the length limit holds for both.
HttpResponse setSuspended(Context& ctx, const HttpRequest& req, bool suspend) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return notAnObject();
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireAdmin(ctx, req);
    if (!who) return who.error();
    nlohmann::json* user = findUser(ctx, req.param(0));
    if (!user) return HttpResponse::error(404, "not_found", "No such account.");
    std::string reason = trimmed(textOf(body, "reason"));
    if (suspend && reason.empty()) return fieldError("reason", "Give a reason for the suspension.");
    if (codePoints(reason) > 500) return fieldError("reason", "The reason can have at most 500 characters.");
    if (user->contains("deleted_at")) return HttpResponse::error(409, "conflict", "This account has been deleted.");
    if (suspend && req.param(0) == who->userId)
        return HttpResponse::error(409, "conflict", "You cannot suspend your own account.");
    // Repeating a request succeeds without effect: no second audit row, and the first suspension's
    // reason stays.
    if (user->value("suspended", false) == suspend) return HttpResponse::ok();
    (*user)["suspended"] = suspend;
    // login refuses a suspended account, but authenticate does not look at the flag. Revoking the
    // sessions is what cuts off the tokens already handed out, so the two steps belong together.
    if (suspend) {
        (*user)["suspended_reason"] = reason;
        // A suspended account is signed out everywhere at once.
        for (const auto& [id, s] : objectAt(ctx.store.doc, "sessions").items())
            if (s.value("user_id", "") == req.param(0) && !s.contains("revoked_at")) revokeSessionLocked(ctx, id);
    } else {
        user->erase("suspended_reason");
    }
    // The audit row goes in before the last save. The restore path has not saved at all by this
    // point, so it depends on the save below.
    recordAudit(ctx, *who, suspend ? "admin.user.suspend" : "admin.user.restore", "user", req.param(0), {{"reason", reason}});
    ctx.store.save();
    return HttpResponse::ok();
}

HttpResponse listReports(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireAdmin(ctx, req);
    if (!who) return who.error();
    int limit = 50, offset = 0;
    pageOf(req, limit, offset);
    std::string status = req.queryValue("status");
    std::vector<nlohmann::json> matching;
    for (const auto& r : arrayAt(ctx.store.doc, "reports"))
        if (status.empty() || r.value("status", "") == status) matching.push_back(r);
    // Newest first, comparing the timestamps as text, so created_at must keep one format that
    // sorts by time. The stable sort leaves reports with equal times in stored order.
    std::stable_sort(matching.begin(), matching.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
        return a.value("created_at", "") > b.value("created_at", "");
    });
    nlohmann::json items = nlohmann::json::array();
    for (std::size_t i = offset; i < matching.size() && items.size() < static_cast<std::size_t>(limit); ++i) {
        // Works on a copy, so the empty resolution added for open reports reaches the answer but
        // not the store.
        nlohmann::json r = matching[i];
        if (!r.contains("resolution")) r["resolution"] = "";
        items.push_back(r);
    }
    return HttpResponse::json(200, {{"items", items}, {"total", matching.size()}, {"offset", offset}, {"limit", limit}});
}

// Closes an open report as resolved or dismissed. Closing is final here: a second call gets 409,
// so the first admin's decision and name are kept.
HttpResponse resolveReport(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return notAnObject();
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireAdmin(ctx, req);
    if (!who) return who.error();
    std::string status = textOf(body, "status");
    if (status != "resolved" && status != "dismissed") return fieldError("status", "Use resolved or dismissed.");
    std::string resolution = trimmed(textOf(body, "resolution"));
    if (codePoints(resolution) > 1000) return fieldError("resolution", "At most 1000 characters.");
    for (auto& r : arrayAt(ctx.store.doc, "reports")) {
        if (r.value("id", "") != req.param(0)) continue;
        if (r.value("status", "") != "open") return HttpResponse::error(409, "conflict", "This report is already closed.");
        r["status"] = status;
        r["resolution"] = resolution;
        r["resolved_at"] = isoNow();
        r["resolved_by"] = who->userId;
        // Gives the action "report.resolved" or "report.dismissed", so the audit filter "report"
        // finds both.
        recordAudit(ctx, *who, "report." + status, "report", req.param(0), {{"resolution", resolution}});
        ctx.store.save();
        return HttpResponse::ok();
    }
    return HttpResponse::error(404, "not_found", "No such report.");
}

// Pages by id and not by offset, so rows added between two requests do not shift the next page.
// Walking from the back gives newest first and relies on rows being appended with rising ids.
HttpResponse auditLog(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireAdmin(ctx, req);
    if (!who) return who.error();
    int limit = std::clamp(std::atoi(req.queryValue("limit", "50").c_str()), 1, 100);
    // Missing or non-numeric text gives 0, which means no bound: the page starts at the newest
    // row.
    long long before = std::atoll(req.queryValue("before_id", "0").c_str());
    // "org" finds "org.update" and "org.member.add"; "login" finds "login".
    std::string action = trimmed(req.queryValue("action"));
    const nlohmann::json& rows = arrayAt(devState(ctx), "audit");
    nlohmann::json items = nlohmann::json::array();
    long long next = 0;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        long long id = it->value("id", 0LL);
        if (before > 0 && id >= before) continue;
        std::string a = it->value("action", "");
        if (!action.empty() && a != action && !a.starts_with(action + ".")) continue;
        // Tested when one more matching row turns up, so next is set only if another page has
        // something in it. With ids 1 to 5 and limit 2, rows 5 and 4 are taken and row 3 sets next
        // to 4; before_id=4 then starts at 3. The last page returns 0.
        if (items.size() == static_cast<std::size_t>(limit)) {
            next = items.back().value("id", 0LL);
            break;
        }
        items.push_back(*it);
    }
    return HttpResponse::json(200, {{"items", items}, {"next_before_id", next}});
}

} // namespace

// No role check happens in these registrations. Each handler calls requireAdmin itself after
// taking the lock, and a new one must do the same.
void addAdminRoutes(Router& router, Context& ctx) {
    router.add("GET", "/v1/admin/users", [&ctx](const HttpRequest& r) { return listUsers(ctx, r); });
    router.add("POST", "/v1/admin/users/{}/suspend", [&ctx](const HttpRequest& r) { return setSuspended(ctx, r, true); });
    router.add("POST", "/v1/admin/users/{}/restore", [&ctx](const HttpRequest& r) { return setSuspended(ctx, r, false); });
    router.add("GET", "/v1/admin/reports", [&ctx](const HttpRequest& r) { return listReports(ctx, r); });
    router.add("POST", "/v1/admin/reports/{}/resolve", [&ctx](const HttpRequest& r) { return resolveReport(ctx, r); });
    router.add("GET", "/v1/admin/audit", [&ctx](const HttpRequest& r) { return auditLog(ctx, r); });
}

} // namespace zg::tools

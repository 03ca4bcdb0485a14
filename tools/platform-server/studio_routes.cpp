// Studios: listing, the address check, creation, settings, members and their roles.
#include "tools/platform-server/accounts.h"
#include "tools/platform-server/developer_access.h"
#include "tools/platform-server/developer_body.h"
#include "tools/platform-server/developer_routes.h"

#include <algorithm>
#include <cctype>

namespace zg::tools {

namespace {

constexpr int kStudiosPerAccount = 10;
constexpr int kStudiosPerHour = 5;

// The role is that of the given user, so the same studio yields a different record for each
// caller. A user who is no member gets an empty role.
nlohmann::json orgRecord(const nlohmann::json& org, const std::string& userId) {
    const nlohmann::json& members = field(org, "members");
    return {{"id", org.value("id", "")},
            {"slug", org.value("slug", "")},
            {"name", org.value("name", "")},
            {"role", field(members, userId).value("role", "")},
            {"created_at", org.value("created_at", "")},
            {"website", org.value("website", "")},
            {"contact_email", org.value("contact_email", "")},
            {"member_count", members.size()}};
}

// Compares with every studio, not just the caller's. The answer holds only while the mutex stays
// locked, which is why createStudio checks and inserts under one lock.
bool slugTaken(Context& ctx, const std::string& slug) {
    for (const auto& [id, org] : objectAt(devState(ctx), "orgs").items())
        if (org.value("slug", "") == slug) return true;
    return false;
}

// Serves the rule that a studio keeps at least one owner; setMember and removeMember ask it before
// they take the role away.
int ownersOf(const nlohmann::json& org) {
    int n = 0;
    for (const auto& [id, m] : field(org, "members").items())
        if (m.value("role", "") == "owner") ++n;
    return n;
}

// The settings a studio's form sends, checked alike on creation and on change.
std::optional<HttpResponse> checkStudioFields(const nlohmann::json& body) {
    // Each field is checked only when it was sent, so a change may carry a single one. That a name
    // is required on creation is createStudio's own check.
    if (body.contains("name")) {
        std::string name = trimmed(textOf(body, "name"));
        if (!hasText(body, "name") || name.empty()) return fieldError("name", "Enter a studio name.");
        // Limits apply to the trimmed text, which is also what the callers store.
        if (codePoints(name) > 128) return fieldError("name", "The studio name can have at most 128 characters.");
    }
    if (body.contains("website")) {
        std::string website = trimmed(textOf(body, "website"));
        if (!hasText(body, "website")) return fieldError("website", "Enter a web address.");
        if (codePoints(website) > 200) return fieldError("website", "The website address can have at most 200 characters.");
        // An empty website is accepted, which lets an owner clear it; the contact address below
        // works the same way.
        if (!website.empty() && !validWebsite(website))
            return fieldError("website", "Enter a web address starting with https://.");
    }
    if (body.contains("contact_email")) {
        std::string email = trimmed(textOf(body, "contact_email"));
        if (!hasText(body, "contact_email") || (!email.empty() && !validEmailAddress(email)))
            return fieldError("contact_email", "Enter a valid email address.");
    }
    return std::nullopt;
}

HttpResponse listStudios(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireDeveloper(ctx, req);
    if (!who) return who.error();
    nlohmann::json items = nlohmann::json::array();
    // Only studios that have the caller as a member are listed, whatever the role.
    for (const auto& [id, org] : objectAt(devState(ctx), "orgs").items())
        if (field(org, "members").contains(who->userId)) items.push_back(orgRecord(org, who->userId));
    return HttpResponse::json(200, {{"items", items}});
}

HttpResponse slugAvailable(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireDeveloper(ctx, req);
    if (!who) return who.error();
    std::string slug = req.queryValue("slug");
    nlohmann::json out = {{"slug", slug}, {"available", false}};
    // An unusable slug is still answered with status 200 and a reason. The format is checked
    // first, so "taken" is said only of well-formed slugs. The answer reserves nothing, and
    // createStudio repeats both checks.
    if (!validSlug(slug, 63)) out["reason"] = "invalid";
    else if (slugTaken(ctx, slug)) out["reason"] = "taken";
    else out["available"] = true;
    return HttpResponse::json(200, out);
}

HttpResponse createStudio(Context& ctx, const HttpRequest& req) {
    // The body is parsed before the lock is taken, so reading a large or malformed request does
    // not hold up other handlers.
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return notAnObject();
    // Held to the end: user is changed in place further down, and no other request may take the
    // slug between the check and the insertion.
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireDeveloper(ctx, req);
    if (!who) return who.error();
    nlohmann::json* user = findUser(ctx, who->userId);
    if (!user->value("email_verified", false))
        return HttpResponse::error(403, "email_unverified", "Verify your email address before you create a studio.");
    std::string slug = trimmed(textOf(body, "slug"));
    if (!validSlug(slug, 63))
        return fieldError("slug", "Use 2 to 63 lowercase letters, digits and hyphens, starting with a letter or digit.");
    // checkStudioFields passes over absent members, so a missing name has to be caught here.
    if (!body.contains("name")) return fieldError("name", "Enter a studio name.");
    if (auto refused = checkStudioFields(body)) return *refused;
    int owned = 0, recent = 0;
    for (const auto& [id, org] : objectAt(devState(ctx), "orgs").items()) {
        // Counts studios the account created, not those it owns now. Handing a studio to someone
        // else therefore does not free a place.
        if (org.value("created_by", "") != who->userId) continue;
        ++owned;
        // Only the last 3600 seconds count: at time 10000 a studio made at 6401 is recent and one
        // made at 6400 is not. A record without created_unix reads as 0 and counts as old.
        if (org.value("created_unix", 0LL) > unixNow() - 3600) ++recent;
    }
    // The count is taken before the new studio is added, so with nine the tenth is still allowed
    // and with ten the request is refused.
    if (owned >= kStudiosPerAccount)
        return HttpResponse::error(403, "forbidden", "You have reached the limit of 10 studios per account.");
    if (recent >= kStudiosPerHour)
        return HttpResponse::error(429, "rate_limited", "You created several studios recently. Try again later.");
    if (slugTaken(ctx, slug)) return HttpResponse::error(409, "slug_taken", "slug: This Studio URL is already taken.");
    std::string id = newId("org_");
    std::string now = isoNow();
    // members is an object keyed by user id, which makes a membership test a key lookup and rules
    // out duplicates. The creator enters as owner, so the studio has one from the start.
    // created_unix stands beside the readable date because the hourly limit calculates with it.
    nlohmann::json org = {{"id", id},
                          {"slug", slug},
                          {"name", trimmed(textOf(body, "name"))},
                          {"website", trimmed(textOf(body, "website"))},
                          {"contact_email", trimmed(textOf(body, "contact_email"))},
                          {"created_at", now},
                          {"created_unix", unixNow()},
                          {"created_by", who->userId},
                          {"members", {{who->userId, {{"role", "owner"}, {"created_at", now}}}}}};
    objectAt(devState(ctx), "orgs")[id] = org;
    // A studio makes its creator a developer of the platform.
    nlohmann::json& roles = arrayAt(*user, "roles");
    // A creator who already has the role must not get it twice, for instance with a second studio.
    if (std::find(roles.begin(), roles.end(), "developer") == roles.end()) roles.push_back("developer");
    recordAudit(ctx, *who, "org.create", "org", id, {{"slug", slug}, {"name", org["name"]}});
    // Saving comes last so that the studio and the creator's new role reach the file together.
    ctx.store.save();
    return HttpResponse::json(201, orgRecord(org, who->userId));
}

HttpResponse changeStudio(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return notAnObject();
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireDeveloper(ctx, req);
    if (!who) return who.error();
    // org holds a pointer to the stored studio, so **org below is the record itself and
    // assignments to it change the document.
    auto org = studioFor(ctx, *who, req.param(0), StudioRole::Owner, "Only owners can change studio settings.");
    if (!org) return org.error();
    // All fields are checked before the first is written, so a refused request leaves the studio
    // as it was.
    if (auto refused = checkStudioFields(body)) return *refused;
    nlohmann::json changed = nlohmann::json::object();
    for (const char* key : {"name", "website", "contact_email"}) {
        if (!body.contains(key)) continue;
        // Values are compared after trimming, so sending the same name with extra spaces is no
        // change. Only real differences enter changed, which is also what the audit entry records.
        std::string value = trimmed(textOf(body, key));
        if ((**org).value(key, "") != value) changed[key] = value;
        (**org)[key] = value;
    }
    // Sending the current values again succeeds without an audit entry or a write.
    if (!changed.empty()) {
        recordAudit(ctx, *who, "org.update", "org", req.param(0), changed);
        ctx.store.save();
    }
    return HttpResponse::json(200, orgRecord(**org, who->userId));
}

HttpResponse listMembers(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireDeveloper(ctx, req);
    if (!who) return who.error();
    // Viewer is enough here: reading the list needs membership, while changing it needs an owner.
    auto org = studioFor(ctx, *who, req.param(0), StudioRole::Viewer, "");
    if (!org) return org.error();
    nlohmann::json items = nlohmann::json::array();
    for (const auto& [userId, m] : field(**org, "members").items()) {
        nlohmann::json player = playerById(ctx, userId);
        items.push_back({{"user",
                          {{"id", userId},
                           {"handle", player.value("handle", "")},
                           {"display_name", player.value("display_name", "")},
                           {"avatar_url", player.value("avatar_url", "")}}},
                         {"role", m.value("role", "")},
                         {"created_at", m.value("created_at", "")}});
    }
    // Owners first, then by handle, so the list reads the same every time.
    std::stable_sort(items.begin(), items.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
        // Relies on the numeric order of StudioRole, in which a higher rank has a higher number;
        // reordering that enum would reorder this list. An owner with handle "z" comes before a
        // viewer with handle "a".
        int ra = static_cast<int>(studioRoleFromWord(a.value("role", "")));
        int rb = static_cast<int>(studioRoleFromWord(b.value("role", "")));
        if (ra != rb) return ra > rb;
        return a["user"].value("handle", "") < b["user"].value("handle", "");
    });
    return HttpResponse::json(200, {{"items", items}});
}

HttpResponse setMember(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return notAnObject();
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireDeveloper(ctx, req);
    if (!who) return who.error();
    auto org = studioFor(ctx, *who, req.param(0), StudioRole::Owner, "Only owners can invite members.");
    if (!org) return org.error();
    std::string handle = trimmed(textOf(body, "handle"));
    // Removes one leading @, so "@name" and "name" mean the same. With "@@name" one remains and
    // the lookup below is skipped.
    if (handle.starts_with("@")) handle.erase(0, 1);
    std::string role = textOf(body, "role");
    if (studioRoleFromWord(role) == StudioRole::None) return fieldError("role", "Choose owner, developer or viewer.");
    // By handle only: an e-mail address typed here must not reveal whether it has an account.
    nlohmann::json* user = handle.empty() || handle.find('@') != std::string::npos ? nullptr : findUserByLogin(ctx, handle);
    // Unknown, deleted and suspended accounts all end in the same 404, so the answer does not tell
    // them apart.
    bool active = user && !user->contains("deleted_at") && !user->value("suspended", false);
    if (!active) return HttpResponse::error(404, "not_found", "No active account uses the handle @" + handle + ".");
    std::string userId = user->value("id", "");
    nlohmann::json& members = objectAt(**org, "members");
    bool existing = members.contains(userId);
    // For a new member this stays empty. It therefore differs from any accepted role, and an
    // addition is always recorded and saved below.
    std::string before = existing ? members[userId].value("role", "") : "";
    // Applies only when an owner would lose the role. With one owner, a change to "developer" is
    // refused; with two it passes, and setting an owner to "owner" again is always fine.
    if (before == "owner" && role != "owner" && ownersOf(**org) <= 1)
        return HttpResponse::error(409, "last_owner", "A studio needs at least one owner.");
    // An existing member gets only the new role, so the date of joining is kept.
    if (existing) members[userId]["role"] = role;
    else members[userId] = {{"role", role}, {"created_at", isoNow()}};
    if (before != role) {
        recordAudit(ctx, *who, existing ? "org.member.role" : "org.member.add", "user", userId,
                    {{"org_id", req.param(0)}, {"role", role}, {"previous_role", before}});
        ctx.store.save();
    }
    return HttpResponse::ok();
}

HttpResponse removeMember(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireDeveloper(ctx, req);
    if (!who) return who.error();
    const std::string& userId = req.param(1);
    // Leaving needs no more than Viewer, so members can go by themselves; removing someone else
    // takes an owner.
    bool leaving = userId == who->userId;
    auto org = studioFor(ctx, *who, req.param(0), leaving ? StudioRole::Viewer : StudioRole::Owner,
                         "Only owners can remove members.");
    if (!org) return org.error();
    nlohmann::json& members = objectAt(**org, "members");
    // Asked only after studioFor has accepted the caller, so an outsider gets that error and
    // learns nothing about who is a member.
    if (!members.contains(userId)) return HttpResponse::error(404, "not_found", "This account is no member of the studio.");
    // Holds for leaving as well as for removal: a sole owner must first promote somebody through
    // setMember.
    if (members[userId].value("role", "") == "owner" && ownersOf(**org) <= 1)
        return HttpResponse::error(409, "last_owner",
                                   leaving ? "You are the only owner. Make another member an owner before you leave."
                                           : "A studio needs at least one owner.");
    members.erase(userId);
    recordAudit(ctx, *who, leaving ? "org.member.leave" : "org.member.remove", "user", userId, {{"org_id", req.param(0)}});
    ctx.store.save();
    return HttpResponse::ok();
}

} // namespace

// The handlers keep a reference to ctx, so it must outlive the router. Each locks the store's
// mutex itself, and since std::mutex is not recursive, the router must not call them with it held.
// The {} parts become param(0) and param(1) from left to right.
void addStudioRoutes(Router& router, Context& ctx) {
    router.add("GET", "/v1/dev/orgs", [&ctx](const HttpRequest& r) { return listStudios(ctx, r); });
    router.add("POST", "/v1/dev/orgs", [&ctx](const HttpRequest& r) { return createStudio(ctx, r); });
    router.add("GET", "/v1/dev/orgs/slug-available", [&ctx](const HttpRequest& r) { return slugAvailable(ctx, r); });
    router.add("PATCH", "/v1/dev/orgs/{}", [&ctx](const HttpRequest& r) { return changeStudio(ctx, r); });
    router.add("GET", "/v1/dev/orgs/{}/members", [&ctx](const HttpRequest& r) { return listMembers(ctx, r); });
    router.add("POST", "/v1/dev/orgs/{}/members", [&ctx](const HttpRequest& r) { return setMember(ctx, r); });
    router.add("DELETE", "/v1/dev/orgs/{}/members/{}", [&ctx](const HttpRequest& r) { return removeMember(ctx, r); });
}

} // namespace zg::tools

/*
 * Reads orgs, their members, categories and slug checks from answers. The list readers apply the
 * matching single-record reader to each element through readList. parseMember and parseCategory do
 * more than copy: they look in a second place for some values and fill an empty name from another
 * field, so those steps must follow the reads they test.
 */
#include "features/developer/records/studio.h"

#include "features/developer/records/json_fields.h"

namespace zg::features::developer {

using nlohmann::json;

Org parseOrg(const json& value) {
    Org org;
    org.id = jsonString(value, "id");
    org.slug = jsonString(value, "slug");
    org.name = jsonString(value, "name");
    org.role = jsonString(value, "role");
    org.created_at = jsonString(value, "created_at");
    org.website = jsonString(value, "website");
    org.contact_email = jsonString(value, "contact_email");
    org.member_count = lowBits32(jsonInt64(value, "member_count"));
    return org;
}

std::vector<Org> parseOrgs(const json& answer) { return readList<Org>(answer, parseOrg); }

Member parseMember(const json& value) {
    Member member;
    // A nested user, whatever its type, hides the flat keys entirely: the answer said
    // where the identity lives, so half-filling it from elsewhere would mix two people.
    if (const json* user = jsonField(value, "user"); user != nullptr) {
        // A user that is not an object, such as 5, leaves all four fields empty. A null user
        // counts as missing and takes the flat keys.
        member.user_id = jsonString(*user, "id");
        member.handle = jsonString(*user, "handle");
        member.display_name = jsonString(*user, "display_name");
        member.avatar_url = jsonString(*user, "avatar_url");
    } else {
        member.user_id = jsonString(value, "user_id");
        member.handle = jsonString(value, "handle");
        member.display_name = jsonString(value, "display_name");
        member.avatar_url = jsonString(value, "avatar_url");
    }
    // Runs after both branches, so {"user":{"handle":"kit"}} shows "kit"; with no handle either,
    // the name stays empty.
    if (member.display_name.empty()) member.display_name = member.handle;
    // Role and creation time are read from the outer value even when the identity is nested.
    member.role = jsonString(value, "role");
    member.created_at = jsonString(value, "created_at");
    return member;
}

std::vector<Member> parseMembers(const json& answer) { return readList<Member>(answer, parseMember); }

Category parseCategory(const json& value) {
    Category category;
    category.slug = jsonString(value, "slug");
    category.name = jsonString(value, "name");
    category.group = jsonString(value, "group");
    category.icon = jsonString(value, "icon");
    // An empty or mistyped group also falls back, so {"group":"","kind":"genre"} gives "genre".
    if (category.group.empty()) category.group = jsonString(value, "kind");
    if (category.name.empty()) category.name = category.slug;
    return category;
}

std::vector<Category> parseCategories(const json& answer) { return readList<Category>(answer, parseCategory); }

SlugCheck parseSlugCheck(const json& answer) {
    SlugCheck check;
    check.slug = jsonString(answer, "slug");
    // Without a clear true the slug counts as taken.
    check.available = jsonBool(answer, "available", false);
    check.reason = jsonString(answer, "reason");
    return check;
}

} // namespace zg::features::developer

#pragma once
// Studios, their members, catalogue categories and the Studio URL availability answer.
// Each field is named after the JSON key it is read from; the readers never fail.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zg::features::developer {

struct Org {
    std::string id;
    std::string slug;
    std::string name;
    // The signed-in developer's own role here: "owner", "developer" or "viewer".
    std::string role;
    std::string created_at;
    std::string website;
    std::string contact_email;
    std::int32_t member_count = 0;

    friend bool operator==(const Org&, const Org&) = default;
};

struct Member {
    std::string user_id;
    std::string handle;
    // Falls back to the handle when the answer has none.
    std::string display_name;
    std::string avatar_url;
    std::string role;
    std::string created_at;

    friend bool operator==(const Member&, const Member&) = default;
};

struct Category {
    std::string slug;
    std::string name;   // the slug when the answer has no name
    std::string group;  // "kind" when the answer has no group
    std::string icon;

    friend bool operator==(const Category&, const Category&) = default;
};

struct SlugCheck {
    std::string slug;
    bool available = false;  // only the JSON boolean true counts
    // "taken" or "invalid" when the slug cannot be used.
    std::string reason;

    friend bool operator==(const SlugCheck&, const SlugCheck&) = default;
};

Org parseOrg(const nlohmann::json& value);
std::vector<Org> parseOrgs(const nlohmann::json& answer);
// Reads the nested "user" object when the item has one, else the item's flat keys.
Member parseMember(const nlohmann::json& value);
std::vector<Member> parseMembers(const nlohmann::json& answer);
Category parseCategory(const nlohmann::json& value);
std::vector<Category> parseCategories(const nlohmann::json& answer);
SlugCheck parseSlugCheck(const nlohmann::json& answer);

} // namespace zg::features::developer

/*
 * Keeps the option lists as parallel arrays and translates between a stored string and its row. A
 * screen turns a value into an index with tableIndex, lets the user pick another row, and reads
 * the value back with tableValueAt; the role functions are the same two steps bound to
 * kRoleValues. Both directions accept bad input and fall back to an existing row.
 */
#include "features/developer/portal/studios/studio_tables.h"

#include <algorithm>

namespace zg::features::developer {

namespace {

// Built once at start-up and never changed.
std::vector<std::string> const kRoleValues = {"developer", "owner", "viewer"};
std::vector<std::string> const kRoleLabels = {"Developer", "Owner", "Viewer"};
std::vector<std::string> const kRoleDescriptions = {
    "Developers edit games, store pages, achievements, builds and releases.",
    "Owners manage members and studio settings, and can do everything developers can.",
    "Viewers can look at the studio's games and numbers but can't change anything.",
};
// Row order ties this list to kListingStatusLabels, so a status added, moved or removed here needs
// the same change there.
std::vector<std::string> const kListingStatuses = {"draft", "published", "unlisted", "hidden"};
std::vector<std::string> const kListingStatusLabels = {
    "Draft \u2014 only your studio",
    "Published \u2014 in the store",
    "Unlisted \u2014 only via direct link",
    "Hidden \u2014 removed from the store",
};
std::vector<std::string> const kUpdatePolicies = {"optional", "required"};

} // namespace

std::vector<std::string> const& roleValues() { return kRoleValues; }
std::vector<std::string> const& roleLabels() { return kRoleLabels; }

int roleIndex(std::string_view role) { return tableIndex(kRoleValues, role); }

std::string const& roleValueAt(int index) { return tableValueAt(kRoleValues, index); }

// An index other than 1 or 2 gets the developer text, matching the row 0 that roleIndex returns
// for an unknown role.
std::string const& roleDescription(int index) {
    if (index == 1) return kRoleDescriptions[1];
    if (index == 2) return kRoleDescriptions[2];
    return kRoleDescriptions[0];
}

std::string roleArticle(std::string_view role) { return role == "owner" ? "an " : "a "; }

std::vector<std::string> const& listingStatuses() { return kListingStatuses; }
std::vector<std::string> const& listingStatusLabels() { return kListingStatusLabels; }
std::vector<std::string> const& updatePolicies() { return kUpdatePolicies; }

int tableIndex(std::vector<std::string> const& table, std::string_view value) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] == value) return static_cast<int>(i);
    return 0;
}

std::string const& tableValueAt(std::vector<std::string> const& table, int index) {
    // For the three roles last is 2, so index 7 reads "viewer" and -1 reads "developer".
    int const last = static_cast<int>(table.size()) - 1;
    return table[static_cast<std::size_t>(std::clamp(index, 0, last))];
}

} // namespace zg::features::developer

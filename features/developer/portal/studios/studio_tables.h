#pragma once
// The fixed option lists of the studio and store-listing screens: studio roles with
// their labels, listing statuses with their labels, update policies. A dropdown holds
// a row index; the value sent is the row of the value list with the same index.
#include <string>
#include <string_view>
#include <vector>

namespace zg::features::developer {

// "developer", "owner", "viewer" and their labels, index-aligned.
std::vector<std::string> const& roleValues();
std::vector<std::string> const& roleLabels();
// The row of `role`; 0 (developer) for a value not in the table, the empty one included.
int roleIndex(std::string_view role);
// The value at `index`, clamped into the table.
std::string const& roleValueAt(int index);
// What a member of that role may do, for the invite dialog.
std::string const& roleDescription(int index);
// "an " before "owner", "a " before every other role.
std::string roleArticle(std::string_view role);

std::vector<std::string> const& listingStatuses();
std::vector<std::string> const& listingStatusLabels();
std::vector<std::string> const& updatePolicies();
// The row of `value` in `table`, 0 when absent.
int tableIndex(std::vector<std::string> const& table, std::string_view value);
// The value at `index`, clamped into the (non-empty) table.
std::string const& tableValueAt(std::vector<std::string> const& table, int index);

} // namespace zg::features::developer

/*
 * Finds icons by binary search in a constant table included from ui/icon_table.inc, whose rows
 * must stay sorted by name in byte order for lookups to work.
 */
#include "ui/icons.h"

#include <algorithm>
#include <iterator>

namespace zui {
namespace {

constexpr IconName kIcons[] = {
#include "ui/icon_table.inc"
};

} // namespace

int iconByName(std::string_view name) {
    const auto* end = std::end(kIcons);
    const auto* it = std::lower_bound(std::begin(kIcons), end, name,
                                      [](const IconName& row, std::string_view n) { return row.name < n; });
    return it != end && it->name == name ? it->codePoint : 0;
}

std::span<const IconName> iconTable() { return kIcons; }

} // namespace zui

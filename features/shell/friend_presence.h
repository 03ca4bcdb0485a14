#pragma once
// How the friends list reads a friend's presence: its order, its words and its dot.
#include "model/social.h"
#include "ui/color.h"

#include <string>
#include <string_view>
#include <vector>

namespace zg::features {

// 0 in a game, 1 in a lobby, 2 online, 3 away, 4 do not disturb, 5 anything else.
int presenceRank(std::string_view state);
// "In a lobby", "Online", "Away", "Do not disturb" or "Offline"; a game's row text is
// "Playing " and the game's title, which the caller knows.
std::string presenceWords(std::string_view state);
zui::Color presenceColor(std::string_view state);
// The header's rule: everything but exactly "offline" and exactly "invisible".
bool countsAsOnline(std::string_view state);

// Best presence first, then by lower-cased display name (bytes), else the list's order.
std::vector<const model::Friend*> friendsInPresenceOrder(const std::vector<model::Friend>& friends);

} // namespace zg::features

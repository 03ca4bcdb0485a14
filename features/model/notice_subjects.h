#pragma once
// What a notice tells of. A newer notice about the same subject takes the place of an older
// one still up or waiting for room, so what shows is what is true now: "Starter Sprint
// installed" ends "Download queued", "Starting Starter Sprint" ends "Starter Sprint installed /
// Ready to play.", "Account restored" ends "Account suspended".
#include <string>
#include <string_view>

namespace zg::features {

// A game on this machine, one story from its download to its runs: queued, installed, failed,
// uninstalled; starting, not started, ended unexpectedly.
inline std::string gameSubject(std::string_view gameId) { return "game:" + std::string(gameId); }
// A checkout: of a product until the platform gives it an order, then of that order.
inline std::string checkoutSubject(std::string_view productId) { return "checkout:" + std::string(productId); }
// A friend request between the player and another player (by the other's user id, or,
// where no id is known, handle).
inline std::string friendRequestSubject(std::string_view user) { return "friend-request:" + std::string(user); }
// An account an administrator acts on, by its handle.
inline std::string accountSubject(std::string_view handle) { return "account:" + std::string(handle); }
// The interface size, which each zoom step tells anew.
inline std::string zoomSubject() { return "zoom"; }

} // namespace zg::features

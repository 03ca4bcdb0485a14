/*
 * Maps screens to their routes, labels and icons, and parses route text back into a screen with an
 * optional id. The table is the one source for both directions: screenInfo indexes it by enum
 * value, while parseScreenRoute searches it by text. The group tests compare raw enum values, so
 * the enum, the table and those ranges must change together.
 */
#include "features/developer/portal/screens.h"

namespace zg::features::developer {

// Row order matters, because screenInfo uses the enum value as the index and does not check the
// row's own `screen`.
const ScreenInfo screenTable[kScreenCount] = {
    {Screen::Games, "games", "Games", 0xE1C1},                     // layout-dashboard
    {Screen::Studios, "studios", "Studios", 0xE290},               // building-2
    {Screen::Listing, "listing", "Store listing", 0xE0D0},         // file-text
    {Screen::Achievements, "achievements", "Achievements", 0xE377},  // trophy
    {Screen::Leaderboards, "leaderboards", "Leaderboards", 0xE373},  // medal
    {Screen::Modes, "modes", "Modes", 0xE0E2},                     // gamepad-2
    {Screen::Products, "products", "Products & pricing", 0xE183},  // tag
    {Screen::Builds, "builds", "Builds & releases", 0xE286},       // rocket
    {Screen::Credentials, "credentials", "Server credentials", 0xE4A8},  // key-round
    {Screen::Metrics, "metrics", "Metrics", 0xE2A3},               // chart-column
    {Screen::Reviews, "reviews", "Score reviews", 0xE1FF},         // shield-check
    {Screen::Announcements, "announcements", "Announcements", 0xE235},  // megaphone
    {Screen::AdminUsers, "admin-users", "Users", 0xE1A4},          // users
    {Screen::AdminReports, "admin-reports", "Reports", 0xE0D6},    // flag
    {Screen::AdminAudit, "admin-audit", "Audit log", 0xE464},      // scroll-text
};

const Screen gameScreens[8] = {Screen::Listing, Screen::Achievements, Screen::Leaderboards, Screen::Modes,
                               Screen::Products, Screen::Builds, Screen::Credentials, Screen::Metrics};

ScreenInfo const& screenInfo(Screen screen) {
    const auto value = static_cast<std::int32_t>(screen);
    // Both bounds are tested before indexing: -1 and 15 give row 0, 14 gives the last row.
    return value >= 0 && value < kScreenCount ? screenTable[value] : screenTable[0];
}

const char* screenRoute(Screen screen) { return screenInfo(screen).route; }

bool parseScreenRoute(std::string_view route, Screen* out) {
    for (ScreenInfo const& row : screenTable) {
        if (route == row.route) {
            *out = row.screen;
            return true;
        }
    }
    return false;
}

bool isGameScreen(Screen screen) {
    const auto value = static_cast<std::int32_t>(screen);
    // Listing (2) to Reviews (10). Reviews counts here although gameScreens leaves it out.
    return value >= 2 && value <= 10;
}

bool isAdminScreen(Screen screen) {
    const auto value = static_cast<std::int32_t>(screen);
    // Starts at AdminUsers (12), so Announcements (11) is neither a game screen nor an admin one.
    return value >= 12 && value <= 14;
}

std::optional<PortalRoute> parsePortalRoute(std::string_view route) {
    PortalRoute parsed;
    if (route == "create-studio") {
        parsed.createStudio = true;
        return parsed;
    }
    const std::size_t colon = route.find(':');
    // Without a colon, `colon` is npos and substr yields the whole route. "achievements:my-game"
    // splits at 12 into "achievements" and "my-game".
    const std::string_view name = route.substr(0, colon);
    if (!parseScreenRoute(name, &parsed.screen)) return std::nullopt;
    // "studios:" gives an id that is present but empty, unlike "studios", which gives none;
    // callers can tell the two apart.
    if (colon != std::string_view::npos) parsed.id = std::string(route.substr(colon + 1));
    return parsed;
}

} // namespace zg::features::developer

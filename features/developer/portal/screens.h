#pragma once
// The portal's fifteen screens: their routes, sub-navigation labels and icons, and the
// parser of the routes that open them ("achievements:my-game", "create-studio").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zg::features::developer {

enum class Screen : std::int32_t {
    Games = 0,
    Studios = 1,
    Listing = 2,
    Achievements = 3,
    Leaderboards = 4,
    Modes = 5,
    Products = 6,
    Builds = 7,
    Credentials = 8,
    Metrics = 9,
    Reviews = 10,
    Announcements = 11,
    AdminUsers = 12,
    AdminReports = 13,
    AdminAudit = 14,
};

struct ScreenInfo {
    Screen screen;
    const char* route;
    const char* label;
    std::int32_t icon;  // icon-font code point
};

inline constexpr int kScreenCount = 15;
// One row per Screen value, in value order.
extern const ScreenInfo screenTable[kScreenCount];
// The GAME group of the sub-navigation before its last entry, Score reviews.
extern const Screen gameScreens[8];

// The row of `screen`; the Games row for a value outside the table.
ScreenInfo const& screenInfo(Screen screen);
// "games" for a value outside the table.
const char* screenRoute(Screen screen);
// Compares the whole route with the fifteen, case-sensitively; on a match writes `*out`.
bool parseScreenRoute(std::string_view route, Screen* out);
// Screens that show the selected game (Store listing to Score reviews).
bool isGameScreen(Screen screen);
// Screens only platform administrators see.
bool isAdminScreen(Screen screen);

// What a portal route names.
struct PortalRoute {
    bool createStudio = false;
    Screen screen = Screen::Games;
    // Everything after the first ':' (may be empty, may hold more colons); absent when
    // the route has no ':'.
    std::optional<std::string> id;

    friend bool operator==(PortalRoute const&, PortalRoute const&) = default;
};

// "create-studio" exactly, a screen route, or a screen route, ':' and an id. Nothing for
// any other text (the empty text and "create-studio:x" included); names are compared
// exactly, without trimming.
std::optional<PortalRoute> parsePortalRoute(std::string_view route);

} // namespace zg::features::developer

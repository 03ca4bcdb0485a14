#pragma once
// Route texts ("store", "game:<id>", "series:<id>", ...) as the page they open.
#include <string>
#include <string_view>

namespace zg::app {

// Page numbers as the Shell numbers its pages.
enum class RoutePage : int {
    Home = 0,
    Library = 1,
    Store = 2,
    Game = 3,
    SeriesList = 4,
    Series = 5,
    Friends = 6,
    Profile = 7,
    Downloads = 8,
    Settings = 9,
    Developer = 10,
};

struct Route {
    RoutePage page = RoutePage::Home;
    std::string parameter;
};

// A page name, optionally a colon and an argument; a name that is no page opens Home.
Route parseRoute(std::string_view text);

} // namespace zg::app

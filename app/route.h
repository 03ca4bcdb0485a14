#pragma once
// Route texts ("store", "game:<id>", "series:<id>", ...) as the page they open.
#include "features/shell/shell.h"

#include <string>
#include <string_view>

namespace zg::app {

// The pages a route can open are the Shell's own.
using RoutePage = features::Shell::Page;

struct Route {
    RoutePage page = RoutePage::Home;
    std::string parameter;
};

// A page name, optionally a colon and an argument; a name that is no page opens Home.
Route parseRoute(std::string_view text);

} // namespace zg::app

/*
 * Splits a route text at its first colon and matches the name, case-sensitively, against the known
 * pages.
 */
#include "app/route.h"

namespace zg::app {

Route parseRoute(std::string_view text) {
    const std::size_t colon = text.find(':');
    // Without a colon, npos makes this the whole text. "game:a:b" gives the name "game" and the
    // argument "a:b".
    const std::string_view name = text.substr(0, colon);
    const std::string_view argument = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    const std::string arg(argument);
    if (name == "game") return {RoutePage::Game, arg};
    if (name == "developer") return {RoutePage::Developer, arg};
    // Both "series" and "series:" open the list.
    if (name == "series") return argument.empty() ? Route{RoutePage::SeriesList, ""} : Route{RoutePage::Series, arg};
    if (name == "profile") return {RoutePage::Profile, arg};
    // From here on an argument is dropped.
    if (name == "library") return {RoutePage::Library, ""};
    if (name == "store") return {RoutePage::Store, ""};
    if (name == "friends") return {RoutePage::Friends, ""};
    if (name == "downloads") return {RoutePage::Downloads, ""};
    if (name == "settings") return {RoutePage::Settings, ""};
    return {RoutePage::Home, ""};
}

} // namespace zg::app

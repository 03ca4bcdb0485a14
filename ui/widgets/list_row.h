#pragma once
#include <string>
#include <string_view>

#include "ui/ui.h"

namespace zui {

struct ListRowOptions {
    std::string image;
    int icon = 0;  // wins over image
    std::string title;
    std::string subtitle;
    std::string trailing;
    Color presence{};
    bool chevron = false;
    bool squareArt = false;
};

// A row with a leading picture ("iconbox", "art" or "avatar"), a "text" column with
// "title" and "sub", "trail" and "chev". Without onClick it is inert.
Node* listRow(Ui& ui, std::string_view id, ListRowOptions const& options, Callback onClick = {});

} // namespace zui

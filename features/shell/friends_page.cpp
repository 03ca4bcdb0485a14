// The friends page: friends, requests, search, notifications, blocked players.
#include "features/shell/shell.h"

#include "ui/ui.h"

namespace zg::features {

void Shell::buildFriends(zui::Ui& ui) {
    buildHeader(ui, "Friends", {});
}

} // namespace zg::features

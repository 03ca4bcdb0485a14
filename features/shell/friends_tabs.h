#pragma once
// The tab bodies of the Friends page besides the friends list (friends_page.cpp). Each
// builds into the Ui's current container, reads the model and the Shell's page state,
// and hands the player's actions to the platform API.
#include "ui/ui.h"

namespace zg::features {

class Shell;

// A list row that takes the width the buttons beside it leave.
inline zui::Node* growing(zui::Node* row) {
    row->style.widthKind = zui::SizeKind::Grow;
    row->style.width = 1;
    return row;
}

void buildFriendRequestsTab(Shell& shell, zui::Ui& ui);  // tab 1
void buildAddFriendTab(Shell& shell, zui::Ui& ui);       // tab 2
void buildDeviceApprovalCard(Shell& shell, zui::Ui& ui); // top of tab 3
void buildNotificationsFeed(Shell& shell, zui::Ui& ui);  // tab 3, below the device card
void buildBlockedTab(Shell& shell, zui::Ui& ui);         // tab 4

} // namespace zg::features

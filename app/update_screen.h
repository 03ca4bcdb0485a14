#pragma once
// The full-window update screen, shown instead of everything else while an update runs in
// the foreground. Node ids: "update" > "mark", "sp", "title", "detail", then "bar" > "p"
// (progress 0 or more) or "spin" (indeterminate).
#include "services/selfupdate/update_overlay.h"

namespace zui {
class Ui;
}

namespace zg::app {

void buildUpdateScreen(zui::Ui& ui, const services::selfupdate::UpdateOverlay& overlay);

} // namespace zg::app

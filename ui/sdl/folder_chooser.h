#pragma once
// The desktop's folder chooser: its file-chooser portal, or else a chooser program run
// as a child without a shell.
#include <string>

#include "ui/window.h"

namespace zui::sdl {

// Blocks until the user answers. Asks the portal first, then zenity, then kdialog; the
// answer is unavailable when none of them answers.
FolderChoice runFolderChooser(const std::string& startFolder, const std::string& title);

} // namespace zui::sdl

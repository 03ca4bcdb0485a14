#pragma once
// The desktop's folder chooser, run as a child program without a shell.
#include <string>

namespace zui::sdl {

// Blocks until the user answers. The chosen folder, or "" when the user cancels or no
// chooser program (zenity, kdialog) can be started.
std::string runFolderChooser(const std::string& startFolder, const std::string& title);

} // namespace zui::sdl

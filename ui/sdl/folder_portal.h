#pragma once
// The desktop's file-chooser portal, asked for a folder over the session bus.
#include <string>

namespace zui::sdl {

enum class PortalAnswer { Chosen, Cancelled, Unavailable };

struct PortalResult {
    PortalAnswer answer = PortalAnswer::Unavailable;
    std::string path;  // the chosen folder, when chosen
};

// Blocks until the portal answers. Unavailable when there is no session bus, no portal
// on it, or the portal gave up without the user cancelling.
PortalResult askFolderPortal(const std::string& startFolder, const std::string& title);

} // namespace zui::sdl

#pragma once
// The SDL 2 implementation of zui::Window.
#include "core/error.h"
#include "ui/window.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zui::sdl {

struct WindowConfig {
    std::string title;
    std::int32_t width = 1280;  // window units
    std::int32_t height = 800;
    std::int32_t fullscreen = 0; // a zui::FullscreenMode
    std::string iconPath;        // PNG; empty for none
    // Screenshots and benchmarks may draw on an off-screen driver the user asked for.
    bool allowOffscreen = false;
};

// Starts SDL and creates the program's one window, hidden. SDL shuts down with it.
zg::Result<std::unique_ptr<Window>> createWindow(const WindowConfig& config);

} // namespace zui::sdl

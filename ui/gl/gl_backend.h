#pragma once
// The OpenGL 3.3 core back-end, drawing into the GL context the window makes.
#include "ui/render_backend.h"

#include <memory>

namespace zui::gl {

std::unique_ptr<RenderBackend> createGlBackend();

} // namespace zui::gl

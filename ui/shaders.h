#pragma once
// The UI program's shader sources, compiled into the binary.
#include <cstddef>

namespace zui {

struct ShaderBlob {
    const char* name;    // "vs_ui" or "fs_ui"
    const char* profile; // shading language profile, "glsl" (GLSL 330 core)
    const unsigned char* bytes;
    std::size_t size;
};

// The entry whose name and profile both match exactly, or null.
const ShaderBlob* findShader(const char* name, const char* profile);

} // namespace zui

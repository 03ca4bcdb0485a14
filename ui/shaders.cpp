/*
 * Keeps the vertex and fragment shader of the UI as strings in the binary and finds them by name
 * and profile. One fragment shader draws everything, choosing by the mode number in each vertex:
 * below 0.5 a filled rounded rectangle, below 1.5 its border, up to 2.5 a textured one, and above
 * that a glyph whose opacity is the texture's red channel. With a border of 2, a point 1 pixel
 * inside the edge (d = -1) is fully covered and one 3 pixels inside gets nothing.
 */
#include "ui/shaders.h"

#include <cstring>

namespace zui {
namespace {

// The attribute locations match the vertex layout set up by the GL back-end:
// 0 position, 1 texcoord0, 2 colour (normalised bytes), 3 local/half, 4 radius/border/mode.
const char kVsUi[] = R"(#version 330 core
uniform mat4 u_viewProj;
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_texcoord0;
layout(location = 2) in vec4 a_color0;
layout(location = 3) in vec4 a_texcoord1;
layout(location = 4) in vec4 a_texcoord2;
out vec2 v_texcoord0;
out vec4 v_color0;
out vec4 v_texcoord1;
out vec4 v_texcoord2;
void main() {
    gl_Position = u_viewProj * vec4(a_position, 0.0, 1.0);
    v_texcoord0 = a_texcoord0;
    v_color0 = a_color0;
    v_texcoord1 = a_texcoord1;
    v_texcoord2 = a_texcoord2;
}
)";

// Coverage of a rounded rectangle from its signed distance, with a one-pixel ramp.
const char kFsUi[] = R"(#version 330 core
uniform sampler2D s_tex;
in vec2 v_texcoord0;
in vec4 v_color0;
in vec4 v_texcoord1;
in vec4 v_texcoord2;
out vec4 fragColor;
void main() {
    vec4 color = v_color0;
    float mode = v_texcoord2.z;
    if (mode > 2.5) {
        fragColor = vec4(color.rgb, color.a * texture(s_tex, v_texcoord0).r);
        return;
    }
    vec2 local = v_texcoord1.xy;
    vec2 halfSize = v_texcoord1.zw;
    float r = v_texcoord2.x;
    float border = v_texcoord2.y;
    vec2 q = abs(local) - halfSize + vec2(r, r);
    float d = min(max(q.x, q.y), 0.0) + length(max(q, vec2(0.0))) - r;
    float coverage = clamp(0.5 - d, 0.0, 1.0);
    if (mode < 0.5) {
        fragColor = vec4(color.rgb, color.a * coverage);
    } else if (mode < 1.5) {
        fragColor = vec4(color.rgb, color.a * coverage * clamp(0.5 + d + border, 0.0, 1.0));
    } else {
        vec4 s = texture(s_tex, v_texcoord0) * color;
        fragColor = vec4(s.rgb, s.a * coverage);
    }
}
)";

// The sizes leave out the terminating zero, so a reader must pass size along with bytes. The
// pointers refer to static arrays and stay valid for the whole run.
const ShaderBlob kShaders[] = {
    {"vs_ui", "glsl", reinterpret_cast<const unsigned char*>(kVsUi), sizeof(kVsUi) - 1},
    {"fs_ui", "glsl", reinterpret_cast<const unsigned char*>(kFsUi), sizeof(kFsUi) - 1},
};

} // namespace

// A null argument finds nothing instead of reaching strcmp. The result points into the static
// table, so the caller must not free it.
const ShaderBlob* findShader(const char* name, const char* profile) {
    if (!name || !profile) return nullptr;
    for (const ShaderBlob& blob : kShaders) {
        if (std::strcmp(blob.name, name) == 0 && std::strcmp(blob.profile, profile) == 0) return &blob;
    }
    return nullptr;
}

} // namespace zui

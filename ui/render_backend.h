#pragma once
// The GPU side of the renderer. zui::Renderer owns the draw list, the texture table and
// the statistics; a back-end only turns them into GPU work. One back-end per folder.
#include "core/error.h"
#include "ui/color.h"
#include "ui/ui_vertex.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zui {

class GlSurface;

// What a back-end gets from the window when it starts.
struct BackendInit {
    void* osWindow = nullptr;
    void* osDisplay = nullptr;
    std::uint8_t osHandleType = 0;
    GlSurface* glSurface = nullptr; // null when the window offers no GL context
    int width = 0;
    int height = 0;
    bool vsync = true;
    bool lowPowerGpu = true;
};

// One draw of a frame, resolved to the back-end's own texture handle and a scissor box
// in top-left pixel coordinates.
struct BackendDraw {
    std::uint32_t texture = 0;
    bool linear = false;
    int scissorX = 0, scissorY = 0, scissorW = 0, scissorH = 0;
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
};

class RenderBackend {
public:
    virtual ~RenderBackend() = default;

    virtual zg::Result<void> init(const BackendInit& init) = 0;
    virtual void shutdown() = 0;
    // Human-readable name of the active back-end, for example "OpenGL".
    virtual std::string name() const = 0;
    // PCI vendor id of the adapter, 0 when unknown.
    virtual std::uint32_t vendorId() const = 0;
    virtual void resize(int width, int height, bool vsync) = 0;

    // Returns the back-end's handle (never 0) or 0 on failure. `initial` is empty or
    // holds width x height x bytes-per-pixel bytes.
    virtual std::uint32_t createTexture(int width, int height, bool oneChannel, bool linear,
                                        std::span<const std::uint8_t> initial) = 0;
    virtual void updateTexture(std::uint32_t handle, bool oneChannel, int x, int y, int width, int height,
                               std::span<const std::uint8_t> bytes) = 0;
    virtual void destroyTexture(std::uint32_t handle) = 0;

    // Starts drawing a frame into the back buffer: clear and projection.
    virtual void beginFrame(Color clear, int width, int height) = 0;
    // The vertices of the frame (four per quad); indices follow from the quad count.
    virtual void draw(std::span<const UiVertex> vertices, std::span<const BackendDraw> draws) = 0;
    // Shows the frame. Returns the GPU time of some earlier frame in ms, or a negative
    // value when none is available yet.
    virtual double present() = 0;
    // Reads the frame drawn since the last beginFrame (before present): RGBA rows from
    // top to bottom. An empty result means nothing was delivered.
    virtual std::vector<std::uint8_t> readBack(int& width, int& height) = 0;
};

} // namespace zui

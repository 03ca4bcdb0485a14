#pragma once
// The toolkit's only path to the GPU: textures behind generation-checked ids, the
// per-frame draw list of rounded quads, images and glyphs, clipping and capture.
// Main thread only.
#include "core/error.h"
#include "ui/color.h"
#include "ui/rect.h"
#include "ui/render_backend.h"
#include "ui/texture_id.h"
#include "ui/ui_vertex.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zui {

struct TextureSlot {
    std::uint32_t handle = 0; // back-end handle, 0 when none
    std::uint16_t generation = 0;
    int width = 0;
    int height = 0;
    bool oneChannel = false;
    bool linear = false;
    bool live = false;
};

class Renderer {
public:
    Renderer() = default;
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Chooses the back-end from ZUI_RENDERER ("opengl" by default, "noop").
    zg::Result<void> init(void* osWindow, void* osDisplay, int width, int height, bool vsync, bool lowPowerGpu,
                          std::uint8_t osHandleType, GlSurface* glSurface = nullptr);
    // Starts with the given back-end (tests and benchmarks).
    zg::Result<void> initWithBackend(std::unique_ptr<RenderBackend> backend, const BackendInit& init);
    void shutdown();

    void resize(int width, int height);
    void setVsync(bool on);
    void reset();

    void beginFrame(Color clear);
    void endFrame();

    TextureId createTexture(int width, int height, bool oneChannel, std::span<const std::uint8_t> bytes, bool linear,
                            bool updatable);
    void updateTexture(TextureId id, int x, int y, int width, int height, std::span<const std::uint8_t> bytes);
    void destroyTexture(TextureId id);
    bool textureSize(TextureId id, int& width, int& height) const;
    const TextureSlot* findTexture(TextureId id) const;

    // Pixels of the last drawn frame: RGBA8, rows top to bottom, alpha 255.
    zg::Result<std::vector<std::uint8_t>> capture(int& width, int& height);

    // Drawing, between beginFrame and endFrame.
    void fillRect(const Rect& rect, Color color, float radius);
    void strokeRect(const Rect& rect, Color color, float radius, float width);
    void drawImage(const Rect& rect, TextureId texture, Color tint, float radius, const UvRect& uv);
    void glyph(const Rect& rect, TextureId atlas, const UvRect& uv, Color color);
    void pushClip(const Rect& rect);
    void popClip();
    Rect clipRect() const;
    void pushQuad(const Rect& rect, float margin, const UvRect& uv, Color color, float radius, float border, float mode,
                  TextureId texture);
    void flush();

    // Read-only views of the current frame's lists (diagnostics and tests).
    const std::vector<UiVertex>& vertices() const { return vertices_; }
    const std::vector<DrawBatch>& batches() const { return batches_; }
    RenderBackend* backend() const { return backend_.get(); }

    bool ready = false;
    int width = 0;
    int height = 0;
    bool vsync = true;
    float opacity = 1.0f;

    std::uint32_t drawCalls = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t batchCount = 0;
    std::uint32_t textureCount = 0;
    std::uint64_t textureBytes = 0;
    double submitMs = 0;
    double gpuMs = 0;

    std::string backendName;
    std::string gpuVendor;
    TextureId whiteTexture = 0;

    // A frame holds at most this many bytes of vertices and of 32-bit indices.
    static constexpr std::size_t kVertexBufferBytes = 4u << 20;
    static constexpr std::size_t kIndexBufferBytes = 1u << 20;

private:
    TextureSlot* slotFor(TextureId id);
    void applyReset();

    std::unique_ptr<RenderBackend> backend_;
    std::vector<TextureSlot> slots_;
    std::vector<std::uint16_t> freeSlots_;
    std::vector<UiVertex> vertices_;
    std::vector<DrawBatch> batches_;
    std::vector<Rect> clips_;
    std::vector<BackendDraw> draws_;
    Color clearColor_{};
};

} // namespace zui

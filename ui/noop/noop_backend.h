#pragma once
// A back-end without a GPU: keeps textures as byte arrays, records what each frame
// submits and answers captures with the clear colour. For headless tests and benchmarks.
#include "ui/render_backend.h"

#include <memory>

namespace zui::noop {

struct NoopRecord {
    std::uint64_t frames = 0;            // presents
    std::uint64_t drawSubmits = 0;       // draw() calls
    std::vector<BackendDraw> lastDraws;  // the draws of the latest draw()
    std::size_t lastVertices = 0;
    std::uint32_t textureUploads = 0;    // createTexture with contents plus updateTexture calls
    std::uint64_t uploadedBytes = 0;
    bool deliverCaptures = true;         // false: readBack never delivers
    std::uint32_t readBacks = 0;         // readBack calls
};

class NoopBackend final : public RenderBackend {
public:
    zg::Result<void> init(const BackendInit& init) override;
    void shutdown() override;
    std::string name() const override { return "Noop"; }
    std::uint32_t vendorId() const override { return 0; }
    void resize(int width, int height, bool vsync) override;
    std::uint32_t createTexture(int width, int height, bool oneChannel, bool linear,
                                std::span<const std::uint8_t> initial) override;
    void updateTexture(std::uint32_t handle, bool oneChannel, int x, int y, int width, int height,
                       std::span<const std::uint8_t> bytes) override;
    void destroyTexture(std::uint32_t handle) override;
    void beginFrame(Color clear, int width, int height) override;
    void draw(std::span<const UiVertex> vertices, std::span<const BackendDraw> draws) override;
    double present() override;
    std::vector<std::uint8_t> readBack(int& width, int& height) override;

    NoopRecord record;
    // Pixels of a live texture (for tests), or null.
    const std::vector<std::uint8_t>* texturePixels(std::uint32_t handle) const;

private:
    struct Texture {
        int width = 0, height = 0;
        bool oneChannel = false;
        std::vector<std::uint8_t> pixels;
        bool live = false;
    };
    std::vector<Texture> textures_;
    Color clear_{};
    int width_ = 0, height_ = 0;
};

std::unique_ptr<RenderBackend> createNoopBackend();

} // namespace zui::noop

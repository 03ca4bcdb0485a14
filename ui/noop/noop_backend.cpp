/*
 * Stands in for a renderer: textures live in a vector of slots, and a handle is the slot's index
 * plus one, so 0 names none. Uploads really copy their bytes, which texturePixels then shows,
 * while draws are only noted in the record. The colour and size given to beginFrame are what
 * readBack answers with, so nothing drawn shows up in a capture.
 */
#include "ui/noop/noop_backend.h"

#include <algorithm>
#include <cstring>

namespace zui::noop {

zg::Result<void> NoopBackend::init(const BackendInit& init) {
    width_ = init.width;
    height_ = init.height;
    return {};
}

void NoopBackend::shutdown() { textures_.clear(); }

void NoopBackend::resize(int width, int height, bool) {
    width_ = width;
    height_ = height;
}

std::uint32_t NoopBackend::createTexture(int width, int height, bool oneChannel, bool,
                                         std::span<const std::uint8_t> initial) {
    Texture texture;
    texture.width = width;
    texture.height = height;
    texture.oneChannel = oneChannel;
    texture.live = true;
    texture.pixels.assign(std::size_t(width) * std::size_t(height) * (oneChannel ? 1 : 4), 0);
    if (!initial.empty()) {
        // A shorter input leaves the rest at zero; a longer one is cut to the texture's size.
        std::memcpy(texture.pixels.data(), initial.data(), std::min(initial.size(), texture.pixels.size()));
        ++record.textureUploads;
        record.uploadedBytes += initial.size();
    }
    // The first slot freed by destroyTexture is taken again, so a handle may come to name a new
    // texture once its old one is destroyed.
    for (std::size_t i = 0; i < textures_.size(); ++i) {
        if (!textures_[i].live) {
            textures_[i] = std::move(texture);
            return std::uint32_t(i + 1);
        }
    }
    textures_.push_back(std::move(texture));
    return std::uint32_t(textures_.size());
}

void NoopBackend::updateTexture(std::uint32_t handle, bool oneChannel, int x, int y, int width, int height,
                                std::span<const std::uint8_t> bytes) {
    if (handle == 0 || handle > textures_.size() || !textures_[handle - 1].live) return;
    Texture& t = textures_[handle - 1];
    const std::size_t bpp = oneChannel ? 1 : 4;
    for (int row = 0; row < height; ++row) {
        // Source rows are packed without padding, target rows lie the texture's width apart: at x
        // 2, y 3 in a four-channel texture 10 wide, the first row goes to byte (3 * 10 + 2) * 4 =
        // 128.
        std::memcpy(t.pixels.data() + (std::size_t(y + row) * std::size_t(t.width) + std::size_t(x)) * bpp,
                    bytes.data() + std::size_t(row) * std::size_t(width) * bpp, std::size_t(width) * bpp);
    }
    ++record.textureUploads;
    record.uploadedBytes += std::size_t(width) * std::size_t(height) * bpp;
}

void NoopBackend::destroyTexture(std::uint32_t handle) {
    if (handle == 0 || handle > textures_.size()) return;
    // The slot is emptied, not removed, so the handles of later textures still hold.
    textures_[handle - 1] = Texture{};
}

void NoopBackend::beginFrame(Color clear, int width, int height) {
    clear_ = clear;
    width_ = width;
    height_ = height;
}

void NoopBackend::draw(std::span<const UiVertex> vertices, std::span<const BackendDraw> draws) {
    ++record.drawSubmits;
    record.lastVertices = vertices.size();
    record.lastDraws.assign(draws.begin(), draws.end());
}

double NoopBackend::present() {
    ++record.frames;
    return -1;
}

std::vector<std::uint8_t> NoopBackend::readBack(int& width, int& height) {
    ++record.readBacks;
    // The call is counted even when nothing is delivered; the caller's width and height are then
    // left untouched.
    if (!record.deliverCaptures || width_ <= 0 || height_ <= 0) return {};
    width = width_;
    height = height_;
    std::vector<std::uint8_t> pixels(std::size_t(width_) * std::size_t(height_) * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = clear_.r;
        pixels[i + 1] = clear_.g;
        pixels[i + 2] = clear_.b;
        pixels[i + 3] = 255;
    }
    return pixels;
}

const std::vector<std::uint8_t>* NoopBackend::texturePixels(std::uint32_t handle) const {
    if (handle == 0 || handle > textures_.size() || !textures_[handle - 1].live) return nullptr;
    // Good only until the texture is destroyed or a later createTexture appends a slot, which may
    // move them all.
    return &textures_[handle - 1].pixels;
}

std::unique_ptr<RenderBackend> createNoopBackend() { return std::make_unique<NoopBackend>(); }

} // namespace zui::noop

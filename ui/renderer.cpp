/*
 * Records the shapes of a frame as quads and hands them, batched, to one GPU back-end. init picks
 * the back-end and passes it to initWithBackend, which sets `ready`; until then textures cannot be
 * made and no frame reaches the GPU. Between beginFrame and endFrame the shape calls end in
 * pushQuad, which drops what the top clip hides and joins neighbours of equal texture and clip;
 * flush then turns the batches into scissored draws. Texture ids carry a slot and a generation, so
 * a destroyed texture's id finds nothing. The lists survive endFrame, which lets capture draw the
 * same frame again.
 */
#include "ui/renderer.h"

#include "core/log.h"
#include "ui/gl/gl_backend.h"
#include "ui/noop/noop_backend.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zui {
namespace {

enum class BackendChoice { OpenGl, Noop };

// The names are compared case-sensitively: "OpenGL" logs the warning and still ends in the OpenGL
// back-end, while an unset or empty variable does so silently.
BackendChoice backendFromEnvironment() {
    const char* value = std::getenv("ZUI_RENDERER");
    if (!value || !*value) return BackendChoice::OpenGl;
    if (std::strcmp(value, "opengl") == 0) return BackendChoice::OpenGl;
    if (std::strcmp(value, "noop") == 0) return BackendChoice::Noop;
    // Names of back-ends this platform does not have land here too.
    zg::log(zg::LogLevel::Warn, "render", "unknown ZUI_RENDERER '%s' ignored", value);
    return BackendChoice::OpenGl;
}

const char* vendorName(std::uint32_t id) {
    switch (id) {
    case 0x8086: return "Intel";
    case 0x10DE: return "NVIDIA";
    case 0x1002: return "AMD";
    // Id 0, a back-end's answer for an unknown adapter, ends here too.
    default: return "other";
    }
}

int bytesPerPixel(bool oneChannel) { return oneChannel ? 1 : 4; }

} // namespace

Renderer::~Renderer() { shutdown(); }

zg::Result<void> Renderer::init(void* osWindow, void* osDisplay, int w, int h, bool vsyncOn, bool lowPowerGpu,
                                std::uint8_t osHandleType, GlSurface* glSurface) {
    BackendInit init;
    init.osWindow = osWindow;
    init.osDisplay = osDisplay;
    init.osHandleType = osHandleType;
    init.glSurface = glSurface;
    init.width = w;
    init.height = h;
    init.vsync = vsyncOn;
    init.lowPowerGpu = lowPowerGpu;
    std::unique_ptr<RenderBackend> chosen;
    if (backendFromEnvironment() == BackendChoice::Noop)
        chosen = noop::createNoopBackend();
    else
        chosen = gl::createGlBackend();
    return initWithBackend(std::move(chosen), init);
}

zg::Result<void> Renderer::initWithBackend(std::unique_ptr<RenderBackend> backend, const BackendInit& init) {
    // A running back-end goes first, so a failed start leaves the renderer not ready rather than
    // on the former one; the rejected back-end is destroyed with the parameter.
    shutdown();
    if (!backend) return zg::fail(zg::Error::Kind::Internal, "gpu_init", "Graphics initialization failed");
    auto started = backend->init(init);
    if (!started) {
        zg::log(zg::LogLevel::Error, "render", "%s start failed: %s", backend->name().c_str(),
                started.error().message.c_str());
        // The back-end's own code says what to fix (missing shaders, an unsupported GPU).
        const std::string code = started.error().code.empty() ? "gpu_init" : started.error().code;
        return zg::fail(zg::Error::Kind::Internal, code,
                        "Graphics initialization failed (" + started.error().message + ")");
    }
    backend_ = std::move(backend);
    backendName = backend_->name();
    vsync = init.vsync;
    width = init.width;
    height = init.height;
    // Has to precede createTexture, which returns 0 while the renderer is not ready.
    ready = true;
    const std::uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Fills and outlines have no picture of their own, yet flush skips a batch whose texture it
    // cannot find, so they name this one. Sharing it also lets them join one batch.
    whiteTexture = createTexture(1, 1, false, white, false, false);
    const std::uint32_t vendor = backend_->vendorId();
    gpuVendor = vendorName(vendor);
    zg::log(zg::LogLevel::Info, "render", "renderer ready: %s on %s GPU (0x%04x), %dx%d, vsync %s", backendName.c_str(),
            gpuVendor.c_str(), vendor, width, height, vsync ? "on" : "off");
    return {};
}

void Renderer::shutdown() {
    if (!backend_) return;
    // Handles belong to the back-end and are given back while it still runs. Clearing the slots
    // afterwards restarts their generations, so ids must not be kept across a shutdown.
    for (auto& slot : slots_) {
        if (slot.live) backend_->destroyTexture(slot.handle);
    }
    backend_->shutdown();
    backend_.reset();
    slots_.clear();
    freeSlots_.clear();
    vertices_.clear();
    batches_.clear();
    clips_.clear();
    textureBytes = 0;
    textureCount = 0;
    whiteTexture = 0;
    ready = false;
}

void Renderer::applyReset() {
    if (ready) backend_->resize(width, height, vsync);
}

void Renderer::resize(int w, int h) {
    // A zero or negative size keeps the last usable one, and an unchanged size spares the back-end
    // a reset.
    if (!ready || w <= 0 || h <= 0 || (w == width && h == height)) return;
    width = w;
    height = h;
    applyReset();
}

// Before init this stores just the flag, which init then overwrites with its own setting.
void Renderer::setVsync(bool on) {
    if (on == vsync) return;
    vsync = on;
    applyReset();
}

void Renderer::reset() { applyReset(); }

void Renderer::beginFrame(Color clear) {
    vertices_.clear();
    batches_.clear();
    clips_.clear();
    // The bottom of the clip stack is the whole window. popClip never removes it, and pushQuad
    // draws nothing while the stack is empty.
    clips_.push_back(Rect{0, 0, float(width), float(height)});
    submitMs = 0;
    opacity = 1.0f;
    clearColor_ = clear;
    if (ready) backend_->beginFrame(clear, width, height);
}

void Renderer::endFrame() {
    if (!ready) return;
    const auto start = std::chrono::steady_clock::now();
    flush();
    // Taken before present, so time spent waiting there is not counted as submission.
    submitMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double gpu = backend_->present();
    // A negative value means no measurement is ready; the previous one stays.
    if (gpu >= 0) gpuMs = gpu;
    std::uint32_t live = 0;
    for (const auto& slot : slots_) live += slot.live ? 1 : 0;
    textureCount = live;
}

TextureSlot* Renderer::slotFor(TextureId id) {
    return const_cast<TextureSlot*>(findTexture(id));
}

const TextureSlot* Renderer::findTexture(TextureId id) const {
    if (!ready) return nullptr;
    // The low 16 bits hold the slot index plus one, the high 16 its generation. 0x00020003 means
    // slots_[2] at generation 2; once that slot is reused its generation is 3 and the old id
    // yields null. Id 0 is never valid.
    const std::uint32_t low = id & 0xFFFFu;
    if (low == 0 || low > slots_.size()) return nullptr;
    const TextureSlot& slot = slots_[low - 1];
    if (!slot.live || slot.generation != (id >> 16)) return nullptr;
    return &slot;
}

TextureId Renderer::createTexture(int w, int h, bool oneChannel, std::span<const std::uint8_t> bytes, bool linear,
                                  bool updatable) {
    if (!ready || w <= 0 || h <= 0) return 0;
    const std::size_t size = std::size_t(w) * std::size_t(h) * std::size_t(bytesPerPixel(oneChannel));
    std::span<const std::uint8_t> initial;
    // Bytes for a fixed texture go along with its creation. An updatable one is created without
    // data and filled through updateTexture below, which uploads nothing if the input is short.
    if (!bytes.empty() && !updatable) {
        // Short input leaves the rest of the texture zero.
        if (bytes.size() >= size) {
            initial = bytes.first(size);
        } else {
            // Kept per thread to reuse its memory; `initial` points into it, so it must outlive
            // the back-end call below. A 2x2 four-channel texture given 10 bytes gets 6 zero bytes
            // appended.
            static thread_local std::vector<std::uint8_t> padded;
            padded.assign(size, 0);
            std::memcpy(padded.data(), bytes.data(), bytes.size());
            initial = padded;
        }
    }
    const std::uint32_t handle = backend_->createTexture(w, h, oneChannel, linear, initial);
    if (handle == 0) return 0;
    std::uint16_t index;
    if (!freeSlots_.empty()) {
        index = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        index = static_cast<std::uint16_t>(slots_.size());
        slots_.push_back(TextureSlot{});
    }
    TextureSlot& slot = slots_[index];
    slot.handle = handle;
    slot.width = w;
    slot.height = h;
    slot.oneChannel = oneChannel;
    slot.linear = linear;
    slot.live = true;
    // Raised before the id is built, so a reused slot gives out a different id than its last
    // holder had.
    slot.generation = static_cast<std::uint16_t>(slot.generation + 1);
    textureBytes += size;
    const TextureId id = (TextureId(index) + 1) | (TextureId(slot.generation) << 16);
    // Needs the slot filled in and live, as updateTexture looks the id up again.
    if (!bytes.empty() && updatable) updateTexture(id, 0, 0, w, h, bytes);
    return id;
}

void Renderer::updateTexture(TextureId id, int x, int y, int w, int h, std::span<const std::uint8_t> bytes) {
    const TextureSlot* slot = findTexture(id);
    if (!slot || w <= 0 || h <= 0) return;
    // Only whole rectangles inside the texture are sent to the GPU.
    if (x < 0 || y < 0 || x + w > slot->width || y + h > slot->height) return;
    const std::size_t size = std::size_t(w) * std::size_t(h) * std::size_t(bytesPerPixel(slot->oneChannel));
    // Too few bytes drop the whole update; surplus bytes are cut off.
    if (bytes.size() < size) return;
    backend_->updateTexture(slot->handle, slot->oneChannel, x, y, w, h, bytes.first(size));
}

// Batches already recorded with this id are skipped, since flush looks the texture up again. The
// generation stays as it is until createTexture reuses the slot.
void Renderer::destroyTexture(TextureId id) {
    TextureSlot* slot = slotFor(id);
    if (!slot) return;
    backend_->destroyTexture(slot->handle);
    textureBytes -= std::uint64_t(slot->width) * std::uint64_t(slot->height) * std::uint64_t(bytesPerPixel(slot->oneChannel));
    slot->live = false;
    slot->handle = 0;
    freeSlots_.push_back(static_cast<std::uint16_t>((id & 0xFFFFu) - 1));
}

bool Renderer::textureSize(TextureId id, int& w, int& h) const {
    const TextureSlot* slot = findTexture(id);
    if (!slot) return false;
    w = slot->width;
    h = slot->height;
    return true;
}

zg::Result<std::vector<std::uint8_t>> Renderer::capture(int& outWidth, int& outHeight) {
    if (!ready) return zg::fail(zg::Error::Kind::Internal, "not_ready", "renderer not initialized");
    // An empty read-back is retried, four attempts in all. The out sizes are written only on
    // success, and nothing is presented here.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The last frame's lists are still recorded: draw it again and read it back
        // before it is shown.
        backend_->beginFrame(clearColor_, width, height);
        flush();
        int w = 0, h = 0;
        std::vector<std::uint8_t> pixels = backend_->readBack(w, h);
        if (!pixels.empty()) {
            outWidth = w;
            outHeight = h;
            return pixels;
        }
    }
    return zg::fail(zg::Error::Kind::Internal, "capture_failed", "screenshot not delivered");
}

void Renderer::fillRect(const Rect& r, Color c, float radius) {
    // Written as a negated comparison so that a NaN size is refused as well.
    if (!(r.w > 0) || !(r.h > 0)) return;
    pushQuad(r, 1.0f, UvRect{0, 0, 1, 1}, c, radius, 0, float(QuadMode::Fill), whiteTexture);
}

void Renderer::strokeRect(const Rect& r, Color c, float radius, float w) {
    if (!(r.w > 0) || !(r.h > 0) || !(w > 0)) return;
    pushQuad(r, 1.0f, UvRect{0, 0, 1, 1}, c, radius, w, float(QuadMode::Outline), whiteTexture);
}

void Renderer::drawImage(const Rect& r, TextureId texture, Color tint, float radius, const UvRect& uv) {
    if (!findTexture(texture) || !(r.w > 0) || !(r.h > 0)) return;
    // Square images get no margin and keep exactly the given uv range; rounded ones are drawn one
    // pixel larger on each side.
    pushQuad(r, radius > 0 ? 1.0f : 0.0f, uv, tint, radius, 0, float(QuadMode::Image), texture);
}

void Renderer::glyph(const Rect& r, TextureId atlas, const UvRect& uv, Color c) {
    pushQuad(r, 0, uv, c, 0, 0, float(QuadMode::Glyph), atlas);
}

void Renderer::pushClip(const Rect& r) {
    // Intersecting with the current clip means a nested clip can never reach outside its parent.
    // An empty overlap hides whatever is drawn until the matching popClip.
    clips_.push_back(intersect(r, clipRect()));
}

void Renderer::popClip() {
    if (clips_.size() > 1) clips_.pop_back();
}

Rect Renderer::clipRect() const {
    if (clips_.empty()) return Rect{0, 0, float(width), float(height)};
    return clips_.back();
}

// `m` widens the drawn quad on each side, while the half sizes, centre and radius passed along
// still describe R itself.
void Renderer::pushQuad(const Rect& R, float m, const UvRect& uv, Color c, float radius, float border, float mode,
                        TextureId texture) {
    if (clips_.empty()) return;
    const Rect C = clips_.back();
    if (!(C.w > 0) || !(C.h > 0)) return;
    const float x0 = R.x - m, x1 = R.x + R.w + m, y0 = R.y - m, y1 = R.y + R.h + m;
    if (!(x0 < C.x + C.w && C.x < x1 && y0 < C.y + C.h && C.y < y1)) return;
    unsigned a = c.a;
    // Rounds to the nearest step: alpha 255 at opacity 0.5 becomes 128.
    if (opacity < 1.0f) a = static_cast<unsigned>(std::max(opacity, 0.0f) * float(c.a) + 0.5f);
    if (a == 0) return;
    // Only the last batch is extended, never an earlier one, because that would change which quad
    // lies on top.
    if (batches_.empty() || batches_.back().texture != texture || !(batches_.back().clip == C)) {
        // Four vertices and six indices make a quad, so with 8 vertices recorded the new batch
        // starts at index 12.
        batches_.push_back(DrawBatch{texture, C, std::uint32_t(vertices_.size() / 4 * 6), 0});
    }
    const float hw = R.w / 2, hh = R.h / 2;
    const float cx = R.x + hw, cy = R.y + hh;
    // Caps the radius at half the shorter side: a 100x20 box asked for 30 gets 10.
    const float r = std::min({radius, hw, hh});
    // Extends uv at the same rate per pixel, so the margin does not shrink the picture: du 0.5
    // over 50 px with a margin of 1 adds 0.01 on each side. Glyphs arrive unchecked, hence the
    // guard against a zero size.
    const float mu = R.w > 0 ? uv.du / R.w * m : 0.0f;
    const float mv = R.h > 0 ? uv.dv / R.h * m : 0.0f;
    const float uL = uv.u - mu, uR = uv.u + uv.du + mu, vT = uv.v - mv, vB = uv.v + uv.dv + mv;
    const std::uint8_t alpha = static_cast<std::uint8_t>(std::min(a, 255u));
    auto vertex = [&](float x, float y, float u, float v) {
        vertices_.push_back(UiVertex{x, y, u, v, c.r, c.g, c.b, alpha, x - cx, y - cy, hw, hh, r, border, mode, 0});
    };
    // Top left, top right, bottom left, bottom right: back-ends derive the indices from the quad
    // count alone, so this order must hold.
    vertex(x0, y0, uL, vT);
    vertex(x1, y0, uR, vT);
    vertex(x0, y1, uL, vB);
    vertex(x1, y1, uR, vB);
    batches_.back().indexCount += 6;
}

void Renderer::flush() {
    // Counters are set before the early returns, so an empty or skipped frame reports no draw
    // calls.
    drawCalls = 0;
    vertexCount = static_cast<std::uint32_t>(vertices_.size());
    batchCount = static_cast<std::uint32_t>(batches_.size());
    if (vertices_.empty() || !ready) return;
    const std::size_t indexCount = vertices_.size() / 4 * 6;
    // An oversized frame is dropped whole, not cut short; indices are counted at 4 bytes, 24 per
    // quad.
    if (vertices_.size() * sizeof(UiVertex) > kVertexBufferBytes || indexCount * 4 > kIndexBufferBytes) {
        zg::log(zg::LogLevel::Warn, "render", "transient buffer exhausted (%u vertices); frame skipped", vertexCount);
        return;
    }
    draws_.clear();
    for (const DrawBatch& batch : batches_) {
        if (batch.indexCount == 0) continue;
        const TextureSlot* slot = findTexture(batch.texture);
        if (!slot) continue;
        const Rect& C = batch.clip;
        // Rounds outwards so that partly covered pixels stay: x 10.4 with width 20.2 gives 10 and
        // 21. The width is measured from the clamped left edge, so x -5 with width 20 gives 0 and
        // 15.
        const float sxf = std::max(std::floor(C.x), 0.0f);
        const float swf = std::max(std::ceil(C.x + C.w) - sxf, 0.0f);
        const float syf = std::max(std::floor(C.y), 0.0f);
        const float shf = std::max(std::ceil(C.y + C.h) - syf, 0.0f);
        const int sx = int(std::min(sxf, 65535.0f)), sw = int(std::min(swf, 65535.0f));
        const int sy = int(std::min(syf, 65535.0f)), sh = int(std::min(shf, 65535.0f));
        if (sw == 0 || sh == 0) continue;
        draws_.push_back(BackendDraw{slot->handle, slot->linear, sx, sy, sw, sh, batch.firstIndex, batch.indexCount});
    }
    if (draws_.empty()) return;
    backend_->draw(vertices_, draws_);
    // May be lower than batchCount, as batches with a dead texture or an empty scissor box were
    // left out.
    drawCalls = static_cast<std::uint32_t>(draws_.size());
}

} // namespace zui

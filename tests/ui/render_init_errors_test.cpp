// A back-end that cannot start: the renderer reports the back-end's own reason.
#include "ui/noop/noop_backend.h"
#include "ui/renderer.h"

#include <gtest/gtest.h>

namespace {

// Fails to start with the given code; everything else is the no-op back-end's.
class FailingBackend final : public zui::RenderBackend {
public:
    explicit FailingBackend(std::string code) : code_(std::move(code)) {}
    zg::Result<void> init(const zui::BackendInit&) override {
        // The code also appears in the text, as in "cannot start (gpu_init)", so the test can tell
        // that code and message both come from here.
        return zg::fail(zg::Error::Kind::Internal, code_, "cannot start (" + code_ + ")");
    }
    void shutdown() override {}
    std::string name() const override { return "Failing"; }
    std::uint32_t vendorId() const override { return 0; }
    // This and the calls below pass to a no-op back-end that is never initialized; they complete
    // the interface, while the test itself is about init failing.
    void resize(int w, int h, bool v) override { inner_.resize(w, h, v); }
    std::uint32_t createTexture(int w, int h, bool one, bool linear, std::span<const std::uint8_t> b) override {
        return inner_.createTexture(w, h, one, linear, b);
    }
    void updateTexture(std::uint32_t t, bool one, int x, int y, int w, int h, std::span<const std::uint8_t> b) override {
        inner_.updateTexture(t, one, x, y, w, h, b);
    }
    void destroyTexture(std::uint32_t t) override { inner_.destroyTexture(t); }
    void beginFrame(zui::Color c, int w, int h) override { inner_.beginFrame(c, w, h); }
    void draw(std::span<const zui::UiVertex> v, std::span<const zui::BackendDraw> d) override { inner_.draw(v, d); }
    double present() override { return inner_.present(); }
    std::vector<std::uint8_t> readBack(int& w, int& h) override { return inner_.readBack(w, h); }

private:
    std::string code_;
    zui::noop::NoopBackend inner_;
};

TEST(RendererStart, BackendFailuresKeepTheirOwnCodes) {
    for (const char* code : {"shaders_missing", "gpu_backend", "vertex_layout", "gpu_init"}) {
        // A new renderer for each code, so no state from the previous failure can affect the next.
        zui::Renderer renderer;
        auto started = renderer.initWithBackend(std::make_unique<FailingBackend>(code), zui::BackendInit{});
        ASSERT_FALSE(started) << code;
        // Code and kind come through unchanged.
        EXPECT_EQ(started.error().code, code);
        EXPECT_EQ(started.error().kind, zg::Error::Kind::Internal);
        // Only the message is wrapped: the back-end's own text goes in brackets after the
        // renderer's general one, which is why two brackets close at the end.
        EXPECT_EQ(started.error().message, std::string("Graphics initialization failed (cannot start (") + code + "))");
        // A failed start must leave the renderer marked as not ready.
        EXPECT_FALSE(renderer.ready);
    }
    zui::Renderer none;
    // A null back-end is reported as an ordinary error with the general code, since there is no
    // back-end to supply one.
    auto missing = none.initWithBackend(nullptr, zui::BackendInit{});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "gpu_init");
}

} // namespace

/*
 * Lets a test drive a whole Ui without a screen. show() installs a build function and runs a
 * frame, the input helpers fill an InputEvent that send() passes to Ui::handle, and the test then
 * reads nodes, vertices or the fields of the fake window. Time moves when frame() or send()
 * advances now, so animations and delays are repeatable. The thread pools and the main queue
 * belong to the process, so one Harness should end before the next begins.
 */
#pragma once
// A headless zui::Ui: no-op renderer, fake window, fixed-advance text, injected clock.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "ui/fonts.h"
#include "ui/image_cache.h"
#include "ui/noop/noop_backend.h"
#include "ui/renderer.h"
#include "ui/ui.h"
#include "ui/window.h"

namespace zui::test {

// Keeps clipboard, cursor and text input calls in public fields for tests to read. It delivers no
// events of its own; input comes in through Harness::send.
class FakeWindow final : public Window {
public:
    WindowInfo info() override { return {}; }
    bool waitEvent(InputEvent&, std::int32_t) override { return false; }
    bool pollEvent(InputEvent&) override { return false; }
    void wake() override {}
    void setFullscreen(FullscreenMode) override {}
    FullscreenMode fullscreenMode() override { return FullscreenMode::Windowed; }
    void setTitle(const std::string&) override {}
    void startTextInput() override { ++textInputStarts; textInputOn = true; }
    void stopTextInput() override { ++textInputStops; textInputOn = false; }
    bool textInputActive() override { return textInputOn; }
    bool focusFollowsFront() override { return windowManager; }
    void setClipboardText(const std::string& text) override { clipboard = text; ++clipboardWrites; }
    std::string clipboardText() override { return clipboard; }
    void setCursor(CursorKind kind) override { cursor = kind; }
    void show() override {}
    void rumble(float, std::uint32_t) override {}
    // Answers before returning, with a default FolderChoice, so the caller's callback runs inside
    // the pickFolder call.
    void pickFolder(const std::string&, std::function<void(FolderChoice)> done) override { done({}); }

    std::string clipboard;
    int clipboardWrites = 0;
    int textInputStarts = 0, textInputStops = 0;
    bool textInputOn = false;
    // Whether a window manager stacks the windows (see Window::focusFollowsFront).
    bool windowManager = true;
    CursorKind cursor = CursorKind::Arrow;
};

// Every code point is 0.5 * px wide and a line is 1.25 * px high (14 px text: 7 per
// character, 18 per line).
// Image loading runs on the "cpu" pool and answers through the main-thread queue.
struct PoolScope {
    PoolScope() { zg::initThreadPools(1, 1); }
    ~PoolScope() {
        // The pools stop first. In the other order a worker could still post an answer after the
        // drain, and the next test would receive it.
        zg::shutdownThreadPools();
        zg::mainQueue().drain();
    }
};

// No network in these tests: every web image fails to load.
inline zg::Result<std::vector<std::uint8_t>> noImages(std::string const&) {
    return zg::fail(zg::Error::Kind::NotFound, "not_found", "No images in this test.");
}

struct Harness {
    // Member order matters: the pools start before the image cache that loads on them, and ui
    // comes after the renderer, fonts, images and window it is built from. Destruction runs the
    // other way round.
    PoolScope pools;
    Renderer renderer;
    // Not initialised here; the textMeasure function set in the constructor does the measuring, so
    // no font file is needed.
    Fonts fonts;
    ImageCache images{renderer, noImages, {}, 1u << 20, 1024};
    FakeWindow window;
    Ui ui{renderer, fonts, images, window};
    double now = 1000;

    explicit Harness(int w = 800, int h = 600, float scale = 1) {
        BackendInit init;
        init.width = w;
        init.height = h;
        (void)renderer.initWithBackend(noop::createNoopBackend(), init);
        ui.textMeasure = fixedAdvanceMeasure(0.5f, 1.25f);
        // The lambda holds this, so a Harness must stay where it was built.
        ui.clock = [this] { return now; };
        ui.setViewport(w, h, scale);
    }
    ~Harness() { renderer.shutdown(); }

    // Installs the screen and runs one frame.
    bool show(std::function<void(Ui&)> build) {
        // The hook stays installed and runs again on later rebuilds, so what it captures by
        // reference has to live as long as frames are run.
        ui.buildHook = std::move(build);
        ui.rebuildRequested = true;
        return frame();
    }
    bool frame(double stepMs = 16) {
        now += stepMs;
        return ui.frame(now);
    }
    // Frames until nothing is drawn any more; returns how many drew.
    int settle(int limit = 500) {
        // The limit ends the loop for content that keeps animating, such as a spinner.
        int drawn = 0;
        while (drawn < limit && frame()) ++drawn;
        return drawn;
    }
    Node& node(std::string const& id) {
        Node* n = ui.find(id);
        // Throwing fails the test at once with the missing path, where a null node would crash it.
        if (!n) throw std::runtime_error("no node " + id);
        return *n;
    }

    // Runs no frame: a change that needs a new build or layout shows after the next frame().
    void send(InputEvent const& e, double stepMs = 1) {
        now += stepMs;
        ui.handle(e, now);
    }
    void move(float x, float y) {
        InputEvent e;
        e.type = EventType::MouseMove;
        e.x = x;
        e.y = y;
        send(e);
    }
    void mouse(EventType type, float x, float y, int button = 1) {
        InputEvent e;
        e.type = type;
        e.x = x;
        e.y = y;
        e.button = button;
        send(e);
    }
    void click(float x, float y, int button = 1) {
        // Moves first, so the pointer is already over the target when the press arrives.
        move(x, y);
        mouse(EventType::MouseDown, x, y, button);
        mouse(EventType::MouseUp, x, y, button);
    }
    void clickNode(std::string const& id) {
        Rect r = ui.screenRect(&node(id));
        click(r.x + r.w / 2, r.y + r.h / 2);
    }
    void key(Key k, bool ctrl = false, bool shift = false, bool repeat = false) {
        InputEvent e;
        e.type = EventType::KeyDown;
        e.key = k;
        e.ctrl = ctrl;
        e.shift = shift;
        e.repeat = repeat;
        send(e);
    }
    void pad(PadButton b, bool down = true) {
        InputEvent e;
        e.type = down ? EventType::PadButtonDown : EventType::PadButtonUp;
        e.padButton = b;
        send(e);
    }
    void axis(PadAxis a, float v) {
        InputEvent e;
        e.type = EventType::PadAxisMotion;
        e.padAxis = a;
        e.axisValue = v;
        send(e);
    }
    void typeText(std::string const& t) {
        InputEvent e;
        e.type = EventType::Text;
        e.text = t;
        send(e);
    }
    void wheel(float x, float y, float wy, float wx = 0) {
        InputEvent e;
        e.type = EventType::Wheel;
        e.x = x;
        e.y = y;
        e.wheelX = wx;
        e.wheelY = wy;
        send(e);
    }
};

inline Style px(float w, float h) { return Style{}.px(w, h); }

} // namespace zui::test

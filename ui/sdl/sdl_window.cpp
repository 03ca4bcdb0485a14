#include "ui/sdl/sdl_window.h"

#include "ui/sdl/display_check.h"

#include "core/log.h"
#include "core/main_queue.h"
#include "ui/sdl/desktop_scale.h"
#include "ui/sdl/display_connection.h"
#include "ui/sdl/event_wait.h"
#include "ui/sdl/folder_chooser.h"
#include "ui/sdl/right_alt.h"
#include "ui/sdl/window_manager.h"
#include "ui/sdl/wm_handles.h"

#include <SDL.h>
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <unordered_set>
#include <vector>

namespace zui::sdl {
namespace {

// Gamepads whose device can't be watched are looked at on a timer: briskly while they are in
// use, rarely once they have been still for a while.
constexpr Uint64 kPadActivePollMs = 16;
constexpr Uint64 kPadIdlePollMs = 500;
constexpr Uint64 kPadActiveForMs = 2000;
// Without a watch on the device folder, new gamepads are looked for this often.
constexpr Uint64 kDeviceScanMs = 3000;
// After a change in the device folder: the device manager may finish setting a new node up
// (permissions, its own announcement) a moment later, so it is looked at again.
constexpr std::array<Uint64, 3> kDeviceSettleMs{250, 1000, 3000};
// SDL settles some display state a little after the events that began it (focus changes
// arrive in pairs, for one), so a display event is followed by one later look.
constexpr Uint64 kDisplaySettleMs = 250;
// A held key repeats from a timer inside SDL on some displays: look often while one is down.
constexpr Uint64 kHeldKeyPollMs = 10;
// How long the wait keeps looking after a wake-up by an event queued from another thread.
constexpr Uint64 kForeignRecheckMs = 5;

Key keyFor(SDL_Keycode code) {
    switch (code) {
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_TAB: return Key::Tab;
    case SDLK_SPACE: return Key::Space;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_a: return Key::A;
    case SDLK_c: return Key::C;
    case SDLK_v: return Key::V;
    case SDLK_x: return Key::X;
    case SDLK_z: return Key::Z;
    case SDLK_f: return Key::F;
    case SDLK_l: return Key::L;
    case SDLK_F1: return Key::F1;
    case SDLK_F5: return Key::F5;
    case SDLK_F11: return Key::F11;
    case SDLK_F12: return Key::F12;
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS: return Key::Plus;
    case SDLK_MINUS:
    case SDLK_KP_MINUS: return Key::Minus;
    case SDLK_0:
    case SDLK_KP_0: return Key::Zero;
    default: return Key::None;
    }
}

// The interface-size keys by the character the key types on the player's layout, which its
// key code does not always say: SDL names the number row's keys by their digits on every
// layout (the French "-" comes as the key 6), and a German Shift+0 types "=", not "0". A key
// that types nothing (Ctrl turns some characters into control codes) keeps the name its code
// gives; one whose character Shift chose is no zoom key unless that character is one.
Key zoomKeyFor(Key byCode, std::string_view typed, bool shifted) {
    if (typed == "+" || typed == "=") return Key::Plus;
    if (typed == "-") return Key::Minus;
    if (typed == "0") return Key::Zero;
    if (typed.empty() || !shifted) return byCode;
    return Key::None;
}

// Whether a key pressed with these modifiers types its character. With Ctrl, Alt or the
// Super key held it is a shortcut (Ctrl+Plus zooms), even where the layout gives the chord a
// printable character. AltGr types a key's third character on many layouts: it comes as the
// Mode key, or as the right Alt key (some systems add Ctrl to it) where the layout makes that
// key AltGr (`rightAltIsAltGr`; on a US layout it is a plain Alt), and still types.
bool chordTypes(Uint16 mods, bool rightAltIsAltGr) {
    if (mods & KMOD_GUI) return false;
    if ((mods & KMOD_MODE) || ((mods & KMOD_RALT) && rightAltIsAltGr)) return !(mods & KMOD_LALT);
    return !(mods & (KMOD_CTRL | KMOD_ALT));
}

// SDL 2's controller buttons in its own order; -1 drops the event.
int padButtonFor(int sdlButton) {
    switch (sdlButton) {
    case SDL_CONTROLLER_BUTTON_A: return int(PadButton::A);
    case SDL_CONTROLLER_BUTTON_B: return int(PadButton::B);
    case SDL_CONTROLLER_BUTTON_X: return int(PadButton::X);
    case SDL_CONTROLLER_BUTTON_Y: return int(PadButton::Y);
    case SDL_CONTROLLER_BUTTON_BACK: return int(PadButton::View);
    case SDL_CONTROLLER_BUTTON_GUIDE: return int(PadButton::Guide);
    case SDL_CONTROLLER_BUTTON_START: return int(PadButton::Menu);
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return int(PadButton::LeftStick);
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return int(PadButton::RightStick);
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return int(PadButton::LB);
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return int(PadButton::RB);
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return int(PadButton::DpadUp);
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return int(PadButton::DpadDown);
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return int(PadButton::DpadLeft);
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return int(PadButton::DpadRight);
    default: return -1;
    }
}

class SdlWindow final : public Window, public GlSurface {
public:
    ~SdlWindow() override {
        SDL_DelEventWatch(&SdlWindow::onQueued, this);
        for (auto& [id, pad] : gamepads_) SDL_GameControllerClose(pad);
        gamepads_.clear();
        for (SDL_Cursor* cursor : cursors_) {
            if (cursor) SDL_FreeCursor(cursor);
        }
        destroyGlContext();
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    zg::Result<void> create(const WindowConfig& config) {
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "0");
        // Face buttons by position, whatever the controller prints on them.
        SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
        // Without this, a poll right after events were posted from elsewhere can report an
        // empty queue once (SDL's end-of-pump marker), delaying those events a whole wait.
        SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
        // With joysticks updated inside every pump, SDL 2 gives up sleeping in its wait as soon as
        // any joystick is attached (open or not) and polls every millisecond instead. They are
        // updated here, when their device has input (see waitEvent).
        SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
        SDL_SetHint(SDL_HINT_AUTO_UPDATE_SENSORS, "0");
        // On a Wayland desktop SDL 2 picks Xwayland whenever DISPLAY is set too, and draws a
        // blurry, upscaled window there; native Wayland gives a sharp buffer at any scale.
        if (preferWayland(std::getenv("WAYLAND_DISPLAY"), std::getenv("SDL_VIDEODRIVER")))
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland,x11");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0)
            return zg::fail(zg::Error::Kind::Internal, "sdl_init", SDL_GetError());
        const char* driver = SDL_GetCurrentVideoDriver();
        if (const std::string refusal = displayRefusal(driver ? driver : "", std::getenv("SDL_VIDEODRIVER"),
                                                       config.allowOffscreen);
            !refusal.empty())
            return zg::fail(zg::Error::Kind::Unsupported, "no_display", refusal);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        window_ = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, config.width,
                                   config.height,
                                   SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_OPENGL);
        if (!window_) return zg::fail(zg::Error::Kind::Internal, "sdl_window", SDL_GetError());
        // SDL turns a key into text only while its text input is on at the moment it reads the
        // key from the display, which may be several keys ahead of the one the toolkit handles:
        // a Tab into a field, then letters, all read at once, would lose the letters. So SDL's
        // stays on, and this window hands text on only while the toolkit wants it (textWanted_).
        SDL_StartTextInput();
        applyDesktopScale(config);
        if (!config.iconPath.empty()) setIcon(config.iconPath);
        cursors_[0] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        cursors_[1] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
        cursors_[2] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
        setFullscreen(static_cast<FullscreenMode>(config.fullscreen));
        lastScale_ = pixelDensity();
        startEventWait(driver ? driver : "");
        return {};
    }

    WindowInfo info() override {
        WindowInfo out;
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(window_, &w, &h);
        out.width = w;
        out.height = h;
        const float density = pixelDensity();
        out.scale = density > 1.0f ? density : contentScale_;
        SDL_DisplayMode mode;
        const int display = SDL_GetWindowDisplayIndex(window_);
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 1)
            out.refreshHz = mode.refresh_rate;
        windowHandles(window_, out.osWindow, out.osDisplay);
        out.glSurface = this;
        return out;
    }

    bool waitEvent(InputEvent& event, std::int32_t timeoutMs) override {
        if (timeoutMs == 0) return false;
        if (takePending(event) || takeWake(event)) return true;
        if (!ownWait_) return sdlWait(event, timeoutMs);
        const Uint64 deadline = timeoutMs < 0 ? 0 : SDL_GetTicks64() + Uint64(timeoutMs);
        bool padsReady = false;
        for (;;) {
            if (nextEvent(event, padsReady)) return true;
            if (takeWake(event)) return true;
            const Uint64 now = SDL_GetTicks64();
            if (timeoutMs >= 0 && now >= deadline) return false;
            Uint64 wakeAt = timeoutMs < 0 ? UINT64_MAX : deadline;
            wakeAt = std::min(wakeAt, nextTimedLook(now));
            const int blockMs = wakeAt == UINT64_MAX ? -1 : int(std::min<Uint64>(wakeAt - now, INT32_MAX));
            waiting_.store(true);
            // An event queued from another thread just before `waiting_` was set is seen here.
            const bool queued = SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
            // SDL tells of an event queued from another thread just before it is queued: after
            // such a wake-up, look again briefly before sleeping for long.
            const bool recheck = SDL_GetTicks64() < foreignRecheckUntil_;
            const WaitReady ready = wait_.wait(queued ? 0 : recheck ? std::min(blockMs < 0 ? 1 : blockMs, 1) : blockMs);
            waiting_.store(false);
            if (foreignQueued_.exchange(false)) foreignRecheckUntil_ = SDL_GetTicks64() + kForeignRecheckMs;
            padsReady = ready.pads;
            if (ready.devices) noteDeviceChange(SDL_GetTicks64());
            if (ready.display) displaySettleAt_ = SDL_GetTicks64() + kDisplaySettleMs;
        }
    }

    bool pollEvent(InputEvent& event) override {
        if (takePending(event) || takeWake(event)) return true;
        // While frames are drawn back to back nothing waits, so open gamepads are read here,
        // once per run of polls, as SDL's own pump would.
        const bool found = nextEvent(event, !gamepads_.empty() && !polledPads_);
        polledPads_ = found;
        return found;
    }

    void wake() override {
        wakes_.fetch_add(1);
        if (ownWait_) {
            wait_.signal();
            return;
        }
        SDL_Event e;
        SDL_zero(e);
        e.type = wakeEventType_;
        SDL_PushEvent(&e);
    }

    void setFullscreen(FullscreenMode m) override {
        if (mode_ == FullscreenMode::Windowed) {
            SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
            SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
        }
        applyFullscreen(m);
        fitWithoutWindowManager();
    }

    FullscreenMode fullscreenMode() override { return mode_; }
    void setTitle(const std::string& title) override { SDL_SetWindowTitle(window_, title.c_str()); }
    void startTextInput() override { textWanted_ = true; }
    void stopTextInput() override {
        if (!textWanted_) return;
        textWanted_ = false;
        // An input method's unfinished word belongs to the field that was edited: it goes with it.
        SDL_StopTextInput();
        SDL_StartTextInput();
    }
    bool textInputActive() override { return textWanted_; }
    bool focusFollowsFront() override { return hasWindowManager(window_); }
    void setClipboardText(const std::string& text) override { SDL_SetClipboardText(text.c_str()); }

    std::string clipboardText() override {
        char* text = SDL_GetClipboardText();
        std::string out = text ? text : "";
        SDL_free(text);
        return out;
    }

    void setCursor(CursorKind kind) override {
        const int index = kind == CursorKind::Hand ? 1 : kind == CursorKind::Text ? 2 : 0;
        if (index == currentCursor_) return;
        if (!cursors_[std::size_t(index)]) return;
        SDL_SetCursor(cursors_[std::size_t(index)]);
        currentCursor_ = index;
    }

    void show() override {
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
        // A window made full screen while hidden becomes so when it is mapped.
        fitWithoutWindowManager();
    }

    void rumble(float strength, std::uint32_t durationMs) override {
        const float s = std::clamp(strength, 0.0f, 1.0f);
        const Uint16 v = static_cast<Uint16>(s * 65535.0f);
        for (auto& [id, pad] : gamepads_) SDL_GameControllerRumble(pad, v, v, durationMs);
        // SDL stops a rumble from its joystick update: one is due when this one ends.
        if (!gamepads_.empty()) rumbleEndsAt_ = SDL_GetTicks64() + durationMs;
    }

    void pickFolder(const std::string& startFolder, std::function<void(FolderChoice)> done) override {
        // The chooser blocks for as long as the user looks; it gets a thread of its own and
        // hands the answer back through the main-thread queue, so `done` runs on the UI thread.
        auto holder = std::make_shared<std::function<void(FolderChoice)>>(std::move(done));
        std::thread([holder, startFolder] {
            FolderChoice choice = runFolderChooser(startFolder, "Choose a folder");
            zg::mainQueue().post([holder, choice = std::move(choice)] { (*holder)(choice); });
        }).detach();
    }

    // GlSurface
    bool createGlContext(std::string& error) override {
        if (context_) return true;
        context_ = SDL_GL_CreateContext(window_);
        if (!context_) {
            error = SDL_GetError();
            return false;
        }
        SDL_GL_MakeCurrent(window_, context_);
        return true;
    }

    void destroyGlContext() override {
        if (!context_) return;
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
        context_ = nullptr;
    }

    void swapBuffers() override { SDL_GL_SwapWindow(window_); }
    bool setSwapInterval(int interval) override { return SDL_GL_SetSwapInterval(interval) == 0; }

private:
    void applyFullscreen(FullscreenMode m) {
        mode_ = m;
        switch (m) {
        case FullscreenMode::Exclusive: {
            SDL_DisplayMode desktop;
            const int display = SDL_GetWindowDisplayIndex(window_);
            if (display >= 0 && SDL_GetDesktopDisplayMode(display, &desktop) == 0 &&
                SDL_SetWindowDisplayMode(window_, &desktop) == 0 &&
                SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) == 0)
                return;
            zg::log(zg::LogLevel::Warn, "window", "exclusive fullscreen unavailable (%s); using borderless",
                    SDL_GetError());
            mode_ = FullscreenMode::Borderless;
            SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
            return;
        }
        case FullscreenMode::Borderless:
            SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
            return;
        default:
            mode_ = FullscreenMode::Windowed;
            SDL_SetWindowFullscreen(window_, 0);
            SDL_SetWindowBordered(window_, SDL_TRUE);
            return;
        }
    }

    // SDL takes a full-screen window to have the display's size as soon as it asked for it;
    // with nobody to grant that, the window is given that size here (and its windowed size
    // back when full screen ends), so what SDL reports is what the window has.
    void fitWithoutWindowManager() {
        if (hasWindowManager(window_)) return;
        if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0) {
            SDL_Rect bounds;
            const int display = SDL_GetWindowDisplayIndex(window_);
            if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return;
            zg::log(zg::LogLevel::Info, "window", "no window manager: sizing the window to the display, %dx%d", bounds.w,
                    bounds.h);
            placeUnmanagedWindow(window_, bounds.x, bounds.y, bounds.w, bounds.h);
            return;
        }
        if (windowed_.w <= 0 || windowed_.h <= 0) return;
        SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
        placeUnmanagedWindow(window_, windowed_.x, windowed_.y, windowed_.w, windowed_.h);
    }

    // The SDL window's own wait, in one poll() over the display connection, the wake-up
    // descriptor and the gamepads; drivers without a connection to watch keep SDL's wait,
    // except the off-screen ones, where only wakes and queued events can arrive anyway.
    void startEventWait(std::string_view driver) {
        uiThread_ = std::this_thread::get_id();
        wakeEventType_ = SDL_RegisterEvents(1);
        display_ = displayConnection(window_);
        ownWait_ = wait_.usable() && (display_ || isInvisibleVideoDriver(driver));
        if (!ownWait_) {
            zg::log(zg::LogLevel::Info, "window", "video driver %.*s: waiting through SDL", int(driver.size()),
                    driver.data());
            return;
        }
        wait_.setDisplay(display_.get());
        SDL_AddEventWatch(&SdlWindow::onQueued, this);
        noteDeviceChange(SDL_GetTicks64());
    }

    // SDL calls this for every event queued, on the thread queuing it: one from another
    // thread ends a wait in progress, as SDL's own wait would.
    static int onQueued(void* self, SDL_Event*) {
        auto* window = static_cast<SdlWindow*>(self);
        if (std::this_thread::get_id() == window->uiThread_) return 1;
        window->foreignQueued_.store(true);
        if (window->waiting_.load()) window->wait_.signal();
        return 1;
    }

    // SDL's wait, for drivers whose connection can't be watched here.
    bool sdlWait(InputEvent& event, std::int32_t timeoutMs) {
        SDL_Event e;
        const Uint64 deadline = timeoutMs < 0 ? 0 : SDL_GetTicks64() + Uint64(timeoutMs);
        for (;;) {
            SDL_JoystickUpdate();
            int slice = -1;
            if (timeoutMs >= 0) {
                const Uint64 now = SDL_GetTicks64();
                if (now >= deadline) return false;
                slice = int(deadline - now);
            }
            if (!gamepads_.empty()) slice = slice < 0 ? int(kPadActivePollMs) : std::min(slice, int(kPadActivePollMs));
            if (!SDL_WaitEventTimeout(&e, slice)) {
                if (timeoutMs >= 0 && SDL_GetTicks64() >= deadline) return false;
                continue;
            }
            if (e.type == wakeEventType_) {
                if (takeWake(event)) return true;
                continue;
            }
            if (translate(e, event)) return true;
        }
    }

    bool takeWake(InputEvent& event) {
        int pending = wakes_.load();
        while (pending > 0) {
            if (wakes_.compare_exchange_weak(pending, pending - 1)) {
                event.clear();
                fillModifiers(event);
                event.type = EventType::Wake;
                return true;
            }
        }
        return false;
    }

    // Pumps SDL (updating gamepads first when they have input or a look is due) and returns
    // the first event that translates.
    bool nextEvent(InputEvent& event, bool padsReady) {
        const Uint64 now = SDL_GetTicks64();
        if (padsReady || now >= nextTimedLook(now)) {
            SDL_JoystickUpdate();
            lastPadLook_ = now;
            if (now >= rumbleEndsAt_) rumbleEndsAt_ = UINT64_MAX;
            if (now >= displaySettleAt_) displaySettleAt_ = UINT64_MAX;
            while (!deviceLooks_.empty() && deviceLooks_.back() <= now) deviceLooks_.pop_back();
            if (!wait_.watchingDeviceFolder() && deviceLooks_.empty()) deviceLooks_.push_back(now + kDeviceScanMs);
        }
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == wakeEventType_) continue; // only SDL's own wait uses these
            if (translate(e, event)) return true;
        }
        return false;
    }

    // The earliest moment something must be looked at without any descriptor saying so.
    Uint64 nextTimedLook(Uint64 now) const {
        Uint64 at = std::min(rumbleEndsAt_, displaySettleAt_);
        if (!deviceLooks_.empty()) at = std::min(at, deviceLooks_.back());
        if (!unwatchedPads_.empty()) {
            const bool active = padInputSeen_ && now < lastPadInput_ + kPadActiveForMs;
            at = std::min(at, lastPadLook_ + (active ? kPadActivePollMs : kPadIdlePollMs));
        }
        if (!heldKeys_.empty()) at = std::min(at, now + kHeldKeyPollMs);
        return at;
    }

    void notePadInput() {
        lastPadInput_ = SDL_GetTicks64();
        padInputSeen_ = true;
    }

    // Looks again now and at each settle time (kept latest first, so the next is at the back).
    void noteDeviceChange(Uint64 now) {
        deviceLooks_.clear();
        for (auto it = kDeviceSettleMs.rbegin(); it != kDeviceSettleMs.rend(); ++it) deviceLooks_.push_back(now + *it);
        deviceLooks_.push_back(now);
    }

    // Where window units are pixels, the desktop's own setting gives the scale, and the
    // default and minimum sizes grow with it (held inside the display's usable area).
    void applyDesktopScale(const WindowConfig& config) {
        const char* driver = SDL_GetCurrentVideoDriver();
        if (pixelDensity() <= 1.0f && driver && std::string_view(driver) == "x11")
            contentScale_ = desktopContentScale(readDesktopScaleSources(window_));
        if (contentScale_ != 1.0f) sizeAtDesktopScale(config.width, config.height);
        else SDL_SetWindowMinimumSize(window_, 960, 600);
    }

    // The window's size in desktop units grown by the desktop's scale and held to the
    // usable screen less the window's frame, as the desktop itself would give it.
    bool sizeAtDesktopScale(int width, int height) {
        SDL_Rect usable{0, 0, 0, 0};
        const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
        const bool bounded = SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.w > 0 && usable.h > 0;
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
        const int roomW = std::max(usable.w - left - right, 1), roomH = std::max(usable.h - top - bottom, 1);
        const auto grown = [&](int v) { return static_cast<int>(std::lround(static_cast<float>(v) * contentScale_)); };
        const auto scaled = [&](int v, int limit) { return bounded ? std::min(grown(v), limit) : grown(v); };
        // A grown minimum that does not fit beside the frame would pin the window to the
        // whole screen, its title bar past the top: it stays at the plain minimum then.
        const int grownMinW = grown(960), grownMinH = grown(600);
        const bool minFits = !bounded || (grownMinW <= roomW && grownMinH <= roomH);
        const int minW = minFits ? grownMinW : std::min(960, roomW), minH = minFits ? grownMinH : std::min(600, roomH);
        SDL_SetWindowMinimumSize(window_, minW, minH);
        const int w = std::max(scaled(width, roomW), minW), h = std::max(scaled(height, roomH), minH);
        if (contentScale_ != 1.0f)
            zg::log(zg::LogLevel::Info, "window", "desktop scale %.2f: window %dx%d", contentScale_, w, h);
        int currentW = 0, currentH = 0;
        SDL_GetWindowSize(window_, &currentW, &currentH);
        if (currentW == w && currentH == h) return false;
        SDL_SetWindowSize(window_, w, h);
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        return true;
    }

    bool resizeAtDesktopScale(int width, int height, float desktopScale) override {
        contentScale_ = desktopScale;
        return sizeAtDesktopScale(width, height);
    }

    bool resize(int width, int height) override { return sizeAtDesktopScale(width, height); }

    float pixelDensity() const {
        int ww = 0, wh = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        SDL_GetWindowSizeInPixels(window_, &pw, &ph);
        if (ww <= 0 || pw <= 0) return 1.0f;
        return float(pw) / float(ww);
    }

    bool takePending(InputEvent& event) {
        if (!scalePending_) return false;
        scalePending_ = false;
        event.clear();
        fillModifiers(event);
        event.type = EventType::ScaleChanged;
        return true;
    }

    static void fillModifiers(InputEvent& event) { fillModifiers(event, Uint16(SDL_GetModState())); }

    static void fillModifiers(InputEvent& event, Uint16 mods) {
        event.ctrl = (mods & KMOD_CTRL) ? 1 : 0;
        event.shift = (mods & KMOD_SHIFT) ? 1 : 0;
        event.alt = (mods & KMOD_ALT) ? 1 : 0;
    }

    // SDL 2 has no scale event: a change of the pixel-to-window ratio is reported as one
    // ScaleChanged right after the size event that revealed it.
    void noteScale() {
        const float scale = pixelDensity();
        if (scale != lastScale_) {
            lastScale_ = scale;
            scalePending_ = true;
        }
    }

    // The text the key press just taken types: the window system queues it right behind
    // the press (an input method that answers later leaves it unknown, empty).
    static std::string textTypedNext() {
        SDL_Event next;
        if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) return {};
        if (next.type != SDL_TEXTINPUT) return {};
        return next.text.text;
    }

    bool translate(const SDL_Event& e, InputEvent& out) {
        out.clear();
        fillModifiers(out);
        // The text a key types comes right after that key's press; what was held then decides
        // whether it is typed, not what is held once the queue is read (the chord may be let go).
        const std::optional<Uint16> typedWith = std::exchange(pressedMods_, std::nullopt);
        const float density = pixelDensity();
        switch (e.type) {
        case SDL_QUIT: out.type = EventType::Quit; return true;
        case SDL_APP_WILLENTERBACKGROUND: out.type = EventType::WillEnterBackground; return true;
        case SDL_APP_DIDENTERFOREGROUND: out.type = EventType::DidEnterForeground; return true;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: out.type = EventType::Quit; return true;
            case SDL_WINDOWEVENT_EXPOSED: out.type = EventType::Wake; return true;
            case SDL_WINDOWEVENT_RESIZED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                noteScale();
                out.type = EventType::Resized;
                return true;
            case SDL_WINDOWEVENT_FOCUS_GAINED: out.type = EventType::FocusGained; return true;
            case SDL_WINDOWEVENT_FOCUS_LOST: out.type = EventType::FocusLost; return true;
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_HIDDEN: out.type = EventType::Hidden; return true;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_SHOWN: out.type = EventType::Shown; return true;
            case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                lastScale_ = pixelDensity();
                out.type = EventType::ScaleChanged;
                return true;
            default: return false;
            }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (e.type == SDL_KEYDOWN) {
                heldKeys_.insert(e.key.keysym.scancode);
                pressedMods_ = e.key.keysym.mod;
            } else {
                heldKeys_.erase(e.key.keysym.scancode);
            }
            Key key = keyFor(e.key.keysym.sym);
            if (e.type == SDL_KEYDOWN &&
                (key == Key::None || key == Key::Plus || key == Key::Minus || key == Key::Zero))
                key = zoomKeyFor(key, textTypedNext(), (e.key.keysym.mod & KMOD_SHIFT) != 0);
            if (key == Key::None) return false;
            out.type = e.type == SDL_KEYDOWN ? EventType::KeyDown : EventType::KeyUp;
            out.key = key;
            // The modifiers held with this key, not those held once the queue is read: a chord
            // pressed and let go before the window looks is still Ctrl+Plus.
            fillModifiers(out, e.key.keysym.mod);
            out.repeat = e.key.repeat ? 1 : 0;
            return true;
        }
        case SDL_TEXTINPUT:
            if (!textWanted_) return false;
            // Text from an input method follows no key press of its own: the keys held now.
            if (const Uint16 mods = typedWith.value_or(Uint16(SDL_GetModState()));
                !chordTypes(mods, (mods & KMOD_RALT) && rightAltIsAltGr(window_)))
                return false;
            if (typedWith) fillModifiers(out, *typedWith);
            out.type = EventType::Text;
            out.text = e.text.text;
            return true;
        case SDL_MOUSEMOTION: {
            out.type = EventType::MouseMove;
            out.x = float(e.motion.x) * density;
            out.y = float(e.motion.y) * density;
            // Where the pointer is on the screen: unchanged, the motion is the window's own
            // (moved or resized under a pointer left alone), and keyboard or pad focus stays.
            int gx = 0, gy = 0;
            SDL_GetGlobalMouseState(&gx, &gy);
            out.pointerStill = lastGlobalPointer_ && lastGlobalPointer_->first == gx && lastGlobalPointer_->second == gy ? 1 : 0;
            lastGlobalPointer_ = std::pair{gx, gy};
            return true;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            out.type = e.type == SDL_MOUSEBUTTONDOWN ? EventType::MouseDown : EventType::MouseUp;
            out.x = float(e.button.x) * density;
            out.y = float(e.button.y) * density;
            out.button = e.button.button;
            return true;
        case SDL_MOUSEWHEEL: {
            out.type = EventType::Wheel;
            const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            out.wheelX = e.wheel.preciseX * flip;
            out.wheelY = e.wheel.preciseY * flip;
            out.x = float(e.wheel.mouseX) * density;
            out.y = float(e.wheel.mouseY) * density;
            return true;
        }
        case SDL_CONTROLLERAXISMOTION:
            notePadInput();
            out.type = EventType::PadAxisMotion;
            out.padAxis = static_cast<PadAxis>(e.caxis.axis);
            out.axisValue = std::clamp(float(e.caxis.value) / 32767.0f, -1.0f, 1.0f);
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            notePadInput();
            const int button = padButtonFor(e.cbutton.button);
            if (button < 0) return false;
            out.type = e.type == SDL_CONTROLLERBUTTONDOWN ? EventType::PadButtonDown : EventType::PadButtonUp;
            out.padButton = static_cast<PadButton>(button);
            return true;
        }
        case SDL_CONTROLLERDEVICEADDED:
            openGamepad(e.cdevice.which);
            out.type = EventType::PadAdded;
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            closeGamepad(e.cdevice.which);
            out.type = EventType::PadRemoved;
            return true;
        default: return false;
        }
    }

    // The added event carries a device index; handles are kept by the instance id that
    // the removed event carries.
    void openGamepad(int deviceIndex) {
        SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
        if (!pad) return;
        const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
        if (auto it = gamepads_.find(id); it != gamepads_.end()) SDL_GameControllerClose(it->second);
        gamepads_[id] = pad;
        const char* path = SDL_GameControllerPath(pad);
        const bool watched = ownWait_ && wait_.watchDevice(int(id), path);
        if (watched)
            unwatchedPads_.erase(id);
        else
            unwatchedPads_.insert(id);
        const char* name = SDL_GameControllerName(pad);
        zg::log(zg::LogLevel::Info, "input", "gamepad connected: %s (%s)", name ? name : "?",
                watched ? "input wakes the window" : "looked at on a timer");
    }

    void closeGamepad(SDL_JoystickID id) {
        auto it = gamepads_.find(id);
        if (it == gamepads_.end()) return;
        SDL_GameControllerClose(it->second);
        gamepads_.erase(it);
        wait_.unwatchDevice(int(id));
        unwatchedPads_.erase(id);
    }

    void setIcon(const std::string& path) {
        int w = 0, h = 0, channels = 0;
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) {
            zg::log(zg::LogLevel::Warn, "window", "icon %s: %s", path.c_str(), "can't fopen");
            return;
        }
        stbi_uc* pixels = stbi_load_from_file(file, &w, &h, &channels, 4);
        std::fclose(file);
        if (!pixels) {
            zg::log(zg::LogLevel::Warn, "window", "icon %s: %s", path.c_str(), stbi_failure_reason());
            return;
        }
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
        if (surface) {
            SDL_SetWindowIcon(window_, surface);
            SDL_FreeSurface(surface);
        }
        stbi_image_free(pixels);
    }

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    // Declared before the wait that points at it, so it outlives it.
    std::unique_ptr<DisplayHooks> display_;
    EventWait wait_;
    bool ownWait_ = false;
    std::atomic<bool> waiting_{false};
    std::atomic<bool> foreignQueued_{false};
    Uint64 foreignRecheckUntil_ = 0;
    std::atomic<int> wakes_{0};
    std::thread::id uiThread_;
    Uint32 wakeEventType_ = 0; // SDL's own wait only
    bool polledPads_ = false;
    std::unordered_set<SDL_JoystickID> unwatchedPads_;
    std::unordered_set<SDL_Scancode> heldKeys_;
    // The modifiers of the key press just translated, while the events it made are read.
    std::optional<Uint16> pressedMods_;
    // Whether the toolkit takes typed text now; it starts with none.
    bool textWanted_ = false;
    // The pointer's place on the screen at the latest motion; none before the first.
    std::optional<std::pair<int, int>> lastGlobalPointer_;
    Uint64 lastPadInput_ = 0;
    bool padInputSeen_ = false;
    Uint64 lastPadLook_ = 0;
    Uint64 rumbleEndsAt_ = UINT64_MAX;
    Uint64 displaySettleAt_ = UINT64_MAX;
    std::vector<Uint64> deviceLooks_; // latest first
    FullscreenMode mode_ = FullscreenMode::Windowed;
    // Where the window was before it went full screen, for going back without a manager.
    SDL_Rect windowed_{0, 0, 0, 0};
    std::unordered_map<SDL_JoystickID, SDL_GameController*> gamepads_;
    std::array<SDL_Cursor*, 3> cursors_{};
    int currentCursor_ = -1;
    float lastScale_ = 1.0f;
    float contentScale_ = 1.0f;
    bool scalePending_ = false;
};

} // namespace

zg::Result<std::unique_ptr<Window>> createWindow(const WindowConfig& config) {
    auto window = std::make_unique<SdlWindow>();
    auto made = window->create(config);
    if (!made) return zg::fail(made.error());
    return std::unique_ptr<Window>(std::move(window));
}

} // namespace zui::sdl

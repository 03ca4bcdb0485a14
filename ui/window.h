#pragma once
// The toolkit's only view of the windowing system. Everything above this line is
// written against zui::Window and zui::InputEvent, never against a windowing library.
#include "ui/input_event.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zui {

// A GL context the window can make for the renderer's OpenGL back-end.
class GlSurface {
public:
    virtual ~GlSurface() = default;
    // Creates an OpenGL 3.3 core context for the window and makes it current.
    virtual bool createGlContext(std::string& error) = 0;
    virtual void destroyGlContext() = 0;
    virtual void swapBuffers() = 0;
    // 1 waits for vertical blank, 0 does not. False when refused.
    virtual bool setSwapInterval(int interval) = 0;
};

struct WindowInfo {
    std::int32_t width = 0;  // drawable area in pixels
    std::int32_t height = 0;
    float scale = 1.0f;      // display scale, 1.0 for 100 %
    std::int32_t refreshHz = 60;
    void* osWindow = nullptr;  // the X11 window id, as a pointer-sized value
    void* osDisplay = nullptr; // the X11 display connection
    std::uint8_t osHandleType = 0;
    GlSurface* glSurface = nullptr; // the window's GL context maker, null when none
};

// What the desktop's folder chooser answered.
struct FolderChoice {
    std::string path;          // the chosen folder; empty when none was chosen
    bool unavailable = false;  // no chooser answered at all on this desktop
};

class Window {
public:
    virtual ~Window() = default;
    virtual WindowInfo info() = 0;
    // Blocks until one event is available (true) or the time-out passes (false).
    // Negative waits without limit; 0 returns false at once.
    virtual bool waitEvent(InputEvent& event, std::int32_t timeoutMs) = 0;
    virtual bool pollEvent(InputEvent& event) = 0;
    // Any thread: makes a waiting or the next waitEvent return one Wake event.
    virtual void wake() = 0;
    virtual void setFullscreen(FullscreenMode mode) = 0;
    virtual FullscreenMode fullscreenMode() = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void startTextInput() = 0;
    virtual void stopTextInput() = 0;
    // Whether typed characters arrive as Text events now; windows that do not track it
    // always deliver them.
    virtual bool textInputActive() { return true; }
    // Whether losing the keyboard focus means another window came in front of this one: a
    // window manager stacks the windows and gives the focus to the one in front. Without
    // one the focus goes wherever a program sets it, and says nothing of what is seen.
    virtual bool focusFollowsFront() { return true; }
    virtual void setClipboardText(const std::string& text) = 0;
    virtual std::string clipboardText() = 0;
    virtual void setCursor(CursorKind kind) = 0;
    virtual void show() = 0;
    virtual void rumble(float strength, std::uint32_t durationMs) = 0;
    // Automation: the size a desktop at this scale gives a window asked for at this size
    // in desktop units (its pixels grow with the scale, held to the screen). True when the
    // pixel size changes, which a Resized event then reports.
    virtual bool resizeAtDesktopScale(int width, int height, float desktopScale) {
        (void)width, (void)height, (void)desktopScale;
        return false;
    }
    // Automation: asks for this size in desktop units at the desktop's own scale, as the
    // size the window opens at is asked for. True when the pixel size changes, which a
    // Resized event then reports.
    virtual bool resize(int width, int height) {
        (void)width, (void)height;
        return false;
    }
    // Returns at once; the callback later runs once on the UI thread with the answer.
    virtual void pickFolder(const std::string& startFolder, std::function<void(FolderChoice)> done) = 0;
};

} // namespace zui

#pragma once
// One blocking poll() over every source of input the SDL window has: the display server's
// connection, a wake-up descriptor other threads signal, the devices of open gamepads and
// the folder input devices appear in. The UI thread sleeps here until one of them has
// something, instead of letting SDL wake it every millisecond to look.
#include <cstdint>
#include <unordered_map>

namespace zui::sdl {

// What one wait saw; several may be true at once, none when the time ran out.
struct WaitReady {
    bool display = false; // the display connection has data, or already-read events
    bool wake = false;    // signal() was called since the last wait
    bool pads = false;    // a watched gamepad device has input
    bool devices = false; // something appeared in, left or changed in the input-device folder
};

// How the display connection is prepared around a wait (X11 and Wayland each need their own
// steps so no event already read off the socket sits unseen while the thread sleeps).
class DisplayHooks {
public:
    virtual ~DisplayHooks() = default;
    virtual int fd() = 0;
    // Sends buffered requests; false when events are already queued client-side, so the
    // caller must pump instead of sleeping.
    virtual bool beforeBlock() = 0;
    virtual void afterBlock() = 0;
};

class EventWait {
public:
    EventWait();
    ~EventWait();
    EventWait(const EventWait&) = delete;
    EventWait& operator=(const EventWait&) = delete;

    // False when the wake-up descriptor could not be made; the caller then waits another way.
    bool usable() const { return wakeFd_ >= 0; }
    // Null for none: then only wakes, gamepads and time end a wait. Not owned.
    void setDisplay(DisplayHooks* display) { display_ = display; }

    // Any thread, any number of times: the current or next wait returns with `wake`.
    void signal();

    // Watches the device node of an open gamepad (its own read-only descriptor; input is
    // drained here, the device's events are read by whoever owns it). False when `path` is
    // empty or can't be opened, and the caller must look at that gamepad on a timer.
    bool watchDevice(int id, const char* path);
    void unwatchDevice(int id);
    // Whether arrivals and removals of input devices end a wait (the folder exists and could
    // be watched); otherwise the caller looks for them on a timer.
    bool watchingDeviceFolder() const { return folderFd_ >= 0; }

    // Blocks until something is ready or `timeoutMs` passes (negative: no limit, 0: a look).
    WaitReady wait(int timeoutMs);

    // How many times a wait of any EventWait in this process has returned, for tests and
    // benchmarks that check the UI thread sleeps.
    static std::uint64_t returns();

private:
    int wakeFd_ = -1;
    int folderFd_ = -1;
    DisplayHooks* display_ = nullptr;
    std::unordered_map<int, int> deviceFds_; // gamepad id -> descriptor
};

} // namespace zui::sdl

#pragma once
// A virtual X display of the test's own, for scripts about the window against the whole
// screen: an Xvfb server, optionally with a window manager (openbox) managing it. The bare
// screen is painted one colour no screen of the launcher uses, so that what the launcher
// covers can be told from what it leaves bare.
#include <string>
#include <sys/types.h>

namespace zg::uiscript {

class OwnDisplay {
public:
    OwnDisplay() = default;
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    // `size` as "1920x1080"; `manager` empty or "openbox". Returns an error text, empty
    // when the display is up (and managed, with a manager).
    std::string start(const std::string& size, const std::string& manager, const std::string& work);
    void stop();

    // The value of DISPLAY for programs on this display.
    const std::string& name() const { return name_; }

    // "ok ..." when nothing of the bare screen shows (the launcher covers the whole display),
    // else "error ..." with the area it covers; the picture is kept in the work folder.
    std::string filledReport();

private:
    bool waitForManager(int seconds);

    std::string name_, work_;
    void* display_ = nullptr;  // the X connection, kept open so the server keeps its state
    pid_t server_ = -1, manager_ = -1;
    int width_ = 0, height_ = 0;
};

} // namespace zg::uiscript

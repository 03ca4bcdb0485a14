#pragma once
// The launcher's window on a script's own display, minimised or covered as a player does
// (`server window iconify`, `restore`, `cover`, `uncover`): the window manager unmaps and
// maps it, another window takes the keyboard, and SDL reports all of it to the launcher as
// it does a player's, which nothing injected into the toolkit shows.
#include <string>

namespace zg::uiscript {

class DisplayWindow {
public:
    DisplayWindow() = default;
    ~DisplayWindow();
    DisplayWindow(const DisplayWindow&) = delete;
    DisplayWindow& operator=(const DisplayWindow&) = delete;

    // `display` as DISPLAY names it. Returns an error text, empty when connected.
    std::string open(const std::string& display);
    // "ok ..." once the X server holds the window as asked, else "error ...":
    //   iconify  the window manager minimises the launcher's window (it is unmapped);
    //   restore  it is shown again and given the keyboard;
    //   cover    a window the size of the display is shown over it and takes the keyboard;
    //   uncover  that window goes and the launcher's window takes the keyboard again.
    std::string act(const std::string& what);
    // Lets the display go; before its server ends, which a connection would not outlive.
    void close();

private:
    void* display_ = nullptr;
    unsigned long iconified_ = 0, cover_ = 0;
};

} // namespace zg::uiscript

#pragma once
// The keyboard of a script's own display, pressed through the X server (XTest): the window
// system makes the key events and SDL translates them as it does a player's, key press and
// the text it types alike, which keys injected into the toolkit never show.
#include <string>

namespace zg::uiscript {

class DisplayKeyboard {
public:
    DisplayKeyboard() = default;
    ~DisplayKeyboard();
    DisplayKeyboard(const DisplayKeyboard&) = delete;
    DisplayKeyboard& operator=(const DisplayKeyboard&) = delete;

    // `display` as DISPLAY names it. Returns an error text, empty when connected.
    std::string open(const std::string& display);
    // The X keyboard layout (setxkbmap's name, "de"); an error text, empty when set.
    std::string setLayout(const std::string& layout);
    // "ok ..." once every chord is pressed and released in the launcher's window, else
    // "error ...". Chords are separated by blanks, their keys by "+", pressed in order and
    // released the other way round; a key is an X key name ("equal", "KP_Add", "q") or one
    // of ctrl, shift, alt, super and altgr (the right Alt key, which types the third
    // character of a key on layouts that have one).
    std::string press(const std::string& chords);
    // Lets the display go; before its server ends, which a connection would not outlive.
    void close();

private:
    void* display_ = nullptr;
    std::string name_;
};

} // namespace zg::uiscript

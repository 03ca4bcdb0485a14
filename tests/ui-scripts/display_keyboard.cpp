/*
 * Types on an X display by turning key names into keycodes and sending them as XTest events.
 * open() connects and keeps the display's name, which setLayout() hands to a setxkbmap process, so
 * both press() and setLayout() come after it. press() first finds the launcher's window and gives
 * it the focus, because fake key events go wherever the keyboard focus is.
 */
#include "tests/ui-scripts/display_keyboard.h"

#include "tests/ui-scripts/launcher_window.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace zg::uiscript {
namespace {

Display* x(void* p) { return static_cast<Display*>(p); }

// The keycode of the key whose XKB name is `name` ("RALT"), whatever the layout puts on it.
KeyCode keyNamed(Display* d, const char* name) {
    XkbDescPtr xkb = XkbGetMap(d, 0, XkbUseCoreKbd);
    if (!xkb) return 0;
    KeyCode found = 0;
    // XKB key names are four bytes with no terminator when all are used, as in "RALT", so the
    // comparison is bounded by XkbKeyNameLength. A keycode of 0 means not found.
    if (XkbGetNames(d, XkbKeyNamesMask, xkb) == Success && xkb->names && xkb->names->keys) {
        for (int k = xkb->min_key_code; k <= xkb->max_key_code && !found; ++k)
            if (std::strncmp(xkb->names->keys[k].name, name, XkbKeyNameLength) == 0) found = static_cast<KeyCode>(k);
    }
    XkbFreeKeyboard(xkb, 0, True);
    return found;
}

KeyCode keycodeOf(Display* d, const std::string& key) {
    // Looked up by the key's place, since the keysym on the right Alt key differs between layouts.
    if (key == "altgr") return keyNamed(d, "RALT");
    std::string name = key;
    if (key == "ctrl") name = "Control_L";
    else if (key == "shift") name = "Shift_L";
    else if (key == "alt") name = "Alt_L";
    else if (key == "super") name = "Super_L";
    const KeySym sym = XStringToKeysym(name.c_str());
    // Gives 0 both for a name X doesn't know and for a keysym no key carries; press() reports
    // either as an error.
    return sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
}

} // namespace

DisplayKeyboard::~DisplayKeyboard() { close(); }

void DisplayKeyboard::close() {
    if (display_) XCloseDisplay(x(display_));
    display_ = nullptr;
}

std::string DisplayKeyboard::open(const std::string& display) {
    name_ = display;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return "cannot open display " + display;
    // Stored before the XTEST check, so that close() also releases a connection for which open()
    // returned an error.
    display_ = d;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) return "the display has no XTEST extension";
    return {};
}

std::string DisplayKeyboard::setLayout(const std::string& layout) {
    std::vector<std::string> args = {"setxkbmap", "-display", name_, layout};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return "cannot start setxkbmap (scripts/setup installs it)";
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "setxkbmap " + layout + " failed";
    return {};
}

std::string DisplayKeyboard::press(const std::string& chords) {
    Display* d = x(display_);
    if (!d) return "error the script has no display of its own (#! display)";
    const Window window = launcherWindowOn(d);
    if (!window) return "error no launcher window is shown on the display";
    // Where no window manager gives it, the window takes the keyboard as a click would.
    XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
    std::istringstream words(chords);
    std::string chord;
    int pressed = 0;
    while (words >> chord) {
        std::vector<KeyCode> keys;
        std::size_t start = 0;
        // The bound includes the end of the chord so that a trailing plus is noticed: in "ctrl+"
        // the plus is at 4, start becomes 5, which equals the size, and the empty key is refused
        // instead of ctrl being pressed alone.
        while (start <= chord.size()) {
            const std::size_t plus = chord.find('+', start);
            const std::string key = chord.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
            const KeyCode code = key.empty() ? 0 : keycodeOf(d, key);
            // Every key of a chord is resolved before its first event is sent, so an unknown key
            // leaves none held down. Chords earlier in the text have been pressed by then.
            if (!code) return "error no key " + (key.empty() ? chord : key) + " on this keyboard";
            keys.push_back(code);
            if (plus == std::string::npos) break;
            start = plus + 1;
        }
        for (KeyCode k : keys) XTestFakeKeyEvent(d, k, True, CurrentTime);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
        XSync(d, False);
        ++pressed;
    }
    return "ok pressed " + std::to_string(pressed) + " chords";
}

} // namespace zg::uiscript

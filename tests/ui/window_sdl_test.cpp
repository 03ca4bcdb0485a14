/*
 * Drives a real SDL window through SDL's process-wide event queue: the tests push hand-made SDL
 * events and check which InputEvents pollEvent or waitEvent give back, in what order, and which
 * are dropped. The queue and the keyboard's modifier state outlive a test, so the window fixture
 * empties the queue before a test body runs, and tests that set modifiers put them back. The
 * folder chooser tests change PATH and the session bus address of the whole process and restore
 * both afterwards.
 */
#include "core/main_queue.h"
#include "tests/support/temp_dir.h"
#include "ui/sdl/event_wait.h"
#include "ui/sdl/folder_chooser.h"
#include "ui/sdl/sdl_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

using zui::EventType;
using zui::InputEvent;

// googletest builds a new fixture for each test, so no window is shared. When SetUp skips or
// fails, the test body does not run, and the bodies can therefore use the window without a null
// check.
class SdlWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        zui::sdl::WindowConfig config;
        config.title = "window test";
        config.width = 960;
        config.height = 600;
        config.iconPath = "/nonexistent/icon.png"; // a missing icon still gives a window
        auto made = zui::sdl::createWindow(config);
        ASSERT_TRUE(made) << made.error().message;
        window = std::move(*made);
        InputEvent e;
        // Creating a window queues events of its own. They are read away here, or the first
        // pollEvent of a test would return one of them instead of what the test pushed.
        while (window->pollEvent(e)) {
        }
    }

    static void push(const SDL_Event& e) {
        // SDL_PushEvent takes a non-const pointer and stamps the time into the event. With a copy
        // the caller's event stays as it was and can be pushed again.
        SDL_Event copy = e;
        // 1 means queued; 0 would mean an event filter refused it. The assertion ends only this
        // helper, not the test that called it.
        ASSERT_EQ(SDL_PushEvent(&copy), 1);
    }
    static void pushKey(Uint32 type, SDL_Keycode sym, bool repeat = false) {
        SDL_Event e;
        // Zeroing leaves the modifiers and the window id at 0, so a key pushed this way has
        // nothing held with it.
        SDL_zero(e);
        e.type = type;
        e.key.keysym.sym = sym;
        e.key.repeat = repeat ? 1 : 0;
        push(e);
    }

    std::unique_ptr<zui::Window> window;
};

// A dropped event does not end a poll: with F3's press and release at the front of the queue, the
// first pollEvent already returns the F5 press behind them. The keypad's plus comes out as the
// same key as any other plus.
TEST_F(SdlWindowTest, KeysOutsideTheTableProduceNoEvent) {
    pushKey(SDL_KEYDOWN, SDLK_F3);
    pushKey(SDL_KEYUP, SDLK_F3);
    pushKey(SDL_KEYDOWN, SDLK_F5, true);
    pushKey(SDL_KEYUP, SDLK_F5);
    pushKey(SDL_KEYDOWN, SDLK_a);
    pushKey(SDL_KEYDOWN, SDLK_KP_PLUS);
    InputEvent e;
    ASSERT_TRUE(window->pollEvent(e));
    EXPECT_EQ(e.type, EventType::KeyDown);
    EXPECT_EQ(int(e.key), 23);
    EXPECT_EQ(e.repeat, 1);
    ASSERT_TRUE(window->pollEvent(e));
    EXPECT_EQ(e.type, EventType::KeyUp);
    EXPECT_EQ(int(e.key), 23);
    ASSERT_TRUE(window->pollEvent(e));
    EXPECT_EQ(e.key, zui::Key::A);
    ASSERT_TRUE(window->pollEvent(e));
    EXPECT_EQ(e.key, zui::Key::Plus);
    EXPECT_FALSE(window->pollEvent(e));
}

// With a timeout of 0, waitEvent returns false although a key is queued, and leaves it there for
// pollEvent. A caller that wants what is already queued has to poll.
TEST_F(SdlWindowTest, ZeroTimeoutDoesNotLookAtTheQueue) {
    pushKey(SDL_KEYDOWN, SDLK_ESCAPE);
    InputEvent e;
    EXPECT_FALSE(window->waitEvent(e, 0));
    ASSERT_TRUE(window->pollEvent(e));
    EXPECT_EQ(e.key, zui::Key::Escape);
}

TEST_F(SdlWindowTest, WakesFromTwoThreadsGiveTwoWakeEvents) {
    std::thread a([&] { window->wake(); });
    std::thread b([&] { window->wake(); });
    a.join();
    b.join();
    int wakes = 0;
    InputEvent e;
    // Other events may come between the wakes and are passed over. The loop ends at the second
    // wake, or once 200 ms go by without an event.
    while (window->waitEvent(e, 200)) {
        if (e.type == EventType::Wake) ++wakes;
        if (wakes == 2) break;
    }
    EXPECT_EQ(wakes, 2);
    // Some other event may still be queued here; only a third wake fails the test.
    EXPECT_FALSE(window->pollEvent(e) && e.type == EventType::Wake);
}

// A move translates to no event. Five of them arrive over about 25 ms of the 50 ms wait, and none
// may make it return early or count as an event.
TEST_F(SdlWindowTest, WaitSpendsItsDeadlineOnDroppedEvents) {
    std::thread feeder([] {
        for (int i = 0; i < 5; ++i) {
            SDL_Event e;
            SDL_zero(e);
            e.type = SDL_WINDOWEVENT;
            e.window.event = SDL_WINDOWEVENT_MOVED;
            SDL_PushEvent(&e);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    InputEvent e;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(window->waitEvent(e, 50));
    // The limit is 45 ms rather than 50 to leave room for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    feeder.join();
}

TEST_F(SdlWindowTest, PointerWheelAndModifiers) {
    // SDL's mouse events have no modifier field, so ctrl and shift in the result come from this
    // global state.
    SDL_SetModState(KMOD_LCTRL);
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 10;
    e.button.y = 20;
    push(e);
    SDL_zero(e);
    e.type = SDL_MOUSEWHEEL;
    // The integer y stays 0, so the -1 expected below can come only from preciseY, with its sign
    // turned because the direction is flipped.
    e.wheel.preciseY = 1;
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    e.wheel.mouseX = 5;
    e.wheel.mouseY = 6;
    push(e);

    InputEvent out;
    ASSERT_TRUE(window->pollEvent(out));
    EXPECT_EQ(out.type, EventType::MouseDown);
    EXPECT_EQ(out.button, 3);
    EXPECT_EQ(out.ctrl, 1);
    EXPECT_EQ(out.shift, 0);
    // Window units times the pixel density are drawable pixels.
    const zui::WindowInfo info = window->info();
    EXPECT_FLOAT_EQ(out.x, 10 * info.scale);
    EXPECT_FLOAT_EQ(out.y, 20 * info.scale);
    ASSERT_TRUE(window->pollEvent(out));
    EXPECT_EQ(out.type, EventType::Wheel);
    EXPECT_FLOAT_EQ(out.wheelY, -1);
    EXPECT_FLOAT_EQ(out.x, 5 * info.scale);
    EXPECT_EQ(out.ctrl, 1);
    // The modifier state belongs to the process; left set, Ctrl would show up in later tests.
    SDL_SetModState(KMOD_NONE);
}

TEST_F(SdlWindowTest, GamepadEventsTranslate) {
    struct AxisCase {
        Sint16 value;
        float expected;
    };
    // Dividing by 32767 alone would turn -32768 into about -1.00003, which EXPECT_FLOAT_EQ
    // rejects, so the result has to be limited to -1. 16384 gives about 0.50002. A value of 0 is
    // still reported, as an event like the others.
    for (const AxisCase c : {AxisCase{-32768, -1.0f}, AxisCase{16384, 16384.0f / 32767.0f}, AxisCase{0, 0.0f}}) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = SDL_CONTROLLER_AXIS_TRIGGERLEFT;
        e.caxis.value = c.value;
        push(e);
        InputEvent out;
        ASSERT_TRUE(window->pollEvent(out));
        EXPECT_EQ(out.type, EventType::PadAxisMotion);
        EXPECT_EQ(out.padAxis, zui::PadAxis::LeftTrigger);
        EXPECT_FLOAT_EQ(out.axisValue, c.expected);
    }
    struct ButtonCase {
        Uint8 sdl;
        int expected; // -1: dropped
    };
    // The expected numbers are zui's own order, not SDL's: SDL counts Guide as 5 and Start as 6,
    // here they are 6 and 5. A plain cast from the SDL button would fail these rows.
    for (const ButtonCase c : {ButtonCase{SDL_CONTROLLER_BUTTON_A, 0}, ButtonCase{SDL_CONTROLLER_BUTTON_Y, 3},
                               ButtonCase{SDL_CONTROLLER_BUTTON_GUIDE, 6}, ButtonCase{SDL_CONTROLLER_BUTTON_START, 5},
                               ButtonCase{SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 7},
                               ButtonCase{SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 12},
                               ButtonCase{SDL_CONTROLLER_BUTTON_MISC1, -1}}) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = c.sdl;
        push(e);
        InputEvent out;
        if (c.expected < 0) {
            EXPECT_FALSE(window->pollEvent(out));
            continue;
        }
        ASSERT_TRUE(window->pollEvent(out));
        EXPECT_EQ(out.type, EventType::PadButtonDown);
        EXPECT_EQ(int(out.padButton), c.expected);
    }
    // A gamepad that was never opened still reports its removal once.
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_CONTROLLERDEVICEREMOVED;
    // An instance id that no opened device has.
    e.cdevice.which = 4242;
    push(e);
    InputEvent out;
    ASSERT_TRUE(window->pollEvent(out));
    EXPECT_EQ(out.type, EventType::PadRemoved);
    EXPECT_FALSE(window->pollEvent(out));
    window->rumble(1.5f, 100); // no gamepads: nothing happens
}

TEST_F(SdlWindowTest, WindowEventsAndTextInputStartsOff) {
    EXPECT_FALSE(window->textInputActive());

    struct Case {
        Uint8 sdl;
        EventType expected;
    };
    // Several SDL events share one result: minimized and hidden both give Hidden; restored, shown
    // and maximized all give Shown. Each case is polled before the next is pushed, so a mismatch
    // points at its own row.
    for (const Case c : {Case{SDL_WINDOWEVENT_CLOSE, EventType::Quit}, Case{SDL_WINDOWEVENT_EXPOSED, EventType::Wake},
                         Case{SDL_WINDOWEVENT_FOCUS_GAINED, EventType::FocusGained},
                         Case{SDL_WINDOWEVENT_FOCUS_LOST, EventType::FocusLost},
                         Case{SDL_WINDOWEVENT_MINIMIZED, EventType::Hidden}, Case{SDL_WINDOWEVENT_HIDDEN, EventType::Hidden},
                         Case{SDL_WINDOWEVENT_RESTORED, EventType::Shown}, Case{SDL_WINDOWEVENT_SHOWN, EventType::Shown},
                         Case{SDL_WINDOWEVENT_MAXIMIZED, EventType::Shown},
                         Case{SDL_WINDOWEVENT_DISPLAY_CHANGED, EventType::ScaleChanged}}) {
        SDL_Event e;
        // The window id stays 0, so these events name no window, and the window under test must
        // take them all the same.
        SDL_zero(e);
        e.type = SDL_WINDOWEVENT;
        e.window.event = c.sdl;
        push(e);
        InputEvent out;
        ASSERT_TRUE(window->pollEvent(out));
        EXPECT_EQ(out.type, c.expected);
    }
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_TEXTINPUT;
    // Three bytes of UTF-8, an h and a two-byte é, which must arrive unchanged in out.text.
    std::snprintf(e.text.text, sizeof e.text.text, "%s", "h\xC3\xA9");
    InputEvent out;
    // Text while nothing takes it goes nowhere.
    push(e);
    EXPECT_FALSE(window->pollEvent(out));
    window->startTextInput();
    EXPECT_TRUE(window->textInputActive());
    push(e);
    ASSERT_TRUE(window->pollEvent(out));
    EXPECT_EQ(out.type, EventType::Text);
    EXPECT_EQ(out.text, "h\xC3\xA9");
    window->stopTextInput();
    EXPECT_FALSE(window->textInputActive());
    // The same event is dropped, delivered and dropped again; only startTextInput and
    // stopTextInput between the pushes make the difference.
    push(e);
    EXPECT_FALSE(window->pollEvent(out));
}

// A key press and the text it types, in the order SDL queues them: the text of a chord with
// Ctrl, Alt or the Super key is not typed (whatever the keyboard holds by the time the queue
// is read); AltGr as the Mode key still types its character. The right Alt key is AltGr only
// where the layout makes it so (tests/ui/window_keyboard_test.cpp); on this display's US
// layout it is a plain Alt.
TEST_F(SdlWindowTest, TextTypedWithAChordIsNotTextButAltGrStillTypes) {
    // One key press with the modifiers held and the text that follows it; typed says whether that
    // text must come out as a Text event.
    struct Case {
        const char* name;
        SDL_Keycode sym;
        Uint16 mods;
        const char* text;
        bool typed;
    };
    const Case cases[] = {
        {"plain", SDLK_EQUALS, KMOD_NONE, "=", true},
        {"shift", SDLK_EQUALS, KMOD_LSHIFT, "+", true},
        {"ctrl plus", SDLK_EQUALS, KMOD_LCTRL | KMOD_LSHIFT, "+", false},
        {"ctrl keypad plus", SDLK_KP_PLUS, KMOD_RCTRL, "+", false},
        {"ctrl minus", SDLK_MINUS, KMOD_LCTRL, "-", false},
        {"ctrl zero", SDLK_0, KMOD_LCTRL, "0", false},
        {"alt", SDLK_q, KMOD_LALT, "q", false},
        {"super", SDLK_q, KMOD_LGUI, "q", false},
        {"a key outside the table", SDLK_q, KMOD_LCTRL, "q", false},
        {"right alt, a plain alt here", SDLK_q, KMOD_RALT, "q", false},
        {"right alt with ctrl beside it", SDLK_q, KMOD_LCTRL | KMOD_RALT, "q", false},
        {"mode", SDLK_e, KMOD_MODE, "\xE2\x82\xAC", true},
        {"both alts", SDLK_q, KMOD_LALT | KMOD_RALT, "@", false},
    };
    window->startTextInput();
    for (const Case& c : cases) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = c.sym;
        // The modifiers are given only here; SDL_SetModState is not called in this loop. The rows
        // with Ctrl, Alt or Super pass only if the window carries the modifiers of a key press
        // over to the text queued after it.
        e.key.keysym.mod = c.mods;
        push(e);
        SDL_zero(e);
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "%s", c.text);
        push(e);
        InputEvent out;
        std::string typed;
        // A press that yields no KeyDown skips the Ctrl check, but its text is judged like the
        // others.
        while (window->pollEvent(out)) {
            if (out.type == EventType::Text) typed += out.text;
            // The key says what was held with it, also once the chord is let go.
            if (out.type == EventType::KeyDown) {
                EXPECT_EQ(out.ctrl, (c.mods & KMOD_CTRL) ? 1 : 0) << c.name;
            }
        }
        EXPECT_EQ(typed, c.typed ? c.text : "") << c.name;
    }
    // Text an input method commits follows no key press: the keys held as it comes decide.
    for (const Uint16 held : {Uint16(KMOD_NONE), Uint16(KMOD_LCTRL)}) {
        // The last press above held both Alts. With nothing held now this text must still come
        // through, so the modifiers of an old key press may not linger.
        SDL_SetModState(SDL_Keymod(held));
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "%s", "\xE3\x81\x82");
        push(e);
        InputEvent out;
        const bool got = window->pollEvent(out);
        // For Ctrl, both an empty queue and an event other than Text count as right.
        EXPECT_EQ(got && out.type == EventType::Text, held == KMOD_NONE) << held;
    }
    SDL_SetModState(KMOD_NONE);
    window->stopTextInput();
}

TEST_F(SdlWindowTest, InfoAndWindowState) {
    const zui::WindowInfo info = window->info();
    // Lower bounds only, as a window manager may give a window more room than it asked for.
    EXPECT_GE(info.width, 960);
    EXPECT_GE(info.height, 600);
    EXPECT_GT(info.scale, 0);
    EXPECT_GE(info.refreshHz, 2);
    EXPECT_NE(info.glSurface, nullptr);
    EXPECT_EQ(window->fullscreenMode(), zui::FullscreenMode::Windowed);
    // The new mode has to be readable as soon as the call returns; no events are read in between.
    window->setFullscreen(zui::FullscreenMode::Borderless);
    EXPECT_EQ(window->fullscreenMode(), zui::FullscreenMode::Borderless);
    window->setFullscreen(zui::FullscreenMode::Windowed);
    EXPECT_EQ(window->fullscreenMode(), zui::FullscreenMode::Windowed);
    window->setCursor(static_cast<zui::CursorKind>(7));
    window->setTitle("renamed");
    // The clipboard text ends in a three-byte UTF-8 character, so a conversion on the way would
    // show when it is read back.
    window->setClipboardText("copied \xE2\x80\xA6");
    EXPECT_EQ(window->clipboardText(), "copied \xE2\x80\xA6");
}

// How often the calling thread has gone to sleep by itself so far. /proc/thread-self is the thread
// that reads it, so this has to be called on the thread whose waits are measured. Returns 0 if the
// file or the line is missing.
std::uint64_t threadSwitches() {
    std::ifstream in("/proc/thread-self/status");
    std::string line;
    // Matching the start of the line keeps out nonvoluntary_ctxt_switches. The prefix is 24
    // characters long, and stoull skips the tab after it.
    while (std::getline(in, line))
        if (line.starts_with("voluntary_ctxt_switches:")) return std::stoull(line.substr(24));
    return 0;
}

// A timeout of -1 waits without limit. An event that another thread pushes straight into SDL's
// queue must end such a wait just as wake() does.
TEST_F(SdlWindowTest, WaitsWithoutLimitEndOnAWakeOrAnEventQueuedElsewhere) {
    struct Case {
        const char* name;
        std::function<void()> fromAnotherThread;
        EventType expected;
    };
    const Case cases[] = {
        {"wake", [&] { window->wake(); }, EventType::Wake},
        {"queued key", [] { pushKey(SDL_KEYDOWN, SDLK_ESCAPE); }, EventType::KeyDown},
        {"queued quit",
         [] {
             SDL_Event e;
             SDL_zero(e);
             e.type = SDL_QUIT;
             push(e);
         },
         EventType::Quit},
    };
    for (const Case& c : cases) {
        // The thread may queue its event before or after the wait below begins; both orders have
        // to end the wait.
        std::thread other(c.fromAnotherThread);
        InputEvent e;
        ASSERT_TRUE(window->waitEvent(e, -1)) << c.name;
        EXPECT_EQ(e.type, c.expected) << c.name;
        other.join();
    }
}

// SDL 2 gives up sleeping while any joystick is attached; the window's own wait must not.
TEST_F(SdlWindowTest, AnIdleWaitSleepsWithAGamepadAttachedAndStillReadsIt) {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(index)) << "a virtual gamepad has a built-in mapping";
    // The test's own handle, needed to set the button further down; SDL counts opens, so it stands
    // beside any the window holds.
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    ASSERT_NE(pad, nullptr);
    InputEvent e;
    ASSERT_TRUE(window->waitEvent(e, -1));
    EXPECT_EQ(e.type, EventType::PadAdded);

    // Both counters are read right before and right after the wait, so that only this wait is
    // measured.
    const std::uint64_t returns = zui::sdl::EventWait::returns();
    const std::uint64_t switches = threadSwitches();
    EXPECT_FALSE(window->waitEvent(e, 1500));
    // A gamepad whose device can't be watched is looked at twice a second while still, and
    // device arrivals are looked for every few seconds: a handful of wake-ups, where SDL's
    // own wait would have woken about 1,500 times.
    EXPECT_LE(zui::sdl::EventWait::returns() - returns, 8u);
    // 1.5 seconds at two looks a second is about 3 wake-ups, so both limits leave some room. The
    // thread's own count also catches sleeps in short steps that do not pass through EventWait.
    EXPECT_LE(threadSwitches() - switches, 12u);

    // Input on it reaches a wait without limit (the test's window never has focus, which SDL
    // otherwise requires of gamepad input).
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // This only stores the button's state; SDL makes an event of it at its next joystick update,
    // which has to happen while the window waits.
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    ASSERT_TRUE(window->waitEvent(e, -1));
    EXPECT_EQ(e.type, EventType::PadButtonDown);
    EXPECT_EQ(e.padButton, zui::PadButton::A);
    SDL_JoystickClose(pad);
    // Button A is still held when the device goes, so its release is queued ahead of the removal.
    SDL_JoystickDetachVirtual(index);
    // SDL releases what was held before it reports the removal.
    do {
        ASSERT_TRUE(window->waitEvent(e, -1));
    } while (e.type == EventType::PadButtonUp || e.type == EventType::PadAxisMotion);
    EXPECT_EQ(e.type, EventType::PadRemoved);
}

// A stand-in chooser program, put first on PATH.
class FolderChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // Kept apart from an empty string, so that TearDown can unset a variable that was not set
        // before.
        oldBus = bus ? std::optional<std::string>(bus) : std::nullopt;
        // The desktop's own portal stays out of this: the chooser programs are the subject.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
    void TearDown() override {
        ::setenv("PATH", oldPath.c_str(), 1);
        if (oldBus) ::setenv("DBUS_SESSION_BUS_ADDRESS", oldBus->c_str(), 1);
        else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    // Puts a shell script named zenity in front of the real programs. A second call replaces the
    // script, and as PATH is built from oldPath each time, it does not grow.
    void installZenity(const std::string& body) {
        const auto script = dir / "zenity";
        // The temporary stream closes at the end of this statement. Linux refuses to run a file
        // that is still open for writing.
        std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
        ::chmod(script.c_str(), 0755);
        ::setenv("PATH", (dir.path().string() + ":" + oldPath).c_str(), 1);
    }
    // Destroyed with the fixture, after TearDown has taken it off PATH.
    zg::test::TempDir dir;
    std::string oldPath;
    std::optional<std::string> oldBus;
};

TEST_F(FolderChooserTest, AnswerCancelAndMissingChooser) {
    // The script answers with the start folder it was given plus "chosen". To get /games/chosen,
    // the folder must arrive as --filename=/games/ with its closing slash, and the newline from
    // echo must be cut off.
    installZenity("for a in \"$@\"; do case \"$a\" in --filename=*) echo \"${a#--filename=}chosen\";; esac; done");
    EXPECT_EQ(zui::sdl::runFolderChooser("/games", "t").path, "/games/chosen");
    // A chooser that fails without output counts as cancelled: the path is empty, but unavailable
    // stays false.
    installZenity("exit 1");
    EXPECT_EQ(zui::sdl::runFolderChooser("/games", "t").path, "");
    EXPECT_FALSE(zui::sdl::runFolderChooser("/games", "t").unavailable);
    ::setenv("PATH", dir.path().c_str(), 1);
    // PATH now holds only this folder, so removing the script leaves no chooser to find.
    std::filesystem::remove(dir / "zenity");
    EXPECT_EQ(zui::sdl::runFolderChooser("", "t").path, "");
    EXPECT_TRUE(zui::sdl::runFolderChooser("", "t").unavailable);
}

TEST_F(SdlWindowTest, PickFolderAnswersOnceThroughTheMainQueue) {
    zg::test::TempDir dir;
    const char* path = std::getenv("PATH");
    const std::string oldPath = path ? path : "";
    ::setenv("PATH", dir.path().c_str(), 1); // no chooser at all
    int calls = 0;
    // Not empty, so that an empty answer can be told from a callback that never ran.
    std::string answer = "unset";
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::optional<std::string> oldBus = bus ? std::optional<std::string>(bus) : std::nullopt;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    bool unavailable = false;
    // The callback writes to locals of this test by reference, so the test has to stay in its loop
    // until the answer has come.
    window->pickFolder("", [&](zui::FolderChoice chosen) {
        ++calls;
        answer = std::move(chosen.path);
        unavailable = chosen.unavailable;
    });
    InputEvent e;
    // At most 100 rounds of 100 ms, about 10 seconds, before the checks below fail. The callback
    // runs inside drain() on this thread, so calls needs no lock.
    for (int i = 0; i < 100 && calls == 0; ++i) {
        window->waitEvent(e, 100); // the post wakes nothing here; the queue is drained by hand
        zg::mainQueue().drain();
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    if (oldBus) ::setenv("DBUS_SESSION_BUS_ADDRESS", oldBus->c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answer, "");
    EXPECT_TRUE(unavailable);
}

} // namespace

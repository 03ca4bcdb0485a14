#pragma once
// The one record in which every window and input event reaches the toolkit.
#include <cstdint>
#include <string>

namespace zui {

enum class EventType : std::uint8_t {
    None = 0,
    Quit = 1,
    Resized = 2,
    ScaleChanged = 3,
    FocusGained = 4,
    FocusLost = 5,
    WillEnterBackground = 6,
    DidEnterForeground = 7,
    MouseMove = 8,
    MouseDown = 9,
    MouseUp = 10,
    Wheel = 11,
    KeyDown = 12,
    KeyUp = 13,
    Text = 14,
    PadButtonDown = 15,
    PadButtonUp = 16,
    PadAxisMotion = 17,
    PadAdded = 18,
    PadRemoved = 19,
    Wake = 20,
    // The window is minimised or hidden, or shown again (restored, mapped): what is drawn
    // in it can be seen only between a Shown and the next Hidden.
    Hidden = 21,
    Shown = 22,
};

enum class Key : std::int16_t {
    None = 0,
    Up = 1,
    Down = 2,
    Left = 3,
    Right = 4,
    Enter = 5,
    Escape = 6,
    Backspace = 7,
    Delete = 8,
    Tab = 9,
    Space = 10,
    Home = 11,
    End = 12,
    PageUp = 13,
    PageDown = 14,
    A = 15,
    C = 16,
    V = 17,
    X = 18,
    Z = 19,
    F = 20,
    L = 21,
    F1 = 22,
    F5 = 23,
    F11 = 24,
    F12 = 25,
    Plus = 26,
    Minus = 27,
    Zero = 28,
};

// Named by position on a standard controller.
enum class PadButton : std::uint8_t {
    A = 0,
    B = 1,
    X = 2,
    Y = 3,
    View = 4,
    Menu = 5,
    Guide = 6,
    LB = 7,
    RB = 8,
    DpadUp = 9,
    DpadDown = 10,
    DpadLeft = 11,
    DpadRight = 12,
    LeftStick = 13,
    RightStick = 14,
};

enum class PadAxis : std::int32_t { LeftX = 0, LeftY = 1, RightX = 2, RightY = 3, LeftTrigger = 4, RightTrigger = 5 };

enum class CursorKind : std::int32_t { Arrow = 0, Hand = 1, Text = 2 };

enum class FullscreenMode : std::int32_t { Windowed = 0, Borderless = 1, Exclusive = 2 };

// Fields a type does not use are zero (text empty); the modifier flags are set for every type.
struct InputEvent {
    EventType type = EventType::None;
    float x = 0;      // pixels of the drawable area from the left
    float y = 0;      // pixels from the top
    float wheelX = 0; // positive to the right
    float wheelY = 0; // positive away from the user
    std::int32_t button = 0; // 1 left, 2 middle, 3 right, 4 and 5 side buttons
    Key key = Key::None;
    std::uint8_t ctrl = 0;
    std::uint8_t shift = 0;
    std::uint8_t alt = 0;
    std::uint8_t repeat = 0;
    PadButton padButton = PadButton::A;
    PadAxis padAxis = PadAxis::LeftX;
    float axisValue = 0; // -1..1; triggers 0..1
    std::string text;    // UTF-8, Text events
    // MouseMove: the pointer stayed where it was on the screen and the window moved or
    // resized under it, which is no sign of a hand on the mouse.
    std::uint8_t pointerStill = 0;

    // Back to all zero, keeping the text's storage.
    void clear() {
        type = EventType::None;
        x = y = wheelX = wheelY = 0;
        button = 0;
        key = Key::None;
        ctrl = shift = alt = repeat = pointerStill = 0;
        padButton = PadButton::A;
        padAxis = PadAxis::LeftX;
        axisValue = 0;
        text.clear();
    }
};

} // namespace zui

#pragma once
// The trailer player's state machine: what the caller's operations and the decoding
// engine's reports do to the published state. Plain data with no lock and no thread of
// its own; the player applies it under its mutex, and tests drive it with made-up events.
#include <cstdint>
#include <string>

#include "platform/video_player.h"

namespace zg::platform::desktop {

// What the engine reports. Values are fixed: logs and tests name them by number.
enum class EngineEvent : int {
    Error = 5,
    Pause = 9,
    LoadedMetadata = 10,
    LoadedData = 11,
    Waiting = 12,
    Playing = 13,
    Seeked = 17,
    Ended = 19,
    DurationChange = 21,
};

// The first parameter of an Error report: why playback failed.
enum class EngineError : int {
    Aborted = 1,
    Network = 2,
    Decode = 3,
    SourceNotSupported = 4,
};

// Durations above this many seconds are treated as unknown.
inline constexpr double kLongestDuration = 10000000.0;

struct PlaybackMachine {
    PlaybackState state = PlaybackState::Idle;
    VideoInfo info;
    double position = 0;
    std::string errorText;
    // The caller asked to play and has not paused since.
    bool playRequested = false;
    // A frame should be produced although the video is not playing (first picture after
    // opening, picture after a seek).
    bool wantFrame = false;
    // The engine's snapshot (size, duration, seekable) must be read again.
    bool infoDirty = false;

    void open();
    void play();
    void pause();
    // Clamps to 0 .. duration when the duration is known; returns the target.
    double seek(double seconds);
    // An open that failed before the engine could report anything.
    void openFailed(std::string text);
    // Applies one engine report (an event number, its two parameters). True for the
    // events the machine knows: the listener is then told.
    bool apply(int event, int param1, std::uint32_t param2);
};

// "0x%08X": eight upper-case hexadecimal digits.
std::string resultHex(std::uint32_t code);
// The text of an Error report.
std::string engineErrorText(int param1, std::uint32_t param2);

} // namespace zg::platform::desktop

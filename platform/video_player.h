#pragma once
// zg::platform::VideoPlayer: plays one trailer from a URL and hands its decoded frames to
// the UI as plain RGBA pixel buffers, so the UI draws video with its own renderer.
//
// Threads: every member may be called from any thread (the UI calls them from the main
// thread). Getters take the player's lock briefly (`muted` takes none); the queuing
// operations (open, play, pause, seek, setMuted, setVolume) never wait for the player's
// own thread. The listener is called on the player's threads without its lock held; it
// may call the getters and takeFrame, must not destroy the player, and should only
// schedule work (a redraw) for the UI thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"

namespace zg::platform {

enum class PlaybackState : std::uint8_t {
    Idle = 0,
    Opening = 1,
    Paused = 2,
    Playing = 3,
    Buffering = 4,
    Ended = 5,
    Error = 6,
};

// The timing snapshot.
struct VideoInfo {
    // The video's own size in pixels; 0 until known.
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Seconds; 0 while unknown, for endless sources and above 10000000 s.
    double duration = 0;
    bool seekable = false;

    friend bool operator==(VideoInfo const&, VideoInfo const&) = default;
};

class VideoPlayer {
public:
    virtual ~VideoPlayer() = default;

    // Called after every state, time or frame change; an empty function removes it. The
    // previous listener is destroyed under the player's lock.
    virtual void setListener(std::function<void()> listener) = 0;
    // Resets to Opening (error text, snapshot and position cleared; a requested play is
    // kept) and loads the URL in the background. Fails at once, with kind Unsupported,
    // only when the decoder cannot work on this system; every later failure shows as
    // state Error with errorText.
    virtual std::expected<void, zg::Error> open(std::string const& url) = 0;
    // Paused or Ended becomes Buffering; Playing follows when frames flow.
    virtual void play() = 0;
    // Playing or Buffering becomes Paused; a pause while Opening makes the clip open paused.
    virtual void pause() = 0;
    // Seconds; clamped to 0 .. duration when the duration is known. Ended becomes Paused,
    // and one frame at the target is shown even while paused.
    virtual void seek(double seconds) = 0;
    virtual void setMuted(bool muted) = 0;
    // 0 .. 1 (values outside are clamped); lost when no clip was opened yet.
    virtual void setVolume(float volume) = 0;

    virtual PlaybackState state() const = 0;
    // Seconds.
    virtual double position() const = 0;
    virtual VideoInfo info() const = 0;
    virtual bool muted() const = 0;
    // Meaningful in state Error.
    virtual std::string errorText() const = 0;
    // The largest frame the caller wants, in pixels; 0 (and negative values, taken as 0)
    // means no limit. Frames are scaled down to fit, keeping their aspect ratio and at
    // least 2 pixels a side, never enlarged. Takes effect with the next frame.
    virtual void setOutputSize(int width, int height) = 0;
    // When a frame the caller has not taken is ready: swaps `pixels` with it (RGBA8, alpha
    // 255, rows top to bottom, width * height * 4 bytes; the old buffer goes back to the
    // player for reuse), sets the size and returns true. Otherwise false, nothing changed.
    virtual bool takeFrame(std::vector<std::uint8_t>& pixels, int& width, int& height) = 0;
};

} // namespace zg::platform

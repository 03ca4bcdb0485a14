#pragma once
// VideoController: the trailer's playback as the gallery shows it. It wraps one platform
// player, made only when playback is first asked for, forwards play, pause, seek, mute and
// the frame size to it, and folds the player's states and failures into VideoState.
// Main thread only; the player reports changes through `onEvent`, on its own threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/video_player.h"

namespace zg::features {

enum class VideoState : int {
    Poster = 0,
    Loading = 1,
    Playing = 2,
    Paused = 3,
    Ended = 4,
    Error = 5,
    Unsupported = 6,
};

// "poster", "loading", ...; "?" for any other value.
std::string_view videoStateName(VideoState state);

// "m:ss", or "h:mm:ss" from one hour on; "0:00" for negative and non-finite values; times
// beyond the 32-bit range of seconds print as the largest one.
std::string formatMediaTime(double seconds);

class VideoController {
public:
    using PlayerFactory = std::function<std::unique_ptr<platform::VideoPlayer>()>;

    // `makePlayer` may be empty and may return no player (playback is then unsupported).
    // `onEvent` becomes the listener of every player made here: it must be safe to call
    // from any thread.
    VideoController(PlayerFactory makePlayer, std::function<void()> onEvent);
    ~VideoController();
    VideoController(VideoController const&) = delete;
    VideoController& operator=(VideoController const&) = delete;

    // A different URL closes the player and clears the error and unsupported marks; the
    // same URL changes nothing.
    void setSource(std::string const& url);
    // Makes and opens a new player; true when it opened.
    bool ensurePlayer();
    void play();
    void togglePlay();
    void pause();
    // Detaches the listener, then destroys the player.
    void close();
    // Clamped to 0 .. duration - 0.05 when the duration is known, else to 0 and above.
    void seek(double seconds);
    void skip(double deltaSeconds);
    void toggleMute();
    void setOutputSize(int width, int height);

    VideoState state() const;
    // Opening, playing or buffering.
    bool isActive() const;
    double position() const;
    double duration() const;
    std::string errorText() const;
    bool takeFrame(std::vector<std::uint8_t>& pixels, int& width, int& height);

    bool hasPlayer() const { return player != nullptr; }
    bool isMuted() const { return muted; }
    std::string const& source() const { return url; }

private:
    PlayerFactory makePlayer;
    std::function<void()> onEvent;
    std::unique_ptr<platform::VideoPlayer> player;
    std::string url;
    std::string error;
    bool unsupported = false;
    bool muted = false;
    int outputWidth = 0, outputHeight = 0;
};

} // namespace zg::features

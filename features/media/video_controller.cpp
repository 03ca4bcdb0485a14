/*
 * Runs one trailer's playback through a platform player that is made on the first request to play
 * and dropped by close(). play() and togglePlay() go through ensurePlayer(), which leaves behind
 * an opened player, an error text or the unsupported mark. state() folds these three into one
 * VideoState, so callers need not know whether a player exists. The mute flag and the output size
 * are kept here and handed to each new player. The URL has to be set before playback, since asking
 * to play an empty one ends in an error.
 */
#include "features/media/video_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace zg::features {

using platform::PlaybackState;

std::string_view videoStateName(VideoState state) {
    switch (state) {
    case VideoState::Poster: return "poster";
    case VideoState::Loading: return "loading";
    case VideoState::Playing: return "playing";
    case VideoState::Paused: return "paused";
    case VideoState::Ended: return "ended";
    case VideoState::Error: return "error";
    case VideoState::Unsupported: return "unsupported";
    }
    return "?";
}

// Fractions are cut off, not rounded: 59.9 gives "0:59", and 3725 gives "1:02:05".
std::string formatMediaTime(double x) {
    if (!std::isfinite(x) || x < 0) return "0:00";
    // Clamped before the conversion: a double beyond the range has no 32-bit value.
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    long s = static_cast<long>(static_cast<std::int32_t>(std::min(x, kMax)));
    char text[32];
    if (s > 3599) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

VideoController::VideoController(PlayerFactory makePlayer, std::function<void()> onEvent)
    : makePlayer(std::move(makePlayer)), onEvent(std::move(onEvent)) {}

VideoController::~VideoController() { close(); }

void VideoController::setSource(std::string const& newUrl) {
    if (newUrl == url) return;
    close();
    url = newUrl;
    error.clear();
    unsupported = false;
}

// An empty URL and a missing factory are turned away before the current player is closed. After
// that the old player is destroyed before the new one is made, so the controller never owns two.
bool VideoController::ensurePlayer() {
    if (url.empty()) {
        error = "No trailer available";
        return false;
    }
    if (!makePlayer) {
        unsupported = true;
        return false;
    }
    error.clear();
    close();
    player = makePlayer();
    if (!player) {
        unsupported = true;
        return false;
    }
    // The listener, mute and size are set before open(), so they are already in place when opening
    // starts to report.
    player->setListener(onEvent);
    player->setMuted(muted);
    if (outputWidth > 0 && outputHeight > 0) player->setOutputSize(outputWidth, outputHeight);
    auto opened = player->open(url);
    if (opened) return true;
    // The failure is copied into this object's own fields because close() destroys the player;
    // state() and errorText() then answer without one.
    if (opened.error().kind == zg::Error::Kind::Unsupported) unsupported = true;
    else error = opened.error().message;
    close();
    return false;
}

void VideoController::play() {
    if (!player) {
        if (ensurePlayer()) player->play();
        return;
    }
    if (player->state() == PlaybackState::Ended) player->seek(0);
    player->play();
}

void VideoController::togglePlay() {
    // The mark stays until setSource() gets a different URL, so pressing again does not retry.
    if (unsupported) return;
    if (!player) {
        if (ensurePlayer()) player->play();
        return;
    }
    switch (player->state()) {
    case PlaybackState::Opening:
    case PlaybackState::Playing:
    case PlaybackState::Buffering: player->pause(); return;
    case PlaybackState::Paused: play(); return;
    case PlaybackState::Ended:
        player->seek(0);
        player->play();
        return;
    // A player that is idle or has failed is replaced by a fresh one, not resumed.
    default:
        close();
        if (ensurePlayer()) player->play();
        return;
    }
}

void VideoController::pause() {
    if (player) player->pause();
}

void VideoController::close() {
    if (!player) return;
    player->setListener({});
    player.reset();
}

// With a duration of 60 s a request for 75 s goes to 59.95 s. For a clip of 0.05 s or less the
// upper bound would not be above zero, and std::clamp is undefined when its bounds are reversed,
// so the target is simply 0.
void VideoController::seek(double t) {
    if (!player) return;
    double d = player->info().duration;
    double target;
    if (d > 0) target = d - 0.05 > 0 ? std::clamp(t, 0.0, d - 0.05) : 0.0;
    else target = t < 0 ? 0 : t;
    player->seek(target);
}

void VideoController::skip(double delta) {
    if (player) seek(player->position() + delta);
}

void VideoController::toggleMute() {
    muted = !muted;
    if (player) player->setMuted(muted);
}

void VideoController::setOutputSize(int width, int height) {
    outputWidth = width;
    outputHeight = height;
    if (player) player->setOutputSize(width, height);
}

// The unsupported mark outranks the player's own state. Buffering is reported as Loading, so a
// stall during playback looks the same as opening.
VideoState VideoController::state() const {
    if (unsupported) return VideoState::Unsupported;
    if (!player) return error.empty() ? VideoState::Poster : VideoState::Error;
    switch (player->state()) {
    case PlaybackState::Idle: return VideoState::Poster;
    case PlaybackState::Opening: return VideoState::Loading;
    case PlaybackState::Paused: return VideoState::Paused;
    case PlaybackState::Playing: return VideoState::Playing;
    case PlaybackState::Buffering: return VideoState::Loading;
    case PlaybackState::Ended: return VideoState::Ended;
    case PlaybackState::Error: return VideoState::Error;
    }
    return VideoState::Poster;
}

// Opening and buffering count as active, so select() also pauses a trailer that has not shown a
// picture yet.
bool VideoController::isActive() const {
    if (!player || unsupported) return false;
    PlaybackState s = player->state();
    return s == PlaybackState::Opening || s == PlaybackState::Playing || s == PlaybackState::Buffering;
}

double VideoController::position() const { return player ? player->position() : 0; }

double VideoController::duration() const { return player ? player->info().duration : 0; }

// A failure during playback is read from the live player; one from ensurePlayer() was stored in
// `error`.
std::string VideoController::errorText() const {
    if (player && player->state() == PlaybackState::Error) return player->errorText();
    return error;
}

// Without a player the result is false and the arguments are left as they were.
bool VideoController::takeFrame(std::vector<std::uint8_t>& pixels, int& width, int& height) {
    return player && player->takeFrame(pixels, width, height);
}

} // namespace zg::features

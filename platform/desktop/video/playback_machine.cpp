/*
 * Turns caller requests and numbered engine reports into one published playback state. The
 * caller's side records the wish to play in playRequested, and apply combines that wish with what
 * the engine reports, so Waiting and Playing change the state only while it is set. An error or
 * the end of the video clears the wish, and play must be called again. The functions only set
 * fields such as wantFrame and infoDirty; acting on them is left to the owner.
 */
#include "platform/desktop/video/playback_machine.h"

#include <cstdio>

namespace zg::platform::desktop {

std::string resultHex(std::uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

std::string engineErrorText(int param1, std::uint32_t param2) {
    std::string code = resultHex(param2);
    switch (static_cast<EngineError>(param1)) {
    case EngineError::Aborted: return "Playback was aborted";
    case EngineError::Network: return "The trailer could not be downloaded (" + code + ")";
    case EngineError::Decode: return "The trailer could not be decoded (" + code + ")";
    case EngineError::SourceNotSupported: return "This video format is not supported on this system (" + code + ")";
    }
    // Reached for a reason outside the four known ones, such as 7, which the cast lets through
    // unchanged.
    return "Playback failed (" + code + ")";
}

void PlaybackMachine::open() {
    state = PlaybackState::Opening;
    errorText.clear();
    info = VideoInfo{};
    position = 0;
    wantFrame = true;
}

void PlaybackMachine::play() {
    // While Opening, only the wish is recorded; the metadata report later picks Buffering or
    // Paused from it.
    if (state == PlaybackState::Paused || state == PlaybackState::Ended) state = PlaybackState::Buffering;
    playRequested = true;
}

void PlaybackMachine::pause() {
    playRequested = false;
    if (state == PlaybackState::Playing || state == PlaybackState::Buffering) state = PlaybackState::Paused;
}

double PlaybackMachine::seek(double seconds) {
    double target = seconds;
    // With a duration of 90, a target of 120 becomes 90 and -5 becomes 0; with a duration of 0 the
    // target passes unchanged.
    if (info.duration > 0) target = target < 0 ? 0 : (target > info.duration ? info.duration : target);
    wantFrame = true;
    position = target;
    if (state == PlaybackState::Ended) state = PlaybackState::Paused;
    return target;
}

void PlaybackMachine::openFailed(std::string text) {
    state = PlaybackState::Error;
    errorText = std::move(text);
    playRequested = false;
}

bool PlaybackMachine::apply(int event, int param1, std::uint32_t param2) {
    auto metadata = [this] {
        infoDirty = true;
        // Later duration changes refresh the info but leave a running or paused state alone.
        if (state == PlaybackState::Opening) state = playRequested ? PlaybackState::Buffering : PlaybackState::Paused;
    };
    switch (static_cast<EngineEvent>(event)) {
    case EngineEvent::Error:
        state = PlaybackState::Error;
        playRequested = false;
        errorText = engineErrorText(param1, param2);
        return true;
    case EngineEvent::Pause:
        // A late pause report must not hide the end or an error.
        if (state != PlaybackState::Ended && state != PlaybackState::Error) state = PlaybackState::Paused;
        return true;
    case EngineEvent::LoadedMetadata:
    case EngineEvent::DurationChange: metadata(); return true;
    case EngineEvent::LoadedData:
    case EngineEvent::Seeked: wantFrame = true; return true;
    case EngineEvent::Waiting:
        if (playRequested) state = PlaybackState::Buffering;
        return true;
    case EngineEvent::Playing:
        if (playRequested) state = PlaybackState::Playing;
        return true;
    case EngineEvent::Ended:
        state = PlaybackState::Ended;
        playRequested = false;
        wantFrame = false;
        if (info.duration > 0) position = info.duration;
        return true;
    }
    return false;
}

} // namespace zg::platform::desktop

/*
 * Scales float samples by a gain, pushes them into SDL's queue for the default device, and reports
 * how much is still unplayed so the player can work out what is being heard. A nonzero device_
 * marks the output as open; while it is zero, queue, setPaused and clear do nothing. The audio
 * subsystem must already be up for open to succeed.
 */
#include "platform/desktop/video/audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>

#include "core/log.h"

namespace zg::platform::desktop {

bool AudioOutput::initSubsystem() {
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [] {
        available = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (!available) zg::log(zg::LogLevel::Info, "video", "no audio output (%s): trailers play silently", SDL_GetError());
    });
    return available;
}

AudioOutput::~AudioOutput() { close(); }

bool AudioOutput::open() {
    if (device_) return true;
    if (!SDL_WasInit(SDL_INIT_AUDIO)) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    // No callback selects SDL's queue mode; allowing no changes makes SDL convert for the
    // hardware, so queue can rely on float samples.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) {
        zg::log(zg::LogLevel::Info, "video", "no audio device (%s): trailers play silently", SDL_GetError());
        return false;
    }
    rate_ = have.freq;
    channels_ = have.channels;
    return true;
}

void AudioOutput::close() {
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
    rate_ = channels_ = 0;
}

void AudioOutput::queue(float const* samples, std::size_t count, float gain) {
    if (!device_) return;
    while (count > 0) {
        // Goes through scratch_ in pieces, leaving the caller's samples unscaled: 10000 floats go
        // out as 4096, 4096 and 1808.
        std::size_t n = std::min(count, std::size(scratch_));
        for (std::size_t i = 0; i < n; ++i) scratch_[i] = samples[i] * gain;
        SDL_QueueAudio(device_, scratch_, static_cast<Uint32>(n * sizeof(float)));
        samples += n;
        count -= n;
    }
}

double AudioOutput::queuedSeconds() const {
    if (!device_ || rate_ <= 0 || channels_ <= 0) return 0;
    // Bytes over bytes per second: at 48000 Hz stereo, 192000 queued bytes / (4 * 2 * 48000) is
    // 0.5 s.
    return static_cast<double>(SDL_GetQueuedAudioSize(device_)) / (sizeof(float) * channels_ * rate_);
}

void AudioOutput::setPaused(bool paused) {
    if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void AudioOutput::clear() {
    if (device_) SDL_ClearQueuedAudio(device_);
}

} // namespace zg::platform::desktop

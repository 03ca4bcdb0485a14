#pragma once
// The trailer's sound: interleaved float samples queued to the default SDL 2 audio device.
// Player thread only. Without a device (no sound server, CI) open fails and the player
// keeps time with the steady clock instead.
#include <cstddef>
#include <cstdint>

namespace zg::platform::desktop {

class AudioOutput {
public:
    AudioOutput() = default;
    ~AudioOutput();
    AudioOutput(AudioOutput const&) = delete;
    AudioOutput& operator=(AudioOutput const&) = delete;

    // Starts SDL's audio subsystem once per process; call from the main thread before the
    // first player exists. False when there is no audio driver.
    static bool initSubsystem();

    // Opens the default device paused; false when there is none.
    bool open();
    void close();
    bool isOpen() const { return device_ != 0; }
    int rate() const { return rate_; }
    int channels() const { return channels_; }

    // Queues `count` floats (frames times channels) multiplied by `gain`.
    void queue(float const* samples, std::size_t count, float gain);
    // Seconds of sound queued and not yet played.
    double queuedSeconds() const;
    void setPaused(bool paused);
    void clear();

private:
    std::uint32_t device_ = 0;
    int rate_ = 0;
    int channels_ = 0;
    float scratch_[4096];
};

} // namespace zg::platform::desktop

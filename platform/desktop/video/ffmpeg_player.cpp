// The player thread runs the commands the public operations queue, owns the decoder and
// the sound output, keeps the playback clock and publishes frames. Everything shared with
// callers sits under `mutex`; the decoder, clock, sound and scaler belong to the thread.
#include "platform/desktop/video/video_player.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/log.h"
#include "platform/desktop/request_rules.h"
#include "platform/desktop/video/audio_output.h"
#include "platform/desktop/video/frame_scaler.h"
#include "platform/desktop/video/media_decoder.h"
#include "platform/desktop/video/playback_machine.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace zg::platform::desktop {

bool isAllowedTrailerUrl(std::string const& url) {
    if (url.empty()) return false;
    return crackUrl(url, false).has_value();
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// Decoded pictures kept ahead of the clock while playing.
constexpr std::size_t kPicturesAhead = 6;
// Sound kept queued ahead of what is heard.
constexpr double kSoundAhead = 0.5;
// The clock follows the sound when they drift further apart than this.
constexpr double kSyncTolerance = 0.04;

// Media time that runs with the steady clock while started.
class MediaClock {
public:
    double now() const {
        if (!running_) return base_;
        return base_ + std::chrono::duration<double>(SteadyClock::now() - since_).count();
    }
    void start() {
        if (running_) return;
        since_ = SteadyClock::now();
        running_ = true;
    }
    void stop() {
        base_ = now();
        running_ = false;
    }
    void set(double t) {
        base_ = t;
        since_ = SteadyClock::now();
    }
    bool running() const { return running_; }

private:
    double base_ = 0;
    SteadyClock::time_point since_{};
    bool running_ = false;
};

struct Picture {
    AVFrame* frame = nullptr;
    double time = 0;
};

class FfmpegVideoPlayer final : public VideoPlayer {
public:
    FfmpegVideoPlayer(NetworkOptions network, MediaLimits limits)
        : decoder_([this] { return abortIo_.load() || pendingOpens_.load() > 0; }, limits, std::move(network)) {
        thread_ = std::thread([this] { run(); });
    }

    ~FfmpegVideoPlayer() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        abortIo_ = true;
        wake_.notify_all();
        thread_.join();
    }

    void setListener(std::function<void()> listener) override {
        std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
    }

    std::expected<void, zg::Error> open(std::string const& url) override {
        {
            std::lock_guard lock(mutex_);
            machine_.open();
        }
        ++pendingOpens_;
        queue([this, url] { openSource(url); });
        return {};
    }

    void play() override {
        {
            std::lock_guard lock(mutex_);
            machine_.play();
        }
        queue([this] { enginePlay(); });
    }

    void pause() override {
        {
            std::lock_guard lock(mutex_);
            machine_.pause();
        }
        queue([this] { enginePause(); });
    }

    void seek(double seconds) override {
        double target;
        {
            std::lock_guard lock(mutex_);
            target = machine_.seek(seconds);
        }
        queue([this, target] { engineSeek(target); });
    }

    void setMuted(bool muted) override {
        muted_ = muted;
        queue([this, muted] { engineMuted_ = muted; });
    }

    void setVolume(float volume) override {
        float v = volume < 0 ? 0 : (volume > 1 ? 1 : volume);
        queue([this, v] {
            if (decoder_.isOpen()) engineVolume_ = v;
        });
    }

    PlaybackState state() const override {
        std::lock_guard lock(mutex_);
        return machine_.state;
    }
    double position() const override {
        std::lock_guard lock(mutex_);
        return machine_.position;
    }
    VideoInfo info() const override {
        std::lock_guard lock(mutex_);
        return machine_.info;
    }
    bool muted() const override { return muted_; }
    std::string errorText() const override {
        std::lock_guard lock(mutex_);
        return machine_.errorText;
    }

    void setOutputSize(int width, int height) override {
        std::lock_guard lock(mutex_);
        outputWidth_ = std::max(width, 0);
        outputHeight_ = std::max(height, 0);
    }

    bool takeFrame(std::vector<std::uint8_t>& pixels, int& width, int& height) override {
        std::lock_guard lock(mutex_);
        if (!newFrame_) return false;
        pixels.swap(frontPixels_);
        newFrame_ = false;
        width = frameWidth_;
        height = frameHeight_;
        return true;
    }

private:
    void queue(std::function<void()> command) {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(std::move(command));
        }
        wake_.notify_all();
    }

    void notifyListener() {
        std::function<void()> copy;
        {
            std::lock_guard lock(mutex_);
            copy = listener_;
        }
        if (copy) copy();
    }

    // An engine report: applied under the lock, then the listener hears of it.
    void report(EngineEvent event, int param1 = 0, std::uint32_t param2 = 0) {
        bool known;
        {
            std::lock_guard lock(mutex_);
            known = machine_.apply(static_cast<int>(event), param1, param2);
        }
        if (known) notifyListener();
    }

    void fail(DecodeFailure const& f) {
        zg::log(zg::LogLevel::Warn, "video", "trailer failed: reason %d, code 0x%08X", f.reason, static_cast<unsigned>(f.code));
        closeSource();
        report(EngineEvent::Error, f.reason, f.code);
    }

    void dropPictures() {
        for (auto& p : pictures_) av_frame_free(&p.frame);
        pictures_.clear();
    }

    void closeSource() {
        dropPictures();
        decoder_.close();
        audio_.clear();
        audio_.setPaused(true);
        clock_ = MediaClock{};
        running_ = false;
        atEnd_ = false;
    }

    // ---- commands (player thread) ----
    void openSource(std::string const& url) {
        --pendingOpens_;
        closeSource();
        if (!isAllowedTrailerUrl(url)) {
            {
                std::lock_guard lock(mutex_);
                machine_.openFailed("could not open trailer: only https addresses, or http on this computer, are played (" +
                                    resultHex(static_cast<std::uint32_t>(AVERROR(EPERM))) + ")");
            }
            notifyListener();
            return;
        }
        if (audio_.open()) decoder_.setAudioTarget(audio_.rate(), audio_.channels());
        else decoder_.setAudioTarget(0, 0);
        auto opened = decoder_.open(url);
        if (!opened) {
            // A newer open or the destructor cut this one short: nothing to report.
            if (pendingOpens_.load() > 0 || abortIo_.load()) return;
            fail(opened.error());
            return;
        }
        // The snapshot is known the moment the source opens: callers that see the state
        // change see the size and length with it (the refresh the report asks for follows).
        {
            std::lock_guard lock(mutex_);
            machine_.info = decoder_.info();
        }
        report(EngineEvent::LoadedMetadata);
        report(EngineEvent::LoadedData);
    }

    void enginePlay() {
        if (!decoder_.isOpen()) return;
        // Playing an ended trailer starts it over.
        if (atEnd_) engineSeek(0);
        running_ = true;
        clock_.start();
        audio_.setPaused(false);
        report(EngineEvent::Playing);
    }

    void enginePause() {
        if (!decoder_.isOpen()) return;
        running_ = false;
        clock_.stop();
        audio_.setPaused(true);
        report(EngineEvent::Pause);
    }

    void engineSeek(double target) {
        if (!decoder_.isOpen()) return;
        dropPictures();
        audio_.clear();
        if (!decoder_.seek(target)) {
            zg::log(zg::LogLevel::Warn, "video", "seek to %.3f s failed", target);
            return;
        }
        clock_.set(target);
        atEnd_ = false;
        report(EngineEvent::Seeked);
    }

    // ---- frames (player thread) ----
    // Decodes until a picture is queued; sound met on the way goes to the output.
    // False when nothing more can come (end, failure, interruption).
    bool decodeOne() {
        DecodeFailure f;
        for (;;) {
            switch (decoder_.next(f)) {
            case MediaDecoder::Step::Video: {
                Picture p{av_frame_clone(decoder_.picture()), decoder_.pictureTime()};
                if (p.frame) pictures_.push_back(p);
                return true;
            }
            case MediaDecoder::Step::Audio: {
                auto const& s = decoder_.samples();
                audio_.queue(s.data(), s.size(), engineMuted_ ? 0.f : engineVolume_);
                soundEnd_ = decoder_.samplesTime() + static_cast<double>(s.size()) / (audio_.channels() * audio_.rate());
                if (audio_.queuedSeconds() > 2 * kSoundAhead && !pictures_.empty()) return true;
                continue;
            }
            case MediaDecoder::Step::End: atEnd_ = true; return false;
            case MediaDecoder::Step::Interrupted: return false;
            case MediaDecoder::Step::Failed: fail(f); return false;
            }
        }
    }

    void publish(Picture& p) {
        int outW, outH;
        {
            std::lock_guard lock(mutex_);
            outW = outputWidth_, outH = outputHeight_;
        }
        FrameSize size = fitFrameSize(p.frame->width, p.frame->height, outW, outH);
        if (!scaler_.convert(*p.frame, size, backPixels_)) return;
        {
            std::lock_guard lock(mutex_);
            frameWidth_ = size.width;
            frameHeight_ = size.height;
            newFrame_ = true;
            machine_.wantFrame = false;
            backPixels_.swap(frontPixels_);
        }
        notifyListener();
    }

    // One step while playing; returns how long the thread may sleep.
    std::chrono::microseconds playStep() {
        while (pictures_.size() < kPicturesAhead && !atEnd_ && decoder_.isOpen()) {
            if (!decodeOne()) break;
            if (audio_.isOpen() && decoder_.hasAudio() && audio_.queuedSeconds() < kSoundAhead) continue;
            if (!pictures_.empty() && pictures_.back().time > clock_.now() + 0.2) break;
        }
        if (!decoder_.isOpen()) return std::chrono::microseconds(0);
        // What is heard leads: the clock follows the sound output when it drifts.
        if (audio_.isOpen() && decoder_.hasAudio() && audio_.queuedSeconds() > 0) {
            double heard = soundEnd_ - audio_.queuedSeconds();
            if (std::abs(heard - clock_.now()) > kSyncTolerance) clock_.set(heard);
        }
        double now = clock_.now();
        Picture due{};
        while (!pictures_.empty() && pictures_.front().time <= now) {
            if (due.frame) av_frame_free(&due.frame);
            due = pictures_.front();
            pictures_.pop_front();
        }
        if (due.frame) {
            publish(due);
            av_frame_free(&due.frame);
        }
        double duration;
        {
            std::lock_guard lock(mutex_);
            duration = machine_.info.duration;
            if (machine_.state == PlaybackState::Playing)
                machine_.position = duration > 0 ? std::clamp(now, 0.0, duration) : std::max(now, 0.0);
        }
        if (pictures_.empty() && atEnd_) {
            running_ = false;
            clock_.stop();
            audio_.setPaused(true);
            report(EngineEvent::Ended);
            return std::chrono::microseconds(0);
        }
        if (!pictures_.empty()) {
            double wait = std::clamp(pictures_.front().time - now, 0.002, 0.05);
            return std::chrono::microseconds(static_cast<long>(wait * 1e6));
        }
        return std::chrono::microseconds(6000);
    }

    // A still picture after opening or seeking. Decoding here is deterministic: either a
    // picture comes or none ever will, so the wish is settled in one step.
    void stillStep() {
        while (pictures_.empty() && !atEnd_ && decoder_.isOpen())
            if (!decodeOne()) break;
        // The picture stays queued: playing from here shows it again at its time.
        if (!pictures_.empty()) publish(pictures_.front());
        std::lock_guard lock(mutex_);
        machine_.wantFrame = false;
    }

    void run() {
        for (;;) {
            std::deque<std::function<void()>> work;
            bool infoDirty, needFrame, playing;
            {
                std::unique_lock lock(mutex_);
                auto hasWork = [this] {
                    return !commands_.empty() || machine_.infoDirty || running_ ||
                           (machine_.wantFrame && decoder_.isOpen() && machine_.state != PlaybackState::Error);
                };
                wake_.wait(lock, [&] { return stopping_ || hasWork(); });
                if (stopping_) break;
                work.swap(commands_);
                infoDirty = machine_.infoDirty;
                machine_.infoDirty = false;
            }
            for (auto& command : work) command();
            if (!decoder_.isOpen()) continue;
            if (infoDirty) {
                {
                    std::lock_guard lock(mutex_);
                    machine_.info = decoder_.info();
                }
                notifyListener();
            }
            {
                std::lock_guard lock(mutex_);
                playing = running_;
                needFrame = machine_.wantFrame && machine_.state != PlaybackState::Error;
            }
            std::chrono::microseconds sleep{0};
            if (playing) sleep = playStep();
            else if (needFrame) stillStep();
            if (sleep.count() > 0) {
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, sleep, [this] { return stopping_ || !commands_.empty(); });
            }
        }
        closeSource();
        audio_.close();
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> commands_;
    std::function<void()> listener_;
    bool stopping_ = false;
    PlaybackMachine machine_;
    std::atomic<bool> muted_{false};
    int outputWidth_ = 0, outputHeight_ = 0;
    std::vector<std::uint8_t> frontPixels_, backPixels_;
    int frameWidth_ = 0, frameHeight_ = 0;
    bool newFrame_ = false;

    // Set by the destructor, and counted up by open until the player thread takes the
    // open: FFmpeg's network waits give up on either.
    std::atomic<bool> abortIo_{false};
    std::atomic<int> pendingOpens_{0};

    // Player thread only ("running_" is read under the lock by the wait predicate and
    // written only by the thread itself).
    MediaDecoder decoder_;
    AudioOutput audio_;
    RgbaScaler scaler_;
    MediaClock clock_;
    std::deque<Picture> pictures_;
    bool running_ = false;
    bool atEnd_ = false;
    bool engineMuted_ = false;
    float engineVolume_ = 1;
    double soundEnd_ = 0;

    std::thread thread_;
};

} // namespace

std::unique_ptr<VideoPlayer> makeVideoPlayer(NetworkOptions network, MediaLimits limits) {
    AudioOutput::initSubsystem();
    return std::make_unique<FfmpegVideoPlayer>(std::move(network), limits);
}

} // namespace zg::platform::desktop

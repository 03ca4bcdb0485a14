#pragma once
// One opened trailer: demuxing and decoding with FFmpeg, on the player thread only.
// Sources are held to what a trailer is: https (or http to this machine) read through the
// launcher's own HTTP transport, so certificates are checked with its CA configuration and
// every redirect hop meets the same address rule as the first URL; FFmpeg opens no
// source of its own (no files, no concatenation, no inline data, no network),
// MP4 or Matroska/WebM containers only (no playlists that name further sources), and the
// player's limits on picture size, bytes read and length.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/network.h"
#include "platform/video_player.h"

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace zg::platform::desktop {

struct MediaLimits {
    int maxWidth = 4096;
    int maxHeight = 4096;
    // Bytes that arrive from the source: of every request, seeks and new connections included,
    // and the ones dropped before a wanted byte too.
    std::int64_t maxBytes = std::int64_t{2} << 30;
    // Playback ends here even when the source goes on.
    double maxSeconds = 4 * 3600.0;
    // From the start of an open to the first picture (or the end of a source that has none):
    // a source past it fails as not downloaded, however it still trickles in.
    std::chrono::milliseconds firstPicture{30000};
};

// Why an open or a read failed: an EngineError value and FFmpeg's error number as a
// 32-bit code for the message.
struct DecodeFailure {
    int reason = 0;
    std::uint32_t code = 0;
};

// The containers a trailer may come in. No FFmpeg protocol is allowed: the bytes come
// through TrailerSource, and a container that names further sources cannot reach them.
inline constexpr const char* kTrailerFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm";
inline constexpr const char* kTrailerProtocols = "none";

class TrailerSource;

class MediaDecoder {
public:
    enum class Step { Video, Audio, End, Failed, Interrupted };

    // `interrupted` is polled while FFmpeg waits on the network; true gives up the wait.
    // `network` is the CA configuration trailer connections are checked against.
    MediaDecoder(std::function<bool()> interrupted, MediaLimits limits = {}, NetworkOptions network = {});
    ~MediaDecoder();
    MediaDecoder(MediaDecoder const&) = delete;
    MediaDecoder& operator=(MediaDecoder const&) = delete;

    // The URL must already have passed the address rules.
    std::expected<void, DecodeFailure> open(std::string const& url);
    void close();
    bool isOpen() const { return format_ != nullptr; }
    VideoInfo info() const { return info_; }
    bool hasAudio() const { return audio_ != nullptr; }

    // Audio is decoded to interleaved float at this rate and channel count; 0 drops it.
    void setAudioTarget(int rate, int channels);

    // Reads and decodes until one picture (Video: picture(), pictureTime()) or one block
    // of audio (Audio: samples(), samplesTime()) is ready, the source ends, fails, or
    // `interrupted` says stop.
    Step next(DecodeFailure& failure);
    // Owned by the decoder until the next call of next, seek or close.
    AVFrame* picture() { return picture_; }
    double pictureTime() const { return pictureTime_; }
    std::vector<float> const& samples() const { return samples_; }
    double samplesTime() const { return samplesTime_; }

    // Continues from the key frame at or before `seconds`; pictures and audio before it
    // are dropped. False when the source cannot seek there.
    bool seek(double seconds);

private:
    Step drainVideo(DecodeFailure& failure, bool& got);
    Step drainAudio(bool& got);
    bool overLimit() const;
    bool pastFirstPictureBound() const;
    // The failure of a step that gave up: the bound to the first picture, when that is why.
    DecodeFailure givenUp(int averror) const;
    bool sizeRefused() const;

    std::function<bool()> interrupted_;
    MediaLimits limits_;
    NetworkOptions network_;
    std::unique_ptr<HttpTransport> transport_;
    std::unique_ptr<TrailerSource> source_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVFrame* sound_ = nullptr;
    AVPacket* packet_ = nullptr;
    int videoIndex_ = -1, audioIndex_ = -1;
    int audioRate_ = 0, audioChannels_ = 0;
    VideoInfo info_{};
    double pictureTime_ = 0, samplesTime_ = 0;
    std::vector<float> samples_;
    double skipUntil_ = -1;
    double lastPacketEnd_ = 0;
    bool demuxEnded_ = false, videoDrained_ = false, audioDrained_ = false;
    int decodeErrors_ = 0;
    // Armed by open until the first picture or the end; player thread only, like all of it.
    std::optional<std::chrono::steady_clock::time_point> firstPictureDue_;
};

} // namespace zg::platform::desktop

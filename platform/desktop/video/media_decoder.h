#pragma once
// One opened trailer: demuxing and decoding with FFmpeg, on the player thread only.
// Sources are held to what a trailer is: https (or http to this machine) through FFmpeg's
// own network protocols and nothing else (no files, no concatenation, no inline data),
// MP4 or Matroska/WebM containers only (no playlists that name further sources), and the
// player's limits on picture size, bytes read and length.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "platform/video_player.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace zg::platform::desktop {

struct MediaLimits {
    int maxWidth = 4096;
    int maxHeight = 4096;
    // Bytes read from the source, seeks included.
    std::int64_t maxBytes = std::int64_t{2} << 30;
    // Playback ends here even when the source goes on.
    double maxSeconds = 4 * 3600.0;
};

// Why an open or a read failed: an EngineError value and FFmpeg's error number as a
// 32-bit code for the message.
struct DecodeFailure {
    int reason = 0;
    std::uint32_t code = 0;
};

// The containers a trailer may come in and the network protocols that may reach it.
inline constexpr const char* kTrailerFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm";
inline constexpr const char* kTrailerProtocols = "https,tls,http,tcp";

class MediaDecoder {
public:
    enum class Step { Video, Audio, End, Failed, Interrupted };

    // `interrupted` is polled while FFmpeg waits on the network; true gives up the wait.
    MediaDecoder(std::function<bool()> interrupted, MediaLimits limits = {});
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

    std::function<bool()> interrupted_;
    MediaLimits limits_;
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
};

} // namespace zg::platform::desktop

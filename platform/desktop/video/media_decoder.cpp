#include "platform/desktop/video/media_decoder.h"

#include "platform/desktop/video/playback_machine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace zg::platform::desktop {
namespace {

// Bytes the reader keeps ahead of the demuxer.
constexpr std::size_t kReadAhead = std::size_t{4} << 20;
// FFmpeg's own buffer between the source and the demuxer.
constexpr int kIoBufferSize = 64 * 1024;
// How often a wait for bytes looks at the interrupt callback.
constexpr auto kInterruptPoll = std::chrono::milliseconds(20);
constexpr std::int32_t kNetworkTimeoutMs = 20000;
// New requests one playback makes after answers that ended before the announced size, and
// the wait before the first of them, doubled for each next one.
constexpr int kReconnectLimit = 3;
constexpr auto kReconnectDelay = std::chrono::milliseconds(250);

int statusError(int status) {
    switch (status) {
        case 400: return AVERROR_HTTP_BAD_REQUEST;
        case 401: return AVERROR_HTTP_UNAUTHORIZED;
        case 403: return AVERROR_HTTP_FORBIDDEN;
        case 404: return AVERROR_HTTP_NOT_FOUND;
        default: return status >= 500 ? AVERROR_HTTP_SERVER_ERROR : AVERROR_HTTP_OTHER_4XX;
    }
}

// "bytes <first>-<last>/<total>": the first byte and the total (-1 when "*").
bool parseContentRange(std::string const& text, std::int64_t& first, std::int64_t& total) {
    std::string_view v(text);
    if (!v.starts_with("bytes ")) return false;
    v.remove_prefix(6);
    auto dash = v.find('-'), slash = v.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
    auto [p, ec] = std::from_chars(v.data(), v.data() + dash, first);
    if (ec != std::errc{} || p != v.data() + dash) return false;
    auto rest = v.substr(slash + 1);
    if (rest == "*") return total = -1, true;
    auto [q, ec2] = std::from_chars(rest.data(), rest.data() + rest.size(), total);
    return ec2 == std::errc{} && q == rest.data() + rest.size();
}

// Consecutive packets the decoder refuses before the trailer counts as undecodable.
constexpr int kDecodeErrorLimit = 16;
// A source that ends this much before its announced length was cut off.
constexpr double kTruncationSlack = 0.5;

DecodeFailure failure(EngineError reason, int averror) {
    return {static_cast<int>(reason), static_cast<std::uint32_t>(averror)};
}

// Errors that mean "this is not a trailer we can play", as opposed to "it did not arrive".
bool isFormatError(int averror) {
    return averror == AVERROR_INVALIDDATA || averror == AVERROR_DEMUXER_NOT_FOUND || averror == AVERROR_DECODER_NOT_FOUND ||
           averror == AVERROR_STREAM_NOT_FOUND || averror == AVERROR_PATCHWELCOME || averror == AVERROR(ENOSYS) ||
           averror == AVERROR(EINVAL) || averror == AVERROR_PROTOCOL_NOT_FOUND;
}

int interruptCallback(void* opaque) {
    auto* self = static_cast<std::function<bool()>*>(opaque);
    return (*self)() ? 1 : 0;
}

AVCodecContext* openDecoder(AVStream* stream, int threads, std::int64_t maxPixels = 0) {
    AVCodec const* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) return nullptr;
    if (avcodec_parameters_to_context(ctx, stream->codecpar) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    ctx->pkt_timebase = stream->time_base;
    ctx->thread_count = threads;
    // The header's size says nothing about the frames: the decoder refuses to allocate a
    // picture over the limit, and drainVideo checks the size of each one it hands out.
    if (maxPixels > 0) ctx->max_pixels = maxPixels;
    if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
    return ctx;
}

double seconds(std::int64_t ts, AVRational base) {
    return ts == AV_NOPTS_VALUE ? NAN : static_cast<double>(ts) * av_q2d(base);
}

} // namespace

// The bytes of one trailer, read through the launcher's HTTP transport on a reader thread
// that keeps up to kReadAhead bytes ahead of the demuxer. A seek starts a new request
// from the wanted byte ("Range"); a server that never answers a range with one part sends
// the whole body, which is read from its start with the bytes before the wanted one
// dropped. Every byte that arrives counts toward `maxBytes`, dropped ones too.
class TrailerSource {
public:
    TrailerSource(HttpTransport& http, std::string url, std::function<bool()> const& interrupted, std::int64_t maxBytes)
        : http_(http), url_(std::move(url)), interrupted_(interrupted), maxBytes_(maxBytes) {}
    ~TrailerSource() { stopReader(); }
    TrailerSource(TrailerSource const&) = delete;
    TrailerSource& operator=(TrailerSource const&) = delete;

    // Sends the first request and waits for its answer's headers: 0, or an AVERROR.
    int start() {
        startReader(0);
        std::unique_lock lock(mutex_);
        while (!headersIn_) {
            if (interrupted_()) return AVERROR_EXIT;
            moved_.wait_for(lock, kInterruptPoll);
        }
        return failure_;
    }

    bool seekable() {
        std::lock_guard lock(mutex_);
        return ranges_ && size_ > 0;
    }

    // Free of the lock: the interrupt callback asks it while a read holds the lock.
    bool overLimit() const { return received_.load() > maxBytes_; }

    int read(std::uint8_t* out, int want) {
        if (interrupted_()) return AVERROR_EXIT;
        std::unique_lock lock(mutex_);
        for (;;) {
            std::size_t have = buffer_.size() - taken_;
            if (have > 0) {
                std::size_t n = std::min(have, static_cast<std::size_t>(want));
                std::memcpy(out, buffer_.data() + taken_, n);
                taken_ += n;
                position_ += static_cast<std::int64_t>(n);
                moved_.notify_all();
                return static_cast<int>(n);
            }
            if (failure_ < 0) return failure_;
            if (finished_) {
                // The answer ended before the size it announced (a server that dropped a
                // paused reader, say): a new request from here, a few times per playback.
                if (size_ > 0 && position_ < size_) {
                    if (reconnects_ >= kReconnectLimit) return AVERROR(EIO);
                    const auto delay = kReconnectDelay * (1 << reconnects_);
                    ++reconnects_;
                    std::int64_t at = position_;
                    lock.unlock();
                    if (!waitBeforeReconnect(delay)) return AVERROR_EXIT;
                    restart(at);
                    lock.lock();
                    continue;
                }
                return AVERROR_EOF;
            }
            if (interrupted_()) return AVERROR_EXIT;
            moved_.wait_for(lock, kInterruptPoll);
        }
    }

    std::int64_t seek(std::int64_t offset, int whence) {
        std::unique_lock lock(mutex_);
        if (whence & AVSEEK_SIZE) return size_ >= 0 ? size_ : AVERROR(ENOSYS);
        whence &= ~AVSEEK_FORCE;
        std::int64_t target = offset;
        if (whence == SEEK_CUR) target = position_ + offset;
        else if (whence == SEEK_END) {
            if (size_ < 0) return AVERROR(ENOSYS);
            target = size_ + offset;
        } else if (whence != SEEK_SET) return AVERROR(EINVAL);
        if (target < 0) return AVERROR(EINVAL);
        std::int64_t have = static_cast<std::int64_t>(buffer_.size() - taken_);
        if (target >= position_ && target <= position_ + have) {
            taken_ += static_cast<std::size_t>(target - position_);
            position_ = target;
            moved_.notify_all();
            return target;
        }
        const bool pastTheEnd = size_ >= 0 && target >= size_;
        lock.unlock();
        restart(target, pastTheEnd);
        return target;
    }

private:
    // False when playback was given up meanwhile.
    bool waitBeforeReconnect(std::chrono::milliseconds delay) {
        const auto until = std::chrono::steady_clock::now() + delay;
        while (std::chrono::steady_clock::now() < until) {
            if (interrupted_()) return false;
            std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(kInterruptPoll, until - std::chrono::steady_clock::now()));
        }
        return !interrupted_();
    }

    // A new request from byte `at`; none at the end of the source, where reads give EOF.
    void restart(std::int64_t at, bool atEnd = false) {
        stopReader();
        {
            std::lock_guard lock(mutex_);
            buffer_.clear();
            taken_ = 0;
            position_ = at;
            failure_ = 0;
            finished_ = headersIn_ = atEnd;
        }
        if (!atEnd) startReader(at);
    }

    void startReader(std::int64_t at) {
        cancel_ = zg::CancelToken{};
        reader_ = std::thread([this, at, cancel = cancel_] { fetch(at, cancel); });
    }

    void stopReader() {
        {
            std::lock_guard lock(mutex_);
            cancel_.cancel();
        }
        moved_.notify_all();
        if (reader_.joinable()) reader_.join();
    }

    // Reader thread: one request from byte `at` to the end of the answer.
    void fetch(std::int64_t at, zg::CancelToken cancel) {
        HttpRequest request;
        request.url = url_;
        request.headers = {{"Range", "bytes=" + std::to_string(at) + "-"}};
        request.connectTimeoutMs = kNetworkTimeoutMs;
        request.timeoutMs = kNetworkTimeoutMs;
        request.maxResponseBytes = 64 * 1024;  // only error bodies are buffered
        request.cancel = cancel;
        std::int64_t skip = 0;
        request.onHeaders = [&](int status, HttpHeaderMap const& headers) {
            std::lock_guard lock(mutex_);
            auto header = [&](char const* name) {
                auto it = headers.find(name);
                return it == headers.end() ? std::string() : it->second;
            };
            std::int64_t first = 0, total = -1;
            if (status == 206 && parseContentRange(header("content-range"), first, total) && first == at) {
                ranges_ = true;
                if (total >= 0) size_ = total;
            } else if (status == 200 && ranges_) {
                // It answered a range with one part before: a whole body now is not the same
                // source any more (or a server that makes the reader download it again).
                failure_ = AVERROR(EPROTO);
            } else if (status == 200) {
                skip = at;
                std::string length = header("content-length");
                std::int64_t n = -1;
                if (!length.empty() && std::from_chars(length.data(), length.data() + length.size(), n).ec == std::errc{})
                    size_ = n;
            } else {
                failure_ = status == 206 ? AVERROR_INVALIDDATA : statusError(status);
            }
            headersIn_ = true;
            moved_.notify_all();
            return failure_ == 0;
        };
        request.onData = [&](unsigned char const* data, std::size_t size) {
            std::unique_lock lock(mutex_);
            if (received_.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size) > maxBytes_) {
                failure_ = AVERROR(EFBIG);
                moved_.notify_all();
                return false;
            }
            if (skip > 0) {
                auto dropped = static_cast<std::size_t>(std::min<std::int64_t>(skip, static_cast<std::int64_t>(size)));
                data += dropped;
                size -= dropped;
                skip -= static_cast<std::int64_t>(dropped);
                if (size == 0) return !cancel.cancelled();
            }
            moved_.wait(lock, [&] { return cancel.cancelled() || buffer_.size() - taken_ < kReadAhead; });
            if (cancel.cancelled()) return false;
            if (taken_ > 0 && taken_ >= buffer_.size() / 2) {
                buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(taken_));
                taken_ = 0;
            }
            buffer_.insert(buffer_.end(), data, data + size);
            moved_.notify_all();
            return true;
        };
        auto sent = http_.send(request);
        std::lock_guard lock(mutex_);
        if (cancel.cancelled()) return;
        if (!sent && failure_ == 0) {
            zg::log(zg::LogLevel::Warn, "video", "trailer source: %s (%s)", sent.error().message.c_str(), sent.error().code.c_str());
            failure_ = sent.error().kind == zg::Error::Kind::Cancelled ? AVERROR_EXIT
                       : sent.error().kind == zg::Error::Kind::InvalidData ? AVERROR(EPERM)
                                                                : AVERROR(EIO);
        }
        finished_ = headersIn_ = true;
        moved_.notify_all();
    }

    HttpTransport& http_;
    std::string const url_;
    std::function<bool()> const& interrupted_;
    std::thread reader_;
    zg::CancelToken cancel_;

    std::mutex mutex_;
    std::condition_variable moved_;
    std::vector<std::uint8_t> buffer_;
    std::size_t taken_ = 0;       // bytes of buffer_ already read
    std::int64_t position_ = 0;   // source offset of buffer_[taken_]
    std::int64_t size_ = -1;      // -1 while unknown
    std::int64_t const maxBytes_;
    std::atomic<std::int64_t> received_{0};  // every byte of every answer, dropped ones included
    int reconnects_ = 0;
    bool ranges_ = false;
    bool headersIn_ = false, finished_ = false;
    int failure_ = 0;
};

namespace {

int readSource(void* opaque, std::uint8_t* buffer, int size) {
    return static_cast<TrailerSource*>(opaque)->read(buffer, size);
}

std::int64_t seekSource(void* opaque, std::int64_t offset, int whence) {
    return static_cast<TrailerSource*>(opaque)->seek(offset, whence);
}

} // namespace

MediaDecoder::MediaDecoder(std::function<bool()> interrupted, MediaLimits limits, NetworkOptions network)
    : interrupted_(std::move(interrupted)), limits_(limits), network_(std::move(network)) {
    // The callback sees the byte budget too, so a source that never ends stops at it.
    auto inner = std::move(interrupted_);
    interrupted_ = [this, inner = std::move(inner)] { return (inner && inner()) || overLimit() || pastFirstPictureBound(); };
}

MediaDecoder::~MediaDecoder() { close(); }

bool MediaDecoder::overLimit() const { return source_ && source_->overLimit(); }

bool MediaDecoder::pastFirstPictureBound() const {
    return firstPictureDue_ && std::chrono::steady_clock::now() >= *firstPictureDue_;
}

DecodeFailure MediaDecoder::givenUp(int averror) const {
    if (pastFirstPictureBound()) return failure(EngineError::Network, AVERROR(ETIMEDOUT));
    return failure(isFormatError(averror) ? EngineError::SourceNotSupported : EngineError::Network, averror);
}

void MediaDecoder::close() {
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    swr_free(&resampler_);
    av_frame_free(&picture_);
    av_frame_free(&sound_);
    av_packet_free(&packet_);
    avformat_close_input(&format_);
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    source_.reset();
    videoIndex_ = audioIndex_ = -1;
    info_ = {};
    samples_.clear();
    skipUntil_ = -1;
    lastPacketEnd_ = 0;
    demuxEnded_ = videoDrained_ = audioDrained_ = false;
    decodeErrors_ = 0;
    firstPictureDue_.reset();
}

std::expected<void, DecodeFailure> MediaDecoder::open(std::string const& url) {
    close();
    // A server that keeps sending a byte now and then never lets the network's idle limit trip.
    firstPictureDue_ = std::chrono::steady_clock::now() + limits_.firstPicture;
    format_ = avformat_alloc_context();
    if (!format_) return std::unexpected(failure(EngineError::Decode, AVERROR(ENOMEM)));
    format_->interrupt_callback.callback = interruptCallback;
    format_->interrupt_callback.opaque = &interrupted_;
    if (!transport_) transport_ = makeHttpTransport("ZenvarGames", network_);
    source_ = std::make_unique<TrailerSource>(*transport_, url, interrupted_, limits_.maxBytes);
    if (int started = source_->start(); started < 0) {
        auto failed = givenUp(started);
        close();
        return std::unexpected(failed);
    }
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (ioBuffer) io_ = avio_alloc_context(ioBuffer, kIoBufferSize, 0, source_.get(), readSource, nullptr, seekSource);
    if (!io_) {
        av_free(ioBuffer);
        close();
        return std::unexpected(failure(EngineError::Decode, AVERROR(ENOMEM)));
    }
    io_->seekable = source_->seekable() ? AVIO_SEEKABLE_NORMAL : 0;
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kTrailerProtocols, 0);
    av_dict_set(&options, "format_whitelist", kTrailerFormats, 0);
    int rc = avformat_open_input(&format_, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        format_ = nullptr;  // freed by FFmpeg on failure; the source and its context are ours
        auto failed = givenUp(rc);
        close();
        return std::unexpected(failed);
    }
    if ((rc = avformat_find_stream_info(format_, nullptr)) < 0) {
        auto failed = givenUp(rc);
        close();
        return std::unexpected(failed);
    }
    videoIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex_ < 0) {
        close();
        return std::unexpected(failure(EngineError::SourceNotSupported, AVERROR_STREAM_NOT_FOUND));
    }
    AVStream* vs = format_->streams[videoIndex_];
    if (vs->codecpar->width <= 0 || vs->codecpar->height <= 0 || vs->codecpar->width > limits_.maxWidth ||
        vs->codecpar->height > limits_.maxHeight) {
        close();
        return std::unexpected(failure(EngineError::SourceNotSupported, AVERROR(ERANGE)));
    }
    video_ = openDecoder(vs, 2, std::int64_t{limits_.maxWidth} * limits_.maxHeight);
    if (!video_) {
        close();
        return std::unexpected(failure(EngineError::SourceNotSupported, AVERROR_DECODER_NOT_FOUND));
    }
    // Without a sound output the sound is not decoded at all; a trailer whose sound cannot
    // be decoded still plays, silently.
    audioIndex_ = audioRate_ > 0 ? av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, videoIndex_, nullptr, 0) : -1;
    if (audioIndex_ >= 0 && !(audio_ = openDecoder(format_->streams[audioIndex_], 1))) audioIndex_ = -1;
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (static_cast<int>(i) != videoIndex_ && static_cast<int>(i) != audioIndex_) format_->streams[i]->discard = AVDISCARD_ALL;

    picture_ = av_frame_alloc();
    sound_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!picture_ || !sound_ || !packet_) {
        close();
        return std::unexpected(failure(EngineError::Decode, AVERROR(ENOMEM)));
    }
    info_.width = vs->codecpar->width;
    info_.height = vs->codecpar->height;
    double duration = format_->duration > 0 ? static_cast<double>(format_->duration) / AV_TIME_BASE : 0;
    info_.duration = duration > 0 && duration <= kLongestDuration ? duration : 0;
    info_.seekable = format_->pb && (format_->pb->seekable & AVIO_SEEKABLE_NORMAL) && info_.duration > 0;
    return {};
}

void MediaDecoder::setAudioTarget(int rate, int channels) {
    audioRate_ = rate;
    audioChannels_ = channels;
    swr_free(&resampler_);
}

bool MediaDecoder::seek(double target) {
    if (!format_) return false;
    auto ts = static_cast<std::int64_t>(std::max(0.0, target) * AV_TIME_BASE);
    if (avformat_seek_file(format_, -1, INT64_MIN, ts, ts, 0) < 0 && av_seek_frame(format_, -1, ts, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(video_);
    if (audio_) avcodec_flush_buffers(audio_);
    skipUntil_ = target;
    demuxEnded_ = videoDrained_ = audioDrained_ = false;
    decodeErrors_ = 0;
    return true;
}

// A decoder that refuses a picture over its pixel limit forgets its size rather than take the
// new one; either way the stream has gone past what a trailer may be, unlike a damaged packet.
bool MediaDecoder::sizeRefused() const {
    return video_->width <= 0 || video_->height <= 0 || video_->width > limits_.maxWidth || video_->height > limits_.maxHeight;
}

MediaDecoder::Step MediaDecoder::drainVideo(DecodeFailure& out, bool& got) {
    got = false;
    while (!videoDrained_) {
        int rc = avcodec_receive_frame(video_, picture_);
        if (rc == AVERROR(EAGAIN)) return Step::Video;
        if (rc == AVERROR_EOF) {
            videoDrained_ = true;
            break;
        }
        if (rc < 0) {
            if (sizeRefused()) return out = failure(EngineError::SourceNotSupported, AVERROR(ERANGE)), Step::Failed;
            if (++decodeErrors_ >= kDecodeErrorLimit) return out = failure(EngineError::Decode, rc), Step::Failed;
            continue;
        }
        decodeErrors_ = 0;
        if (picture_->width <= 0 || picture_->height <= 0 || picture_->width > limits_.maxWidth ||
            picture_->height > limits_.maxHeight) {
            av_frame_unref(picture_);
            return out = failure(EngineError::SourceNotSupported, AVERROR(ERANGE)), Step::Failed;
        }
        double t = seconds(picture_->best_effort_timestamp, format_->streams[videoIndex_]->time_base);
        if (std::isnan(t)) t = pictureTime_;
        if (skipUntil_ >= 0 && t + 0.001 < skipUntil_) {
            av_frame_unref(picture_);
            continue;
        }
        pictureTime_ = t;
        got = true;
        return Step::Video;
    }
    return Step::End;
}

MediaDecoder::Step MediaDecoder::drainAudio(bool& got) {
    got = false;
    while (audio_ && !audioDrained_) {
        int rc = avcodec_receive_frame(audio_, sound_);
        if (rc == AVERROR(EAGAIN)) return Step::Audio;
        if (rc == AVERROR_EOF) {
            audioDrained_ = true;
            break;
        }
        if (rc < 0) continue;  // a bad audio packet is skipped, never fatal
        double t = seconds(sound_->best_effort_timestamp, format_->streams[audioIndex_]->time_base);
        if (audioRate_ <= 0 || (skipUntil_ >= 0 && !std::isnan(t) && t + 0.001 < skipUntil_)) {
            av_frame_unref(sound_);
            continue;
        }
        if (!resampler_) {
            AVChannelLayout target;
            av_channel_layout_default(&target, audioChannels_);
            if (swr_alloc_set_opts2(&resampler_, &target, AV_SAMPLE_FMT_FLT, audioRate_, &sound_->ch_layout,
                                    static_cast<AVSampleFormat>(sound_->format), sound_->sample_rate, 0, nullptr) < 0 ||
                swr_init(resampler_) < 0) {
                swr_free(&resampler_);
                audioRate_ = 0;  // no way to play this sound: go on without it
                av_frame_unref(sound_);
                continue;
            }
        }
        int room = swr_get_out_samples(resampler_, sound_->nb_samples);
        samples_.resize(static_cast<std::size_t>(std::max(room, 0)) * audioChannels_);
        auto* dst = reinterpret_cast<std::uint8_t*>(samples_.data());
        int n = swr_convert(resampler_, &dst, room, const_cast<const std::uint8_t**>(sound_->extended_data), sound_->nb_samples);
        av_frame_unref(sound_);
        if (n <= 0) continue;
        samples_.resize(static_cast<std::size_t>(n) * audioChannels_);
        samplesTime_ = std::isnan(t) ? samplesTime_ : t;
        got = true;
        return Step::Audio;
    }
    return Step::End;
}

MediaDecoder::Step MediaDecoder::next(DecodeFailure& out) {
    if (!format_) return out = failure(EngineError::Aborted, AVERROR(EINVAL)), Step::Failed;
    av_frame_unref(picture_);
    for (;;) {
        bool got = false;
        if (drainVideo(out, got) == Step::Failed) return Step::Failed;
        if (got) {
            firstPictureDue_.reset();
            if (pictureTime_ > limits_.maxSeconds) return Step::End;
            return Step::Video;
        }
        drainAudio(got);
        if (got) return Step::Audio;
        if (videoDrained_ && (!audio_ || audioDrained_)) {
            // The index promised more than arrived: the download was cut short.
            if (info_.duration > 0 && lastPacketEnd_ + kTruncationSlack < info_.duration)
                return out = failure(EngineError::Network, AVERROR_EOF), Step::Failed;
            firstPictureDue_.reset();
            return Step::End;
        }
        if (demuxEnded_) {
            // Every decoder was sent its end; whatever is left drains above.
            if (!videoDrained_ && avcodec_send_packet(video_, nullptr) == AVERROR_EOF) videoDrained_ = true;
            if (audio_ && !audioDrained_ && avcodec_send_packet(audio_, nullptr) == AVERROR_EOF) audioDrained_ = true;
            continue;
        }
        int rc = av_read_frame(format_, packet_);
        if (rc == AVERROR_EOF) {
            demuxEnded_ = true;
            avcodec_send_packet(video_, nullptr);
            if (audio_) avcodec_send_packet(audio_, nullptr);
            continue;
        }
        if (rc < 0) {
            if (overLimit()) return out = failure(EngineError::Network, AVERROR(EFBIG)), Step::Failed;
            if (pastFirstPictureBound()) return out = failure(EngineError::Network, AVERROR(ETIMEDOUT)), Step::Failed;
            if (rc == AVERROR_EXIT) return Step::Interrupted;
            return out = failure(isFormatError(rc) ? EngineError::Decode : EngineError::Network, rc), Step::Failed;
        }
        if (packet_->stream_index == videoIndex_) {
            AVRational base = format_->streams[videoIndex_]->time_base;
            double end = seconds(packet_->pts, base) + seconds(packet_->duration, base);
            if (!std::isnan(end)) lastPacketEnd_ = std::max(lastPacketEnd_, end);
            rc = avcodec_send_packet(video_, packet_);
            if (rc < 0 && rc != AVERROR(EAGAIN)) {
                if (sizeRefused()) {
                    av_packet_unref(packet_);
                    return out = failure(EngineError::SourceNotSupported, AVERROR(ERANGE)), Step::Failed;
                }
                if (++decodeErrors_ >= kDecodeErrorLimit) {
                    av_packet_unref(packet_);
                    return out = failure(EngineError::Decode, rc), Step::Failed;
                }
            }
        } else if (packet_->stream_index == audioIndex_ && audio_) {
            avcodec_send_packet(audio_, packet_);
        }
        av_packet_unref(packet_);
    }
}

} // namespace zg::platform::desktop

#include "platform/desktop/video/media_decoder.h"

#include "platform/desktop/video/playback_machine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace zg::platform::desktop {
namespace {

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

AVCodecContext* openDecoder(AVStream* stream, int threads) {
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
    if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
    return ctx;
}

double seconds(std::int64_t ts, AVRational base) {
    return ts == AV_NOPTS_VALUE ? NAN : static_cast<double>(ts) * av_q2d(base);
}

} // namespace

MediaDecoder::MediaDecoder(std::function<bool()> interrupted, MediaLimits limits)
    : interrupted_(std::move(interrupted)), limits_(limits) {
    // The callback sees the byte budget too, so a source that never ends stops at it.
    auto inner = std::move(interrupted_);
    interrupted_ = [this, inner = std::move(inner)] { return (inner && inner()) || overLimit(); };
}

MediaDecoder::~MediaDecoder() { close(); }

bool MediaDecoder::overLimit() const { return format_ && format_->pb && format_->pb->bytes_read > limits_.maxBytes; }

void MediaDecoder::close() {
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    swr_free(&resampler_);
    av_frame_free(&picture_);
    av_frame_free(&sound_);
    av_packet_free(&packet_);
    avformat_close_input(&format_);
    videoIndex_ = audioIndex_ = -1;
    info_ = {};
    samples_.clear();
    skipUntil_ = -1;
    lastPacketEnd_ = 0;
    demuxEnded_ = videoDrained_ = audioDrained_ = false;
    decodeErrors_ = 0;
}

std::expected<void, DecodeFailure> MediaDecoder::open(std::string const& url) {
    close();
    format_ = avformat_alloc_context();
    if (!format_) return std::unexpected(failure(EngineError::Decode, AVERROR(ENOMEM)));
    format_->interrupt_callback.callback = interruptCallback;
    format_->interrupt_callback.opaque = &interrupted_;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kTrailerProtocols, 0);
    av_dict_set(&options, "format_whitelist", kTrailerFormats, 0);
    av_dict_set(&options, "rw_timeout", "20000000", 0);  // microseconds without a byte
    av_dict_set(&options, "user_agent", "ZenvarGames", 0);
    int rc = avformat_open_input(&format_, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        format_ = nullptr;  // freed by FFmpeg on failure
        return std::unexpected(failure(isFormatError(rc) ? EngineError::SourceNotSupported : EngineError::Network, rc));
    }
    if ((rc = avformat_find_stream_info(format_, nullptr)) < 0) {
        close();
        return std::unexpected(failure(isFormatError(rc) ? EngineError::SourceNotSupported : EngineError::Network, rc));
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
    video_ = openDecoder(vs, 2);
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
            if (++decodeErrors_ >= kDecodeErrorLimit) return out = failure(EngineError::Decode, rc), Step::Failed;
            continue;
        }
        decodeErrors_ = 0;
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
            if (pictureTime_ > limits_.maxSeconds) return Step::End;
            return Step::Video;
        }
        drainAudio(got);
        if (got) return Step::Audio;
        if (videoDrained_ && (!audio_ || audioDrained_)) {
            // The index promised more than arrived: the download was cut short.
            if (info_.duration > 0 && lastPacketEnd_ + kTruncationSlack < info_.duration)
                return out = failure(EngineError::Network, AVERROR_EOF), Step::Failed;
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
            if (rc == AVERROR_EXIT) return Step::Interrupted;
            return out = failure(isFormatError(rc) ? EngineError::Decode : EngineError::Network, rc), Step::Failed;
        }
        if (packet_->stream_index == videoIndex_) {
            AVRational base = format_->streams[videoIndex_]->time_base;
            double end = seconds(packet_->pts, base) + seconds(packet_->duration, base);
            if (!std::isnan(end)) lastPacketEnd_ = std::max(lastPacketEnd_, end);
            rc = avcodec_send_packet(video_, packet_);
            if (rc < 0 && rc != AVERROR(EAGAIN)) {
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

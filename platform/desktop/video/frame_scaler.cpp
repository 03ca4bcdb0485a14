/*
 * Picks the size a decoded picture is delivered at and converts the picture to packed RGBA through
 * libswscale, reusing one context across calls until the source size, pixel format or target
 * changes.
 */
#include "platform/desktop/video/frame_scaler.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace zg::platform::desktop {

FrameSize fitFrameSize(int width, int height, int outWidth, int outHeight) {
    if (width <= 0 || height <= 0) return {};
    if (outWidth <= 0 || outHeight <= 0 || (outWidth >= width && outHeight >= height)) return {width, height};
    // The smaller ratio makes both sides fit: 1920x1080 limited to 1280x1000 gives min(0.926,
    // 0.667), so 1280x720.
    double s = std::min(static_cast<double>(outHeight) / height, static_cast<double>(outWidth) / width);
    int w = static_cast<int>(width * s + 0.5);
    int h = static_cast<int>(height * s + 0.5);
    // A very flat picture can round to nothing: 4000x10 limited to 100x100 has a height of 0.25,
    // which becomes 0 and is raised to 2.
    return {std::max(w, 2), std::max(h, 2)};
}

RgbaScaler::~RgbaScaler() { sws_freeContext(context_); }

bool RgbaScaler::convert(AVFrame const& frame, FrameSize size, std::vector<std::uint8_t>& pixels) {
    if (frame.width <= 0 || frame.height <= 0 || size.width <= 0 || size.height <= 0) return false;
    if (!context_ || frame.width != srcWidth_ || frame.height != srcHeight_ || frame.format != srcFormat_ || size != target_) {
        sws_freeContext(context_);
        context_ = sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), size.width, size.height,
                                  AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        // Recorded even when creation failed, since the null context_ alone makes the next call
        // try again.
        srcWidth_ = frame.width, srcHeight_ = frame.height, srcFormat_ = frame.format, target_ = size;
        if (!context_) return false;
    }
    std::size_t stride = static_cast<std::size_t>(size.width) * 4;
    pixels.resize(stride * static_cast<std::size_t>(size.height));
    std::uint8_t* dst[4] = {pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(stride), 0, 0, 0};
    int rows = sws_scale(context_, frame.data, frame.linesize, 0, frame.height, dst, dstStride);
    // By now `pixels` has been resized and perhaps partly written, so its contents count only when
    // true is returned.
    if (rows != size.height) return false;
    // Pictures with their own alpha are still shown opaque.
    AVPixFmtDescriptor const* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA))
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return true;
}

} // namespace zg::platform::desktop

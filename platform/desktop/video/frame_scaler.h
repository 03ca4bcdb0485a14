#pragma once
// Decoded pictures to the RGBA buffers the UI uploads: the size rule (down to the
// caller's output size, aspect kept, never enlarged) and the conversion itself.
#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace zg::platform::desktop {

struct FrameSize {
    int width = 0;
    int height = 0;
    friend bool operator==(FrameSize const&, FrameSize const&) = default;
};

// The size a video of `width` x `height` is delivered at for an output limit of
// `outWidth` x `outHeight`: scaled only when both limits are positive and the video is
// wider or taller than them; s = min(outHeight / height, outWidth / width), each side
// rounded half up and at least 2.
FrameSize fitFrameSize(int width, int height, int outWidth, int outHeight);

// One conversion context, kept while the source and target stay the same. Player thread only.
class RgbaScaler {
public:
    RgbaScaler() = default;
    ~RgbaScaler();
    RgbaScaler(RgbaScaler const&) = delete;
    RgbaScaler& operator=(RgbaScaler const&) = delete;

    // Writes `frame` scaled to `size` into `pixels` (resized to width * height * 4, rows
    // tightly packed, alpha 255). False when the conversion cannot be made.
    bool convert(AVFrame const& frame, FrameSize size, std::vector<std::uint8_t>& pixels);

private:
    SwsContext* context_ = nullptr;
    int srcWidth_ = 0, srcHeight_ = 0, srcFormat_ = -1;
    FrameSize target_{};
};

} // namespace zg::platform::desktop

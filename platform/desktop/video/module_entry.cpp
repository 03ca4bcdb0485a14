// The entry of the trailer module (see platform/desktop/video_loader.h). The module leaves
// the program's own functions (logging, request rules) to the executable that loads it.
#include "platform/desktop/video/video_player.h"

extern "C" __attribute__((visibility("default"))) zg::platform::VideoPlayer* zg_video_make_player() {
    return zg::platform::desktop::makeVideoPlayer().release();
}

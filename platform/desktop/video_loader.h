#pragma once
// The trailer player lives in a module of its own beside the executable, loaded the first
// time a player is asked for: FFmpeg and its codecs are then mapped only by a run that opens
// a trailer, not by every start.
#include <filesystem>
#include <memory>

#include "platform/video_player.h"

namespace zg::platform::desktop {

// The module's file name, beside the executable.
inline constexpr const char* kVideoModuleName = "zenvar-games-video.so";

// A new player from the module beside the executable (see makeVideoPlayer); nullptr when the
// module or a library it needs cannot be loaded, which the trailer shows as "decoder
// unavailable". Call from the main thread.
std::unique_ptr<VideoPlayer> loadVideoPlayer();

// The same from the module at `path`. The first path that loads is kept for the run; a path
// that fails is tried again on the next call.
std::unique_ptr<VideoPlayer> loadVideoPlayerFrom(const std::filesystem::path& path);

} // namespace zg::platform::desktop

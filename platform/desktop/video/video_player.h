#pragma once
// The Linux trailer player: FFmpeg decoding on a thread of its own, SDL 2 sound.
#include <memory>
#include <string>

#include "platform/desktop/network.h"
#include "platform/desktop/video/media_decoder.h"
#include "platform/video_player.h"

namespace zg::platform::desktop {

// A player in state Idle with its thread started. Call from the main thread (the first
// call starts the audio subsystem). Destroying the player stops and joins its thread.
// Trailers are fetched through an HTTP transport made with `network` (its CA file), and
// held to `limits`.
std::unique_ptr<VideoPlayer> makeVideoPlayer(NetworkOptions network = {}, MediaLimits limits = {});

// https, or http to this machine: the only trailer addresses the player opens.
bool isAllowedTrailerUrl(std::string const& url);

} // namespace zg::platform::desktop

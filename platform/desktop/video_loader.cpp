/*
 * Loads the player module on first use and makes players through its single C entry. The entry
 * pointer is shared by all callers under loadLock and set only once a load succeeds, after which
 * the path argument no longer matters.
 */
#include "platform/desktop/video_loader.h"

#include "core/log.h"
#include "platform/desktop/system.h"

#include <dlfcn.h>

#include <mutex>

namespace zg::platform::desktop {
namespace {

// The module's one entry: a new player, owned by the caller.
using MakePlayer = VideoPlayer* (*)();
constexpr const char* kEntry = "zg_video_make_player";

std::mutex loadLock;
MakePlayer loaded = nullptr;

} // namespace

std::unique_ptr<VideoPlayer> loadVideoPlayerFrom(const std::filesystem::path& path) {
    MakePlayer make = nullptr;
    {
        std::lock_guard lock(loadLock);
        if (!loaded) {
            // Never closed: players made by the module keep its code until the process ends.
            void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!module) {
                // dlerror clears its message when read, so the one result is kept for both the
                // test and the log.
                const char* why = ::dlerror();
                log(LogLevel::Warn, "video", "decoder unavailable: %s", why ? why : path.c_str());
                return nullptr;
            }
            loaded = reinterpret_cast<MakePlayer>(::dlsym(module, kEntry));
            // The pointer is still null here, so the next call starts over with its own path.
            if (!loaded) {
                log(LogLevel::Warn, "video", "decoder unavailable: %s has no player", path.c_str());
                return nullptr;
            }
        }
        // Copied under the lock so that the player is built after it is released.
        make = loaded;
    }
    return std::unique_ptr<VideoPlayer>(make());
}

std::unique_ptr<VideoPlayer> loadVideoPlayer() {
    const std::filesystem::path executable = executablePath();
    if (executable.empty()) {
        log(LogLevel::Warn, "video", "decoder unavailable: the program's own folder is unknown");
        return nullptr;
    }
    return loadVideoPlayerFrom(executable.parent_path() / kVideoModuleName);
}

} // namespace zg::platform::desktop

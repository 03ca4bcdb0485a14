#include "platform/desktop/broker_folder.h"

#include "core/log.h"
#include "platform/desktop/error_text.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zg::platform::desktop {
namespace {

bool isPrivateFolderOfOurs(const std::filesystem::path& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0;
}

Error securityError(const std::filesystem::path& path, const std::string& why) {
    return Error(Error::Kind::Internal, "security", "broker folder " + path.string() + ": " + why);
}

// The fallback folders this process uses, removed at exit when nothing is left in them (a
// socket of another launcher that shares the folder keeps it). Never destroyed, so the exit
// handlers still find it.
struct Fallbacks {
    std::mutex mutex;
    std::map<std::filesystem::path, std::filesystem::path> used;
};

void removeFallbacksAtExit();

Fallbacks& fallbacks() {
    static Fallbacks* instance = [] {
        std::atexit(removeFallbacksAtExit);
        std::at_quick_exit(removeFallbacksAtExit);
        return new Fallbacks;
    }();
    return *instance;
}

void removeFallbacksAtExit() {
    Fallbacks& all = fallbacks();
    std::lock_guard lock(all.mutex);
    for (auto& [shared, folder] : all.used) ::rmdir(folder.c_str());
}

// A private folder of ours named `prefix` and six more characters in `base`, or empty.
std::filesystem::path reusableFallback(const std::filesystem::path& base, const std::string& prefix) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(base, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string leaf = it->path().filename().string();
        if (leaf.size() == prefix.size() + 6 && leaf.starts_with(prefix) && isPrivateFolderOfOurs(it->path()))
            return it->path();
    }
    return {};
}

} // namespace

Result<void> ensurePrivateFolder(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(lastError(Error::Kind::Internal, "security", "mkdir " + path.string()));
    }
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::unexpected(lastError(Error::Kind::Internal, "security", "lstat " + path.string()));
    }
    // In a shared folder such as /tmp another user may have made the name first, or put a
    // link there: such a folder is never used.
    if (!S_ISDIR(info.st_mode)) return std::unexpected(securityError(path, "not a folder"));
    if (info.st_uid != ::geteuid()) return std::unexpected(securityError(path, "owned by another user"));
    if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        return std::unexpected(lastError(Error::Kind::Internal, "security", "chmod " + path.string()));
    }
    return {};
}

Result<std::filesystem::path> brokerFolder(std::size_t maxLength) { return brokerFolder(maxLength, "/tmp"); }

Result<std::filesystem::path> brokerFolder(std::size_t maxLength, const std::filesystem::path& sharedTemp) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        std::filesystem::path base(runtime);
        auto folder = base / "zenvar-games";
        if (isPrivateFolderOfOurs(base) && folder.native().size() <= maxLength && ensurePrivateFolder(folder)) {
            return folder;
        }
    }
    const std::string name = "zenvar-games-" + std::to_string(::geteuid());
    std::filesystem::path folder = sharedTemp / name;
    auto ours = ensurePrivateFolder(folder);
    if (ours) return folder;

    // The name is taken (another user made it first, or put a link there). A private folder
    // of a random name serves instead: one per user, found again by every later launcher
    // (nobody else can make a folder that is ours), in the runtime folder when there is one.
    std::lock_guard lock(fallbacks().mutex);
    auto& made = fallbacks().used;
    if (auto it = made.find(sharedTemp); it != made.end() && isPrivateFolderOfOurs(it->second)) return it->second;
    std::filesystem::path base = sharedTemp;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/' &&
        isPrivateFolderOfOurs(runtime) && (std::filesystem::path(runtime) / (name + "-XXXXXX")).native().size() <= maxLength)
        base = runtime;
    std::filesystem::path fallback = reusableFallback(base, name + "-");
    if (fallback.empty()) {
        std::string pattern = (base / (name + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) {
            return std::unexpected(lastError(Error::Kind::Internal, "security", "mkdtemp " + pattern));
        }
        fallback = pattern;
    }
    zg::log(zg::LogLevel::Warn, "process", "%s; broker sockets go to %s instead", ours.error().message.c_str(),
            fallback.c_str());
    made[sharedTemp] = fallback;
    return fallback;
}

} // namespace zg::platform::desktop

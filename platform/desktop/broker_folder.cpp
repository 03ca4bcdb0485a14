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
    // of a fresh random name serves this process instead; it is made once and kept.
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::filesystem::path> made;
    std::lock_guard lock(mutex);
    if (auto it = made.find(sharedTemp); it != made.end() && isPrivateFolderOfOurs(it->second)) return it->second;
    std::string pattern = (sharedTemp / (name + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        return std::unexpected(lastError(Error::Kind::Internal, "security", "mkdtemp " + pattern));
    }
    zg::log(zg::LogLevel::Warn, "process", "%s; broker sockets go to %s instead", ours.error().message.c_str(),
            pattern.c_str());
    made[sharedTemp] = pattern;
    return std::filesystem::path(pattern);
}

} // namespace zg::platform::desktop

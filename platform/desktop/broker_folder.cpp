#include "platform/desktop/broker_folder.h"

#include "platform/desktop/error_text.h"

#include <cerrno>
#include <cstdlib>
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

Result<std::filesystem::path> brokerFolder(std::size_t maxLength) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        std::filesystem::path base(runtime);
        auto folder = base / "zenvar-games";
        if (isPrivateFolderOfOurs(base) && folder.native().size() <= maxLength && ensurePrivateFolder(folder)) {
            return folder;
        }
    }
    std::filesystem::path folder = "/tmp/zenvar-games-" + std::to_string(::geteuid());
    if (auto ok = ensurePrivateFolder(folder); !ok) return std::unexpected(ok.error());
    return folder;
}

} // namespace zg::platform::desktop

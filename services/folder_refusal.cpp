/*
 * Turns the error code of a failed change to a game folder into an Error with a stable code and a
 * message that says what to do. The caller supplies the opening text for the in-use case, and the
 * system's own wording is kept in each message.
 */
#include "services/detail/folder_refusal.h"

#include <cerrno>

namespace zg::services::detail {

Error gameFolderRefusal(const std::error_code& ec, const std::string& inUse) {
    const std::string reason = ec.message();
    const auto locked = [&](const std::string& why, const std::string& mend) {
        return Error(Error::Kind::Io, "read_only", "the game folder cannot be changed: " + why + " (" + reason + "); " + mend);
    };
    // The errno values below mean something only in these two categories; the same number from
    // another category falls through to io_error.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        switch (ec.value()) {
        case EBUSY:
        case ETXTBSY: return Error(Error::Kind::Io, "in_use", inUse + ": " + reason);
        // EPERM and EACCES both end as read_only, but their advice differs.
        case EPERM:
            return locked("it is locked against changes (made immutable or append-only) or is not yours to change",
                          "allow changes to it, then try again");
        case EACCES:
            return locked("you have no permission to change it or the library folder that holds it",
                          "give yourself write permission there, then try again");
        case EROFS:
            return locked("the drive it is on is mounted read-only", "mount the drive writable, then try again");
        default: break;
        }
    }
    return Error(Error::Kind::Io, "io_error", "the game folder cannot be moved: " + reason);
}

} // namespace zg::services::detail

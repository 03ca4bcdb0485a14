#pragma once
// The player's words for a game folder the system would not move. Only a folder in use (a file
// of it busy, a program running from it) is mended by closing the game; a folder locked against
// changes, not the player's to change, or on a drive mounted read-only stays so after any
// restart, and the player is told what does mend it.
#include "core/error.h"

#include <string>
#include <system_error>

namespace zg::services::detail {

// EBUSY and ETXTBSY: code "in_use", "<inUse>: <the system's reason>" (the caller's own sentence,
// which names what to close). EPERM, EACCES and EROFS: code "read_only", a sentence that says
// which and what to change. Anything else: code "io_error", "the game folder cannot be moved: <reason>".
Error gameFolderRefusal(const std::error_code& ec, const std::string& inUse);

} // namespace zg::services::detail

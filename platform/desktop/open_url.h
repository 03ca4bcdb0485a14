#pragma once
// Opening web links with the desktop's default handler (xdg-open).
#include "core/error.h"

#include <expected>
#include <string>

namespace zg::platform::desktop {

// Passes only http:// and https:// links (scheme in any case) without control
// characters, blanks, '"' or DEL; else kind 7 "invalid_url".
std::expected<void, zg::Error> checkWebUrl(const std::string& url);

// Checks the link, then runs xdg-open (found on PATH) with the link as its one
// argument, without a shell. Fails with kind 5 "open_failed" when the handler
// cannot be started or reports failure.
std::expected<void, zg::Error> openWebUrl(const std::string& url);

} // namespace zg::platform::desktop

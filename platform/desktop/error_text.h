#pragma once
// Readable texts of system error numbers, and errors built from errno.
#include <string>

#include "core/error.h"

namespace zg::platform::desktop {

// The system's text for an errno value, trailing line ends, blanks and full stops
// removed, followed by " (error N)". Unknown codes give the bare suffix.
std::string errorText(int code);

// An error of the given kind and code whose message is what, ": " and the
// errorText of errno as it was on entry. Status 0.
zg::Error lastError(zg::Error::Kind kind, const char* code, const std::string& what);

} // namespace zg::platform::desktop

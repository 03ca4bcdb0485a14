#include "platform/desktop/error_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zg::platform::desktop {

namespace {

// GNU strerror_r returns a pointer that may or may not be the buffer; the XSI
// form returns an int and fills the buffer. Overloads pick whichever we got.
[[maybe_unused]] const char* pickText(const char* result, const char*) { return result; }
[[maybe_unused]] const char* pickText(int result, const char* buffer) { return result == 0 ? buffer : ""; }

bool isUnknown(const std::string& text, int code) {
    // glibc answers codes it has no text for with "Unknown error N".
    return text.empty() || text.rfind("Unknown error", 0) == 0;
}

} // namespace

std::string errorText(int code) {
    char buffer[256] = {};
    std::string text = pickText(strerror_r(code, buffer, sizeof buffer), buffer);
    if (isUnknown(text, code)) text.clear();
    while (!text.empty()) {
        char last = text.back();
        if (last != '\n' && last != '\r' && last != ' ' && last != '.') break;
        text.pop_back();
    }
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " (error %d)", code);
    return text + suffix;
}

zg::Error lastError(zg::Error::Kind kind, const char* code, const std::string& what) {
    int saved = errno;
    return zg::Error(kind, code, what + ": " + errorText(saved), 0);
}

} // namespace zg::platform::desktop

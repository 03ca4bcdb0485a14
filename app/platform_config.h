#pragma once
// platform.json: which platform this installation talks to and whose manifest signatures it trusts.
#include "services/trusted_key.h"

#include <string>
#include <vector>

namespace zg::app {

inline constexpr const char* kDefaultApiBase = "http://127.0.0.1:8080";

struct PlatformConfig {
    std::string apiBase = kDefaultApiBase;
    std::vector<services::TrustedKey> trustedKeys;
    // "request_timeout_ms": when positive, replaces every API request's own bound. Absent
    // for players; written by the test tooling, which holds answers for as long as it likes.
    int requestTimeoutMs = 0;
};

// Never fails: problems are logged and answered with defaults.
PlatformConfig loadPlatformConfig(const std::string& path);

// The file's base, replaced by a non-empty environment value, then by a non-empty option,
// with every trailing "/" removed.
std::string resolveApiBase(const std::string& fromFile, const char* environment, const std::string& option);

} // namespace zg::app

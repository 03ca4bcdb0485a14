/*
 * Turns a small JSON file into a PlatformConfig and settles which API base wins. The loader starts
 * from the defaults and overwrites a field only once its value has passed the checks, so an early
 * return still hands back a usable config. Trouble with the file as a whole ends the load, while a
 * bad field or key costs only itself.
 */
#include "app/platform_config.h"
#include "core/json_reader.h"

#include "core/encoding.h"
#include "core/log.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace zg::app {

namespace {

// The file is a few hundred bytes; anything near this is not a configuration file and is
// not worth reading into memory.
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

void ignoredField(const std::string& path, const char* field, const char* expected) {
    log(LogLevel::Warn, "app", "platform config %s: \"%s\" is not %s; ignored", path.c_str(), field, expected);
}

} // namespace

PlatformConfig loadPlatformConfig(const std::string& path) {
    PlatformConfig config;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        log(LogLevel::Warn, "app", "no platform config at %s; using defaults", path.c_str());
        return config;
    }
    // One byte over the limit tells a file of exactly 1048576 bytes, which is accepted, from a
    // longer one. A shorter file ends the read early, so gcount gives the real length.
    std::string text(kMaxConfigBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxConfigBytes) {
        log(LogLevel::Error, "app", "platform config %s is larger than 1 MiB; using defaults", path.c_str());
        return config;
    }
    const auto doc = parseJson(text);
    if (doc.is_discarded()) {
        log(LogLevel::Error, "app", "platform config %s is not valid JSON", path.c_str());
        return config;
    }
    if (!doc.is_object()) {
        log(LogLevel::Error, "app", "platform config %s is not a JSON object; using defaults", path.c_str());
        return config;
    }
    if (auto it = doc.find("api_base"); it != doc.end()) {
        if (it->is_string()) config.apiBase = it->get<std::string>();
        else ignoredField(path, "api_base", "a string");
    }
    if (auto it = doc.find("request_timeout_ms"); it != doc.end()) {
        // The range is checked in 64 bits before the cast, so 2147483648 is refused rather than
        // wrapped. 1500.0 and "1500" are refused too, as neither is stored as an integer.
        if (it->is_number_integer() && it->get<std::int64_t>() > 0 && it->get<std::int64_t>() <= INT_MAX)
            config.requestTimeoutMs = static_cast<int>(it->get<std::int64_t>());
        else ignoredField(path, "request_timeout_ms", "a positive whole number of milliseconds");
    }
    auto keys = doc.find("trusted_keys");
    if (keys == doc.end()) return config;
    if (!keys->is_array()) {
        ignoredField(path, "trusted_keys", "an array");
        return config;
    }
    for (const auto& element : *keys) {
        if (!element.is_object()) {
            log(LogLevel::Warn, "app", "platform config %s: an element of \"trusted_keys\" is not an object; ignored",
                path.c_str());
            continue;
        }
        // Must come before the lookups below: operator[] on a const json object is undefined for a
        // missing key.
        if (!element.contains("key_id") || !element.contains("public_key_b64")) continue;
        const auto& id = element["key_id"];
        const auto& b64 = element["public_key_b64"];
        if (!id.is_string() || !b64.is_string()) {
            log(LogLevel::Error, "app", "ignoring malformed trusted key: \"%s\" is not a string",
                id.is_string() ? "public_key_b64" : "key_id");
            continue;
        }
        const std::optional<Bytes> bytes = base64Decode(b64.get<std::string>());
        // The length has to be settled here, since std::copy below does not check the room in
        // publicKey.
        if (!bytes || bytes->size() != 32) {
            log(LogLevel::Error, "app", "ignoring malformed trusted key");
            continue;
        }
        services::TrustedKey key;
        key.keyId = id.get<std::string>();
        std::copy(bytes->begin(), bytes->end(), key.publicKey.begin());
        config.trustedKeys.push_back(std::move(key));
    }
    return config;
}

std::string resolveApiBase(const std::string& fromFile, const char* environment, const std::string& option) {
    std::string base = fromFile;
    if (environment && *environment) base = environment;
    if (!option.empty()) base = option;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

} // namespace zg::app

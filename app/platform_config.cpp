#include "app/platform_config.h"
#include "core/json_reader.h"

#include "core/encoding.h"
#include "core/log.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace zg::app {

PlatformConfig loadPlatformConfig(const std::string& path) {
    PlatformConfig config;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        log(LogLevel::Warn, "app", "no platform config at %s; using defaults", path.c_str());
        return config;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto doc = parseJson(text);
    if (!doc.is_object()) {
        log(LogLevel::Error, "app", "platform config %s is not valid JSON", path.c_str());
        return config;
    }
    if (auto it = doc.find("api_base"); it != doc.end() && it->is_string()) config.apiBase = it->get<std::string>();
    auto keys = doc.find("trusted_keys");
    if (keys == doc.end() || !keys->is_array()) return config;
    for (const auto& element : *keys) {
        if (!element.is_object() || !element.contains("key_id") || !element.contains("public_key_b64")) continue;
        const auto& id = element["key_id"];
        const auto& b64 = element["public_key_b64"];
        std::optional<Bytes> bytes;
        if (id.is_string() && b64.is_string()) bytes = base64Decode(b64.get<std::string>());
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

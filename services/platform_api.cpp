/*
 * Sets up the facade and gives its calls one common way into the ApiClient.
 */
#include "services/platform_api.h"

#include "core/random.h"

namespace zg::services {

PlatformApi::PlatformApi(ApiClient& client, KeySource keys) : client_(client), keys_(std::move(keys)) {
    // An empty std::function would throw when called, so a missing source gets this default.
    if (!keys_) keys_ = [] { return randomHex(16); };
}

void PlatformApi::send(std::string method, std::string path, nlohmann::json body, JsonCallback completion,
                       RequestOptions options) {
    client_.request(std::move(method), std::move(path), std::move(body), std::move(completion), std::move(options));
}

} // namespace zg::services

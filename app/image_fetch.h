#pragma once
// Images from the web and from the platform API for the image cache.
#include "core/cancel_token.h"
#include "core/error.h"
#include "ui/image_cache.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zg::services {
class ApiClient;
}

namespace zg::app {

// Blocking, on worker threads. A source that starts with "http" is a URL; anything else is
// an API path appended to the API base. Only a 200 answer counts: its body is the image.
// `stop` ends the transfer early (shut-down), so the image workers never hold the exit.
Result<std::vector<std::uint8_t>> fetchImageOverHttp(const services::ApiClient& api, const std::string& source,
                                                     const CancelToken& stop = {});

// The App's fetcher, bound to the API client (which must outlive the App's image cache).
zui::ImageFetcher makeImageFetcher(const services::ApiClient& api, CancelToken stop);

} // namespace zg::app

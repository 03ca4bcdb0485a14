/*
 * Turns an image source into bytes with one blocking GET through the API client, and wraps that as
 * the callback the image cache takes. A failed transfer keeps its own error; an answer other than
 * 200 becomes a Server error that carries the status.
 */
#include "app/image_fetch.h"

#include "services/api_client.h"

namespace zg::app {

Result<std::vector<std::uint8_t>> fetchImageOverHttp(const services::ApiClient& api, const std::string& source,
                                                     const CancelToken& stop) {
    platform::HttpRequest request;
    request.method = "GET";
    request.url = source.size() > 3 && source.starts_with("http") ? source : api.config().baseUrl + source;
    request.connectTimeoutMs = 5000;
    request.timeoutMs = 20000;
    request.maxResponseBytes = 32ull * 1024 * 1024;
    request.cancel = stop;
    auto answer = api.send(std::move(request));
    if (!answer) return fail(answer.error());
    if (answer->status != 200) return fail(Error::Kind::Server, "image_http", "image request failed", answer->status);
    return std::vector<std::uint8_t>(answer->body.begin(), answer->body.end());
}

zui::ImageFetcher makeImageFetcher(const services::ApiClient& api, CancelToken stop) {
    // The closure copies the token but holds api only by reference.
    return [&api, stop](const std::string& source) { return fetchImageOverHttp(api, source, stop); };
}

} // namespace zg::app

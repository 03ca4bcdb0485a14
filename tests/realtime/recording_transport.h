#pragma once
// An HttpTransport in front of the real one that keeps a copy of every request.
#include "platform/http_transport.h"

#include <mutex>
#include <string>
#include <vector>

namespace zg::test {

struct RecordedRequest {
    std::string method;
    std::string url;
    std::string authorization;
    std::string body;
    int timeoutMs = 0;
};

class RecordingTransport final : public platform::HttpTransport {
public:
    explicit RecordingTransport(platform::HttpTransport& inner) : inner_(inner) {}

    Result<platform::HttpResponse> send(const platform::HttpRequest& request) override {
        RecordedRequest copy{request.method, request.url, {}, request.body, request.timeoutMs};
        for (const auto& [name, value] : request.headers)
            if (name == "Authorization") copy.authorization = value;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(copy);
        }
        return inner_.send(request);
    }

    // The requests whose URL ends with `suffix`, in the order they were sent.
    std::vector<RecordedRequest> to(const std::string& suffix) const {
        std::lock_guard lock(mutex_);
        std::vector<RecordedRequest> out;
        for (const auto& r : requests_)
            if (r.url.ends_with(suffix)) out.push_back(r);
        return out;
    }

private:
    platform::HttpTransport& inner_;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

} // namespace zg::test

#pragma once
// Publishing a build folder to the platform: only the chunks the platform lacks are sent, then
// the file list, which the platform checks and signs; optionally the build is released.
#include "tools/zgadmin/build_folder.h"

#include "platform/http_transport.h"

#include <functional>
#include <string>

namespace zg::tools::zgadmin {

struct PublishRequest {
    std::string apiBase;  // e.g. http://127.0.0.1:8080 (the "/v1" is added)
    // Either a developer token, or a server credential traded for a token of the game.
    std::string token;
    std::string clientId;
    std::string clientSecret;
    std::string gameId;
    std::string version;
    std::string platform;
    std::string executable;  // relative to the folder
    std::string channel;     // empty = upload only
    int rollout = 100;
    bool required = false;
};

struct PublishResult {
    std::string buildId;
    std::string releaseId;  // empty without a channel
    std::size_t chunksSent = 0;
    std::size_t chunksKept = 0;  // already on the platform
};

// Progress lines ("chunks 3/10 …") go to `progress`.
zg::Result<PublishResult> publishBuild(zg::platform::HttpTransport& http, const PublishRequest& request,
                                       const BuildFolder& folder, const std::function<void(const std::string&)>& progress);

} // namespace zg::tools::zgadmin

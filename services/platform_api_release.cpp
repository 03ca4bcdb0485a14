// The current-release lookup: the host platform first, then each platform whose
// builds the host can also run, one request at a time.
#include "services/platform_api.h"

#include "services/host_platform.h"

#include <memory>
#include <optional>

namespace zg::services {

namespace {

// Lives as long as a request of the lookup is in flight: each completion holds it.
struct ReleaseLookup : std::enable_shared_from_this<ReleaseLookup> {
    ApiClient& client;
    std::string gameId;
    std::string channel;
    std::vector<std::string> candidates;
    ApiCallback<model::Release> callback;

    ReleaseLookup(ApiClient& c, std::string game, std::string ch, std::vector<std::string> platforms,
                  ApiCallback<model::Release> cb)
        : client(c), gameId(std::move(game)), channel(std::move(ch)), candidates(std::move(platforms)),
          callback(std::move(cb)) {}

    // `notFound` is the first not-found answer of the lookup, carried to the end.
    void attempt(std::size_t index, std::optional<Error> notFound) {
        std::string path = "/games/" + urlEncode(gameId) + "/releases/current?platform=" +
                           urlEncode(candidates[index]) + "&channel=" + urlEncode(channel.empty() ? "stable" : channel);
        client.request("GET", std::move(path), nullptr,
                       [self = shared_from_this(), index, notFound = std::move(notFound)](Result<nlohmann::json> answer) mutable {
                           self->answered(index, std::move(notFound), std::move(answer));
                       });
    }

    void answered(std::size_t index, std::optional<Error> notFound, Result<nlohmann::json> answer) {
        if (answer) return callback(model::parseRelease(*answer));
        Error& error = answer.error();
        if (error.kind == Error::Kind::NotFound) {
            if (!notFound) notFound = error;
            if (index + 1 < candidates.size()) return attempt(index + 1, std::move(notFound));
            return callback(fail(std::move(*notFound)));
        }
        // Any other failure is reported as itself: a network error on a fallback
        // platform must not read as "this game has no release".
        callback(fail(std::move(error)));
    }
};

} // namespace

void PlatformApi::currentRelease(const std::string& gameId, const std::string& channel,
                                 ApiCallback<model::Release> callback) {
    auto lookup = std::make_shared<ReleaseLookup>(client_, gameId, channel, platformCandidates(client_.config().platform),
                                                  std::move(callback));
    lookup->attempt(0, std::nullopt);
}

} // namespace zg::services

/*
 * Answers a game's request for its launch grant over the broker channel. handleBrokerRequest()
 * reads one line, checkRequest() judges it against the session, and only a request that passes is
 * turned into a server call. The reply is one line of JSON, either with the grant or with an error
 * code. The session's `grantIssued` flag ties the checks to the server call, so a session asks the
 * server for a grant at most once.
 */
#include "core/json_text.h"
#include "core/json_reader.h"
#include "core/bytes.h"
#include "core/log.h"
#include "services/api_client.h"
#include "services/detail/game_runner_impl.h"

#include <nlohmann/json.hpp>

namespace zg::services {
namespace {

using Json = nlohmann::json;

// The key is looked up first because indexing a const JSON object with a missing key is undefined.
// A value that is no object contains no key and gives false.
bool isString(const Json& object, const char* key) { return object.contains(key) && object[key].is_string(); }

// The first check a request fails, or empty when it may have its grant.
std::string checkRequest(const Json& request, const GameRunner::Impl::Session& session, std::uint32_t peerPid) {
    if (!request.is_object()) return "bad_request";
    // The version has to be the integer 1; a string "1" or a fraction such as 1.0 is a
    // bad_request.
    if (!request.contains("v") || !request["v"].is_number_integer() || request["v"].get<std::int64_t>() != 1 ||
        (request["v"].is_number_unsigned() && request["v"].get<std::uint64_t>() != 1))
        return "bad_request";
    if (!isString(request, "op") || !isString(request, "nonce") || !isString(request, "game_id")) return "bad_request";
    if (request["op"].get<std::string>() != "grant") return "unsupported_op";
    // Compared before `grantIssued` is looked at, so only a peer that knows the nonce can learn
    // that it was used. The comparison's time does not tell how much of a guess matched.
    if (!constantTimeEqual(asBytes(session.nonce), asBytes(request["nonce"].get_ref<const std::string&>())))
        return "invalid_nonce";
    if (session.grantIssued) return "nonce_used";
    if (request["game_id"].get<std::string>() != session.gameId) return "wrong_game";
    // The peer may be the game or a process it started, since a game's launcher stub need not be
    // the one that asks.
    if (!session.process->contains(peerPid)) return "forbidden_process";
    return {};
}

void sendReply(platform::BrokerConnection& connection, const std::string& reply) {
    if (auto written = connection.writeLine(reply); !written) {
        log(LogLevel::Warn, "broker", "reply failed: %s", written.error().code.c_str());
        return;
    }
    // Gives the game a moment to take the reply and hang up before the channel closes.
    (void)connection.readLine(16, 2000);
}

} // namespace

// Also used by the session loop, which prepares the refusal for processes that are not part of the
// game with it. Code "wrong_game" gives v 1, ok false and error "wrong_game".
std::string brokerErrorReply(const std::string& code) { return compactJson(Json{{"v", 1}, {"ok", false}, {"error", code}}); }

void GameRunner::Impl::handleBrokerRequest(Session& session, platform::BrokerConnection& connection) {
    const char* id = session.gameId.c_str();
    auto line = connection.readLine(4096, 5000);
    if (!line) {
        log(LogLevel::Warn, "broker", "%s: no request (%s)", id, line.error().code.c_str());
        return;
    }
    const std::uint32_t peer = connection.peerPid();
    const Json request = parseJson(*line);
    if (const std::string rejected = checkRequest(request, session, peer); !rejected.empty()) {
        log(LogLevel::Warn, "broker", "%s: rejected request (%s, peer pid %u)", id, rejected.c_str(), peer);
        sendReply(connection, brokerErrorReply(rejected));
        return;
    }
    // Set before the server is asked, so a failed grant uses up the nonce as well, and a repeated
    // request gets nonce_used.
    session.grantIssued = true;
    auto answer = api.requestSync("POST", "/games/" + urlEncode(session.gameId) + "/launch-grants", nullptr, {});
    if (answer && answer->is_object() && isString(*answer, "grant")) {
        const Json reply{{"api_base", api.config().baseUrl}, {"grant", (*answer)["grant"]}, {"ok", true}, {"v", 1}};
        sendReply(connection, compactJson(reply));
        log(LogLevel::Info, "broker", "%s: issued launch grant to pid %u", id, peer);
        return;
    }
    // The server accepted the call but its answer holds no grant string.
    if (answer) {
        sendReply(connection, brokerErrorReply("grant_failed"));
        return;
    }
    const Error& error = answer.error();
    // The game sees only these four codes; the server's own code goes to the log. A network
    // failure becomes "unavailable", for example, and a server error with any code but not_owned
    // becomes "grant_failed".
    const char* code = error.kind == Error::Kind::Network        ? "unavailable"
                       : error.kind == Error::Kind::Unauthorized ? "unauthorized"
                       : error.code == "not_owned"               ? "not_owned"
                                                                 : "grant_failed";
    log(LogLevel::Warn, "broker", "%s: launch grant failed: %s", id, error.code.c_str());
    sendReply(connection, brokerErrorReply(code));
}

} // namespace zg::services

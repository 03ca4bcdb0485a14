/*
 * Sends a scanned folder to the platform as a fixed series of HTTP calls, each needing the result
 * of the one before. publishBuild gets a token if none was given, asks which chunks are missing,
 * uploads those, posts the file list as a build, and releases that build when a channel is named.
 * Requests go through Api, which adds the headers and turns transport errors, non-2xx statuses and
 * malformed JSON into error results. The first error ends the publish, and chunks already sent are
 * not withdrawn.
 */
#include "tools/zgadmin/publish.h"

#include "core/format.h"

#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace zg::tools::zgadmin {

namespace {

// Percent-encodes all but the unreserved URL characters, so an id stays one path segment: "a b/c"
// becomes "a%20b%2Fc". Bytes are taken as unsigned because a negative char would give a negative
// index into hex.
std::string encodeSegment(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Holds the transport by reference, so it must not outlive it. The token may start empty and be
// filled in later; requests carry an Authorization header only once it is set.
struct Api {
    zg::platform::HttpTransport& http;
    std::string base;
    std::string token;

    zg::Result<nlohmann::json> call(const std::string& method, const std::string& path, const std::string& body,
                                    const std::string& contentType) const {
        zg::platform::HttpRequest request;
        request.method = method;
        request.url = base + "/v1" + path;
        request.body = body;
        // Two minutes for each request, chunk uploads included.
        request.timeoutMs = 120000;
        request.headers.push_back({"Accept", "application/json"});
        if (!contentType.empty()) request.headers.push_back({"Content-Type", contentType});
        if (!token.empty()) request.headers.push_back({"Authorization", "Bearer " + token});
        auto answer = http.send(request);
        if (!answer) return std::unexpected(answer.error());
        // Parsing without exceptions yields a discarded value for bad input. The status is looked
        // at first, so a non-JSON error page is still reported by its HTTP status.
        nlohmann::json value = nlohmann::json::parse(answer->body, nullptr, false);
        if (answer->status < 200 || answer->status >= 300) {
            // Falls back to an empty object when the body has no error object, so the defaults
            // below apply: a 502 with an HTML body gives the code "http_502".
            const nlohmann::json& error = value.is_object() && value.contains("error") && value["error"].is_object() ? value["error"]
                                                                                                                     : nlohmann::json::object();
            std::string code = error.value("code", "http_" + std::to_string(answer->status));
            std::string message = error.value("message", "Server returned HTTP " + std::to_string(answer->status));
            auto kind = answer->status == 401 ? zg::Error::Kind::Unauthorized : zg::Error::Kind::Server;
            return zg::fail(kind, code, method + " " + path + ": " + message, answer->status);
        }
        // An empty body counts as malformed too, so even a chunk upload must be answered with
        // JSON.
        if (value.is_discarded()) return zg::fail(zg::Error::Kind::InvalidData, "invalid_json", "Server sent malformed JSON");
        return value;
    }
    zg::Result<nlohmann::json> json(const std::string& method, const std::string& path, const nlohmann::json& body) const {
        return call(method, path, body.dump(), "application/json");
    }
};

} // namespace

zg::Result<PublishResult> publishBuild(zg::platform::HttpTransport& http, const PublishRequest& request,
                                       const BuildFolder& folder, const std::function<void(const std::string&)>& progress) {
    Api api{http, request.apiBase, request.token};
    // A token supplied by the caller skips this trade, and with it the comparison of game ids
    // below.
    if (api.token.empty()) {
        auto traded = api.json("POST", "/auth/server-token", {{"client_id", request.clientId}, {"client_secret", request.clientSecret}});
        if (!traded) return std::unexpected(traded.error());
        api.token = traded->value("access_token", "");
        // Stops before any upload when the credential is for another game than the one requested.
        if (traded->value("game_id", request.gameId) != request.gameId)
            return zg::fail(zg::Error::Kind::Unauthorized, "wrong_game",
                            "this server credential belongs to " + traded->value("game_id", "") + ", not " + request.gameId);
    }
    const std::string game = "/dev/games/" + encodeSegment(request.gameId);

    // Each chunk once, wherever it occurs.
    std::map<std::string, std::pair<const FolderFile*, const FolderChunk*>> where;
    nlohmann::json names = nlohmann::json::array();
    // emplace succeeds only for a hash not seen before, so content repeated within or across files
    // is asked about and sent once. The pointers refer into folder, which must stay unchanged
    // until the uploads end.
    for (const FolderFile& f : folder.files)
        for (const FolderChunk& c : f.chunks)
            if (where.emplace(c.sha256, std::make_pair(&f, &c)).second) names.push_back(c.sha256);
    auto asked = api.json("POST", game + "/chunks/missing", {{"chunks", names}});
    if (!asked) return std::unexpected(asked.error());
    std::vector<std::string> missing;
    // Names that were not asked about are dropped, so the lookup in where below always finds an
    // entry and never inserts null pointers.
    for (const auto& m : (*asked)["missing"])
        if (m.is_string() && where.contains(m.get<std::string>())) missing.push_back(m.get<std::string>());

    PublishResult result;
    // Counts distinct chunks: 10 different hashes with 3 missing gives 7 kept, however often each
    // occurs in the files.
    result.chunksKept = where.size() - missing.size();
    std::uint64_t sentBytes = 0;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        auto [file, chunk] = where[missing[i]];
        // Reads one chunk at a time, so memory use follows the chunk size and not the build size.
        // A file altered since the scan fails here, before its bytes are sent.
        auto bytes = readChunk(folder, *file, *chunk);
        if (!bytes) return std::unexpected(bytes.error());
        auto sent = api.call("PUT", game + "/chunks/" + chunk->sha256, *bytes, "application/octet-stream");
        if (!sent) return std::unexpected(sent.error());
        sentBytes += chunk->size;
        ++result.chunksSent;
        progress("chunks " + std::to_string(i + 1) + "/" + std::to_string(missing.size()) + " sent (" +
                 zg::formatBytes(sentBytes) + ")");
    }
    if (missing.empty()) progress("all " + std::to_string(where.size()) + " chunks are already on the platform");

    nlohmann::json files = nlohmann::json::array();
    // Lists every chunk of every file in file order, repeats included, unlike the upload above;
    // offsets are left out because they follow from the sizes.
    for (const FolderFile& f : folder.files) {
        nlohmann::json chunks = nlohmann::json::array();
        for (const FolderChunk& c : f.chunks) chunks.push_back({{"sha256", c.sha256}, {"size", c.size}});
        files.push_back({{"path", f.path}, {"sha256", f.sha256}, {"size", f.size}, {"mode", f.mode}, {"chunks", chunks}});
    }
    // Posted after the uploads, when the chunks it refers to have been sent or were reported as
    // present.
    auto build = api.json("POST", game + "/builds",
                          {{"version", request.version},
                           {"platform", request.platform},
                           {"executable", request.executable},
                           {"chunk_size", folder.chunkSize},
                           {"files", files}});
    if (!build) return std::unexpected(build.error());
    result.buildId = build->value("id", "");
    progress("build " + result.buildId + " signed: " + request.version + " for " + request.platform + ", " +
             std::to_string(folder.files.size()) + (folder.files.size() == 1 ? " file, " : " files, ") +
             zg::formatBytes(folder.totalSize()));
    // Without a channel the build stays unreleased and releaseId stays empty.
    if (request.channel.empty()) return result;

    auto release = api.json("POST", game + "/releases",
                            {{"build_id", result.buildId},
                             {"channel", request.channel},
                             {"rollout_percent", request.rollout},
                             {"required", request.required}});
    // The build already exists at this point; a failed release returns only the error, so its id
    // is known from the progress line alone.
    if (!release) return std::unexpected(release.error());
    result.releaseId = release->value("id", "");
    progress("released on " + request.channel + " to " + std::to_string(request.rollout) + "% of players");
    return result;
}

} // namespace zg::tools::zgadmin

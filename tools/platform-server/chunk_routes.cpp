// Content chunks by SHA-256, opened by the chunk token of a manifest envelope, with byte ranges.
#include "tools/platform-server/accounts.h"
#include "tools/platform-server/builds.h"

#include <algorithm>
#include <cstdlib>

namespace zg::tools {

namespace {

// The default values stand for no range, which the handler answers with the whole chunk. first and
// last are both inclusive, as in the HTTP header.
struct ByteRange {
    bool present = false;
    bool valid = false;
    std::size_t first = 0;
    std::size_t last = 0;
};

// Only single ranges "bytes=N-" and "bytes=N-M"; anything else is served whole.
ByteRange parseRange(const std::string& header, std::size_t size) {
    ByteRange r;
    const std::string prefix = "bytes=";
    if (header.rfind(prefix, 0) != 0 || header.find(',') != std::string::npos) return r;
    std::string spec = header.substr(prefix.size());
    std::size_t dash = spec.find('-');
    // A suffix range such as "bytes=-500" has its dash at position 0 and counts as no range at
    // all.
    if (dash == std::string::npos || dash == 0) return r;
    std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    if (!std::all_of(a.begin(), a.end(), ::isdigit) || !std::all_of(b.begin(), b.end(), ::isdigit)) return r;
    r.present = true;
    r.first = std::strtoull(a.c_str(), nullptr, 10);
    // An open end or one past the chunk is cut to the last byte: for 100 bytes, "bytes=90-500"
    // gives 90 to 99. With size 0, size - 1 wraps to a huge number, so valid must test size > 0 as
    // well.
    r.last = b.empty() ? size - 1 : std::min<std::size_t>(std::strtoull(b.c_str(), nullptr, 10), size - 1);
    r.valid = size > 0 && r.first < size && r.first <= r.last;
    return r;
}

HttpResponse chunk(Context& ctx, const HttpRequest& req) {
    std::string token = req.queryValue("t");
    const std::string& hash = req.param(0);
    const std::string* found = nullptr;
    {
        std::lock_guard lock(ctx.store.mutex);
        if (token.empty()) return HttpResponse::error(401, "unauthorized", "A content token is required.");
        const nlohmann::json& grant = field(field(ctx.store.doc, "chunk_tokens"), tokenKey(token));
        if (grant.empty()) return HttpResponse::error(403, "forbidden", "This content token is not valid.");
        // A grant without expires_at reads as 0 and so counts as expired.
        if (grant.value("expires_at", 0LL) <= unixNow())
            return HttpResponse::error(401, "token_expired", "This content token has expired.");
        auto stored = ctx.builds->chunks.find(hash);
        if (stored == ctx.builds->chunks.end()) return HttpResponse::error(404, "chunk_missing", "No such content chunk.");
        const DemoBuild* build = ctx.builds->find(grant.value("game_id", ""), grant.value("build_id", ""));
        if (!build || std::find(build->chunkHashes.begin(), build->chunkHashes.end(), hash) == build->chunkHashes.end())
            return HttpResponse::error(403, "forbidden", "This content token does not open that chunk.");
        found = &stored->second;
    }
    const std::string& bytes = *found;
    HttpResponse out;
    out.contentType = "application/octet-stream";
    out.headers.push_back({"Accept-Ranges", "bytes"});
    // Taken only after the token and chunk checks, so a refused request takes no fault, while one
    // that then ends in 416 already has.
    std::optional<ChunkFault> fault = ctx.faults.takeChunkFault();
    ByteRange range = parseRange(req.header("range"), bytes.size());
    if (fault == ChunkFault::IgnoreRange) range = ByteRange{};
    if (range.present && !range.valid) {
        out.status = 416;
        out.contentType = "text/plain";
        out.headers.push_back({"Content-Range", "bytes */" + std::to_string(bytes.size())});
        return out;
    }
    if (range.present) {
        out.status = 206;
        // Both ends are inclusive, hence the + 1: 0 to 99 is 100 bytes.
        out.body = bytes.substr(range.first, range.last - range.first + 1);
        // The wrong-range fault names a start other than the one asked for.
        std::size_t named = fault == ChunkFault::WrongContentRange ? (range.first == 0 ? 1 : 0) : range.first;
        out.headers.push_back({"Content-Range", "bytes " + std::to_string(named) + "-" + std::to_string(range.last) + "/" +
                                                    std::to_string(bytes.size())});
    } else {
        out.body = bytes;
    }
    // Applied after the range cut, so the changed byte lies in the middle of what is sent. The
    // length and headers still agree; only the content differs from its hash.
    if (fault == ChunkFault::FlipByte && !out.body.empty()) out.body[out.body.size() / 2] ^= 0x5a;
    // The Content-Range header is already written, so a ranged body ends up 16 bytes longer than
    // the header says.
    if (fault == ChunkFault::ExtraBytes) out.body += std::string(16, '\x7f');
    return out;
}

} // namespace

void addChunkRoutes(Router& router, Context& ctx) {
    router.add("GET", "/v1/content/chunks/{}", [&ctx](const HttpRequest& r) { return chunk(ctx, r); });
}

} // namespace zg::tools

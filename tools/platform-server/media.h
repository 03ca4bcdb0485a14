#pragma once
// Generated pictures served under "/v1/media/…", made once and kept in memory.
#include "tools/platform-server/context.h"

#include <map>
#include <mutex>
#include <string>

namespace zg::tools {

struct Media {
    std::mutex mutex;
    std::map<std::string, std::string> files;  // request path → PNG bytes
    std::map<std::string, std::string> clips;  // trailer file name → its bytes, read when first asked for
};

// Makes the art of every catalogue game.
void prepareMedia(Context& ctx);
void addMediaRoutes(Router& router, Context& ctx);

std::string gameArtUrl(const std::string& gameId, const std::string& name);

// The "trailers" of a game's detail: its catalogue entry's "trailer" ({"file", "mime",
// "duration_s"}), served from the clips encoded at build time; empty without one.
nlohmann::json gameTrailers(const nlohmann::json& game);

} // namespace zg::tools

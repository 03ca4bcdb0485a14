// Every change is refused to a caller whose studio or account role is too low, and
// refused changes leave no trace.
#include "tests/platform_server/developer_fixture.h"

namespace zg::test {
namespace {

// Sends one table of change requests, each as a named user, and checks both the status and the
// error code that come back. A user whose role in the studio is too low gets 403, while a user
// outside it gets 404, as if the game or studio did not exist. The game and the member list are
// read before the requests and again after them, and the two readings must be equal. The shared
// fixture supplies the running server, the tokens and the request helpers.
class DeveloperRoles : public DeveloperServerTest {};

TEST_F(DeveloperRoles, ChangesAboveTheCallersRoleAreRefused) {
    const nlohmann::json board = nlohmann::json::array(
        {{{"key", "b"}, {"name", "B"}, {"order", "desc"}, {"aggregation", "best"}, {"period", "alltime"},
          {"trust", "client"}, {"format", "integer"}, {"max_per_minute", 30}, {"anomaly_detection", true}}});
    // The path is a std::string because some rows append an id that userIdOf looks up while the
    // table is built, so the server must already be running. The DELETE rows pass nullptr, which
    // becomes a JSON null body.
    struct Case {
        const char* who;
        const char* method;
        std::string path;
        nlohmann::json body;
        int status;
        const char* code;
    } cases[] = {
        // Viewers only read.
        {"kestrel", "PATCH", "/v1/dev/games/g_skyforge", {{"name", "Mine"}}, 403, "forbidden"},
        {"kestrel", "PUT", "/v1/dev/games/g_skyforge/leaderboards", board, 403, "forbidden"},
        {"kestrel", "PUT", "/v1/dev/games/g_skyforge/achievements", nlohmann::json::array(), 403, "forbidden"},
        {"kestrel", "PUT", "/v1/dev/games/g_skyforge/products", nlohmann::json::array(), 403, "forbidden"},
        {"kestrel", "PUT", "/v1/dev/games/g_skyforge/modes", nlohmann::json::array(), 403, "forbidden"},
        {"kestrel", "PUT", "/v1/dev/games/g_skyforge/rating-modes", nlohmann::json::array(), 403, "forbidden"},
        {"kestrel", "POST", "/v1/dev/games/g_skyforge/leaderboards/endless_depth/seasons",
         {{"name", "S"}, {"starts_at", "2030-01-01T00:00:00Z"}, {"ends_at", "2030-02-01T00:00:00Z"}}, 403, "forbidden"},
        {"kestrel", "POST", "/v1/dev/games", {{"org_id", "org_zenvar_demo"}, {"slug", "viewers-game"}, {"name", "V"}}, 403, "forbidden"},
        {"kestrel", "DELETE", "/v1/dev/orgs/org_zenvar_demo/members/" + server->userIdOf("nova"), nullptr, 403, "forbidden"},
        // Developers change games, not the studio.
        {"nova", "PATCH", "/v1/dev/orgs/org_zenvar_demo", {{"name", "Nova's"}}, 403, "forbidden"},
        {"nova", "POST", "/v1/dev/orgs/org_zenvar_demo/members", {{"handle", "moss"}, {"role", "owner"}}, 403, "forbidden"},
        {"nova", "DELETE", "/v1/dev/orgs/org_zenvar_demo/members/" + server->userIdOf("kestrel"), nullptr, 403, "forbidden"},
        // Strangers are told of nothing.
        {"demo", "PATCH", "/v1/dev/games/g_skyforge", {{"name", "Mine"}}, 404, "not_found"},
        {"demo", "PATCH", "/v1/dev/orgs/org_zenvar_demo", {{"name", "Mine"}}, 404, "not_found"},
        {"demo", "PUT", "/v1/dev/games/g_skyforge/modes", nlohmann::json::array(), 404, "not_found"},
    };
    // Both readings must come before the loop; taken later, they would already hold any change
    // that slipped through and the comparison would still pass.
    auto gameBefore = get("/v1/dev/games/g_skyforge").json();
    auto membersBefore = get("/v1/dev/orgs/org_zenvar_demo/members").json();
    for (const Case& c : cases) {
        auto r = call(c.method, c.path, tokenOf(c.who), c.body);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
        // user, method and path tell which row failed.
        EXPECT_EQ(r.status, c.status) << c.who << " " << c.method << " " << c.path << ": " << r.body;
        EXPECT_EQ(r.errorCode(), c.code) << c.who << " " << c.method << " " << c.path;
    }
    EXPECT_EQ(get("/v1/dev/games/g_skyforge").json(), gameBefore);
    EXPECT_EQ(get("/v1/dev/orgs/org_zenvar_demo/members").json(), membersBefore);
    EXPECT_EQ(get("/v1/dev/games/g_skyforge/leaderboards").json().at("items").size(), 1u);
    // The portal's own wording for the studio settings refusal.
    auto settings = call("PATCH", "/v1/dev/orgs/org_zenvar_demo", tokenOf("nova"), {{"name", "Nova's"}});
    // Compared word for word, so rewording this message on the server means changing it here too.
    EXPECT_EQ(settings.json()["error"]["message"], "Only owners can change studio settings.");
}

} // namespace
} // namespace zg::test

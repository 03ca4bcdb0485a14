// Demo trailers: listed in the game detail of the games that have one, served whole or by
// byte range.
#include "tests/platform_server/server_fixture.h"

namespace zg::test {
namespace {

class Trailers : public ServerTest {};

TEST_F(Trailers, GamesWithATrailerListItAndServeItByRange) {
    struct Case {
        const char* game;
        const char* mime;
        double duration;
    } const cases[] = {{"g_skyforge", "video/mp4", 120.0}, {"g_lanterns", "video/webm", 60.0}};
    for (auto const& c : cases) {
        // The trailer is found the way a client finds it, through the url in the game detail, so
        // the listing and the media path are tested together.
        nlohmann::json g = http->get(std::string("/v1/catalog/games/") + c.game).json();
        ASSERT_EQ(g["trailers"].size(), 1u) << c.game;
        nlohmann::json t = g["trailers"][0];
        EXPECT_EQ(t["mime"], c.mime);
        EXPECT_EQ(t["duration_s"], c.duration);
        EXPECT_EQ(t["thumbnail_url"], g["hero_url"]);

        auto whole = http->get(t["url"]);
        ASSERT_EQ(whole.status, 200) << c.game;
        EXPECT_EQ(whole.headers["content-type"], c.mime);
        EXPECT_EQ(whole.headers["accept-ranges"], "bytes");
        // The whole file is the reference for the partial answers, and its length sets the range
        // limits below. The minimum size keeps those ranges inside the file.
        std::size_t size = whole.body.size();
        ASSERT_GT(size, 10000u);

        // first and last are the inclusive offsets expected back, not those asked for. With a size
        // of 20000 the third case asks for 19990-20499 and gets 19990-19999, ten bytes. The fourth
        // starts at 20000, one past the last byte, and gets 416; its offsets are unused.
        struct Range {
            std::string header;
            int status;
            std::size_t first, last;
        } const ranges[] = {
            {"bytes=0-99", 206, 0, 99},
            {"bytes=100-", 206, 100, size - 1},
            {"bytes=" + std::to_string(size - 10) + "-" + std::to_string(size + 500), 206, size - 10, size - 1},
            {"bytes=" + std::to_string(size) + "-", 416, 0, 0},
        };
        for (auto const& r : ranges) {
            // Uses send because get has no parameter for extra headers.
            auto part = http->send("GET", t["url"], "", {{"Range", r.header}});
            ASSERT_EQ(part.status, r.status) << c.game << " " << r.header;
            if (r.status == 416) {
                // A refused range still reports the total size, with "*" in place of the offsets.
                EXPECT_EQ(part.headers["content-range"], "bytes */" + std::to_string(size));
                continue;
            }
            EXPECT_EQ(part.body, whole.body.substr(r.first, r.last - r.first + 1)) << r.header;
            EXPECT_EQ(part.headers["content-range"],
                      "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" + std::to_string(size));
        }
    }
    // Games without one list none, and no other name under the media path is a trailer.
    EXPECT_TRUE(http->get("/v1/catalog/games/g_velocity").json()["trailers"].empty());
    EXPECT_EQ(http->get("/v1/media/games/g_velocity/trailer.mp4").status, 404);
    // g_skyforge does have a trailer, but as mp4, so the extension has to match as well as the
    // game.
    EXPECT_EQ(http->get("/v1/media/games/g_skyforge/trailer.webm").status, 404);
}

} // namespace
} // namespace zg::test

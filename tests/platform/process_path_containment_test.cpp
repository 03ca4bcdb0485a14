#include "platform/path_containment.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* root;
    const char* target;
    bool inside;
};

TEST(PathContainment, ComparesComponentsExactly) {
    const Case cases[] = {
        {"/games/tide", "/games/tide/bin/tide", true},
        {"/games/tide", "/games/tide/a", true},
        {"/games/tide/", "/games/tide/a", true},
        {"/games/tide", "/games/tide", false},          // the folder itself is not inside
        {"/games/tide", "/games/tide/", false},
        {"/games/tide", "/games/tidewater/a", false},   // a longer name is another folder
        {"/games/tide", "/games/Tide/a", false},        // case differs: another folder here
        {"/games/Tide", "/games/tide/a", false},
        {"/games/tide", "/games", false},
        {"/games/tide", "/other/tide/a", false},
        {"/games/tide", "games/tide/a", false},         // relative is never inside absolute
        {"/", "/a", true},
        {"/games/caf\xc3\xa9", "/games/caf\xc3\x89/x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zg::platform::isStrictlyInside(c.root, c.target), c.inside) << c.root << " vs " << c.target;
    }
}

} // namespace

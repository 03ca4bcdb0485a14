// The trailer module is loaded on first use: a module that is missing or is no module gives
// no player (the trailer then shows the decoder as unavailable), and a later call tries again.
#include "platform/desktop/video_loader.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(VideoLoader, AMissingOrBrokenModuleGivesNoPlayer) {
    zg::test::TempDir dir;
    std::ofstream(dir / "not-a-module.so") << "plain text";
    for (const auto& path : {dir / "absent.so", dir / "not-a-module.so", dir / "absent.so"}) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(zg::platform::desktop::loadVideoPlayerFrom(path), nullptr);
    }
}

} // namespace

// A verify asked while an update's swap has the game's folder set aside: the player hears that
// the game is being updated, never that it is damaged.
#include "services/detail/swap_steps.h"
#include "services/download_manager.h"
#include "tests/services/download_fixture.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using zg::services::DownloadManager;
using zg::services::JobState;
using zg::test::makeBuild;
using zg::test::pattern;
using zg::test::pumpUntil;

const std::string kGame = "g-moving";

// Asks for a verify at the swap's second journal write, once the old build is set aside, and
// holds the swap until the answer has come.
struct VerifyMidSwap {
    DownloadManager* manager = nullptr;
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<zg::Result<bool>> answer;
    int writes = 0;
};
VerifyMidSwap* midSwap = nullptr;

void askAtTheSecondWrite(const char* step) {
    if (!midSwap || std::strcmp(step, "write") != 0 || ++midSwap->writes != 2) return;
    midSwap->manager->verify(kGame, [](zg::Result<bool> r) {
        std::lock_guard lock(midSwap->mutex);
        midSwap->answer = std::move(r);
        midSwap->answered.notify_all();
    });
    std::unique_lock lock(midSwap->mutex);
    midSwap->answered.wait_for(lock, std::chrono::minutes(1), [] { return midSwap->answer.has_value(); });
}

TEST(VerifyDuringSwap, IsRefusedAsTheGameIsBeingUpdated) {
    zg::test::Pools pools;
    zg::test::DownloadWorld world;
    DownloadManager manager(world.api, *world.db, world.system, {}, world.platform.keys());
    auto installed = [&] {
        manager.install(kGame, "Moving");
        std::optional<JobState> state;
        EXPECT_TRUE(pumpUntil([&] {
            for (const auto& s : manager.jobs())
                if (s.gameId == kGame && zg::services::isFinished(s.state)) state = s.state;
            return state.has_value();
        }));
        return state == JobState::Installed;
    };
    world.platform.publish(makeBuild(kGame, "b1", {{"bin/moving", pattern(4000, 1), 0755}}));
    ASSERT_TRUE(installed());
    manager.dismiss(kGame);

    world.platform.publish(makeBuild(kGame, "b2", {{"bin/moving", pattern(4000, 2), 0755}}));
    VerifyMidSwap state;
    state.manager = &manager;
    midSwap = &state;
    zg::services::detail::setSwapStepHook(&askAtTheSecondWrite);
    const bool updated = installed();
    zg::services::detail::setSwapStepHook(nullptr);
    midSwap = nullptr;
    ASSERT_TRUE(updated);

    ASSERT_TRUE(state.answer.has_value()) << "the swap never reached its second journal write";
    ASSERT_FALSE(*state.answer) << "verify answered " << **state.answer << " while the folder was set aside";
    EXPECT_EQ(state.answer->error().code, "update_in_progress");
}

} // namespace

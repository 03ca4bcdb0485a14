// Asks to show the window, from the instance lock's thread, against the main queue that shows it.
#include "app/window_show_requests.h"
#include "core/main_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using zg::app::WindowShowRequests;

// A start waiting for the profile asks without end; each ask once made a show of its own on the
// main queue, which then held more shows than the main thread could do before its next look at
// its timers. However many asks come while one show waits, one show comes of them; an ask made
// while that show runs gets one more.
TEST(WindowShowRequests, AsksWhileAShowWaitsMakeOneShowAndAnAskDuringItAnother) {
    zg::mainQueue().drain();
    int shows = 0;
    WindowShowRequests* self = nullptr;
    WindowShowRequests requests([&] {
        if (++shows == 1) self->asked();
    });
    self = &requests;
    std::thread asker([&] {
        for (int i = 0; i < 1000; ++i) requests.asked();
    });
    asker.join();
    EXPECT_EQ(zg::mainQueue().drain(), 1u);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(zg::mainQueue().drain(), 1u);
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(zg::mainQueue().drain(), 0u);
}

} // namespace

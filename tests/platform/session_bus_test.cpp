// Leaving a hung session bus out of the whole process.
#include "platform/desktop/session_bus.h"
#include "tests/support/silent_bus.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using zg::platform::desktop::hideSilentSessionBus;

// Threads of this process right now.
std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Puts the variable back as it was, whatever the test did to it.
class SavedBusAddress {
public:
    SavedBusAddress() {
        if (const char* value = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = value;
    }
    ~SavedBusAddress() {
        if (saved_) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
        else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    SavedBusAddress(const SavedBusAddress&) = delete;
    SavedBusAddress& operator=(const SavedBusAddress&) = delete;

private:
    std::optional<std::string> saved_;
};

// The attempt to reach the bus reads the environment (the bus library does, and so do the
// messages it makes), so the bus is hidden only once that attempt's thread has ended: none
// is left behind, still waiting on the bus, when the variable changes.
TEST(SessionBus, ASilentBusIsHiddenOnlyOnceTheAttemptToReachItHasEnded) {
    SavedBusAddress saved;
    zg::test::TempDir dir;
    const zg::test::SilentBus silent(dir / "silent-bus");
    ASSERT_TRUE(silent.listening());

    // The first use of the bus library may start threads of its own that live on; the second
    // round counts only what one attempt leaves.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(::setenv("DBUS_SESSION_BUS_ADDRESS", silent.address().c_str(), 1), 0);
        const std::size_t before = threadCount();
        EXPECT_TRUE(hideSilentSessionBus(200)) << "round " << round;
        EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "disabled:") << "round " << round;
        if (round == 1) {
            EXPECT_EQ(threadCount(), before) << "the attempt's thread still runs while the environment changes";
        }
    }
    EXPECT_TRUE(silent.called());

    // Hidden already: nothing is tried again.
    EXPECT_FALSE(hideSilentSessionBus(200));
}

} // namespace

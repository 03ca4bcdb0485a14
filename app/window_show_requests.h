#pragma once
// Later starts on this profile ask its launcher to show its window, from the instance lock's
// thread, as often as they like: a start that waits for the profile (a build on trial waiting for
// another build to hand over) asks again and again. The window is shown on the main thread, one
// show at a time, and asks that come while one is on its way are answered by it: a stream of
// asks never fills the main queue with shows that starve the run loop of its timers and frames.
#include <atomic>
#include <functional>
#include <memory>

namespace zg::app {

// Copies share their asks: one is kept by the lock's thread, and the shows it posts keep theirs.
class WindowShowRequests {
public:
    // `show` runs on the main thread.
    explicit WindowShowRequests(std::function<void()> show);

    // From any thread: the window is shown once the main queue comes to it.
    void asked() const;

private:
    struct State {
        std::atomic<bool> posted{false};
        std::function<void()> show;
    };
    std::shared_ptr<State> state_;
};

} // namespace zg::app

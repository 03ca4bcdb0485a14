#pragma once
// One launcher per profile. Two launchers on one data folder would race on its download
// queue, database and game folders, so the first holds an exclusive lock for its whole
// life and answers later ones, which ask it to show its window and then leave. The kernel
// drops the lock when its holder dies, so a crash never leaves a stale lock behind.
#include "core/error.h"

#include <filesystem>
#include <functional>
#include <memory>

#include <sys/types.h>

namespace zg::platform::desktop {

class InstanceLock {
public:
    // Takes `<folder>/launcher.lock` exclusively. Fails with code "profile_in_use" when
    // another process holds it, with "io_error" when the lock file cannot be used.
    static Result<std::unique_ptr<InstanceLock>> acquire(const std::filesystem::path& folder);

    // Stops answering, removes the socket and releases the lock.
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Answers later launchers on `<folder>/launcher.sock` (inside the owner-only data
    // folder) from a thread of its own; `onShow` runs on that thread for each request.
    // `leaving`, asked there before each answer, says that this launcher is on its way out
    // though its window has not closed yet (a quit signal arrived): from then on it answers
    // nobody, as after stopAnswering.
    Result<void> listen(std::function<void()> onShow, std::function<bool()> leaving = {});

    // Stops answering and removes the socket; the lock stays until this object goes. A
    // launcher whose window has closed must not tell a later one that it shows itself: that
    // one finds nobody to ask, and takes the profile once this launcher has gone.
    void stopAnswering();

private:
    struct Impl;
    explicit InstanceLock(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Asks the launcher holding `folder` to show its window; true when it said it did within
// `timeoutMs`. A holder that does not listen yet (it is still starting), or whose queue of
// waiting starts is full (it is stopped, or busy), is asked again until then: no ask waits
// longer than its bound, however many others wait; `refused` (tests) runs after each refused try. `answeredBy`, when given, is set to the
// id of the process that answered.
bool askRunningInstanceToShow(const std::filesystem::path& folder, int timeoutMs,
                              const std::function<void()>& refused = {}, pid_t* answeredBy = nullptr);

// A start that finds `folder` held: asks the holder to show its window and, between asks, tries
// to take the lock, since a holder on its way out has stopped answering (stopAnswering) and its
// lock is free once it has ended. True when the holder answered; otherwise `lock` is what the
// last try gave: an error "profile_in_use" when the holder neither answered nor went within
// `timeoutMs`.
bool showHolderOrTakeLock(const std::filesystem::path& folder, int timeoutMs,
                          Result<std::unique_ptr<InstanceLock>>& lock);

} // namespace zg::platform::desktop

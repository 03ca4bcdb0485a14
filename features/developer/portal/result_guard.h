#pragma once
// Drops developer API answers that arrive after their sender has moved on.
//
// The portal owns one guard. Every request callback goes through `guarded` (or
// `guardedInFlight`) in the statement that sends the request, so the recorded epoch is
// the one current when the request leaves. An answer is current while the guard is
// alive and its epoch has not moved since; a current answer reaches the callback, after
// which a rebuild is requested so the next frame shows what the callback changed. Any
// other answer is dropped without a trace: no callback, no log, no toast.
//
// Main thread only: the epoch and the in-flight records are plain values. Wrappers hold
// only a weak reference to the guard's alive token and may outlive the guard: after
// `release` (or destruction) they touch nothing.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <utility>

#include "core/error.h"

namespace zg::features::developer {

template <class T>
using ResultCallback = std::function<void(std::expected<T, zg::Error>)>;
// An answer to a dialog's request, told whether that dialog is still the open one.
template <class T>
using DialogCallback = std::function<void(std::expected<T, zg::Error>, bool dialogOpen)>;

// A piece of portal state that shows a request running (a data slot's loading flag, a
// dialog's or a form's busy flag) and the ticket of the request that owns it. A newer
// request of the same slot takes a new ticket, so the older answer no longer owns the
// flag: it is dropped and leaves the flag to the newer request.
struct InFlight {
    bool* busy = nullptr;
    std::uint64_t* ticket = nullptr;
};

class ResultGuard {
public:
    // `requestRebuild` is called after each current answer's callback, and after a
    // dropped answer cleared a busy flag.
    explicit ResultGuard(std::function<void()> requestRebuild) : requestRebuild_(std::move(requestRebuild)) {}
    ~ResultGuard() { release(); }
    ResultGuard(ResultGuard const&) = delete;
    ResultGuard& operator=(ResultGuard const&) = delete;

    // Makes every outstanding wrapper stale for good; the owner calls it first thing in
    // its destruction, before any member a callback could reach is gone.
    void release() { alive_.reset(); }

    // 1 after construction, only ever increases. Moving it makes every wrapper made
    // before stale, whatever request it belongs to.
    std::uint64_t epoch() const { return epoch_; }
    void advanceEpoch() { ++epoch_; }

    // A new ticket, never handed out before by this guard (never 0). Opening or closing
    // a dialog stores one in the dialog's ticket, so answers to an earlier dialog's
    // confirm no longer act on it.
    std::uint64_t nextTicket() { return ++lastTicket_; }

    template <class T>
    ResultCallback<T> guarded(ResultCallback<T> callback) {
        return [this, alive = std::weak_ptr<int>(alive_), epoch = epoch_,
                callback = std::move(callback)](std::expected<T, zg::Error> result) {
            if (!isCurrent(alive, epoch)) return;
            callback(std::move(result));
            if (!alive.expired()) requestRebuild_();  // the callback may have ended the owner
        };
    }

    // Like `guarded`, and marks `flight.busy` while the request runs: sets it now and
    // stores a new ticket in `flight.ticket`. Every answer that still owns the ticket
    // clears the flag, current or stale (a stale answer's flag must not spin for ever);
    // an answer whose ticket was taken over is dropped and leaves the flag alone. The
    // flag is cleared before the callback runs, so the callback may send the next
    // request of the same slot.
    template <class T>
    ResultCallback<T> guardedInFlight(InFlight flight, ResultCallback<T> callback) {
        const std::uint64_t ticket = nextTicket();
        *flight.ticket = ticket;
        *flight.busy = true;
        return [this, alive = std::weak_ptr<int>(alive_), epoch = epoch_, flight, ticket,
                callback = std::move(callback)](std::expected<T, zg::Error> result) {
            if (alive.expired() || *flight.ticket != ticket) return;
            *flight.busy = false;
            if (isCurrent(alive, epoch)) callback(std::move(result));
            if (!alive.expired()) requestRebuild_();
        };
    }

    // Like `guardedInFlight` for a dialog's request, `flight` being the dialog's busy flag
    // and ticket. A change the server accepted must show even when its dialog was closed
    // while it ran (Cancel, the scrim, Back: the ticket was taken over): while the epoch
    // holds, every answer reaches `callback`, which learns whether its dialog is still the
    // open one, so a closed one brings the changed data up to date without reopening it.
    // After the epoch moved (another game, a lock, an unlock) the answer goes to `moved`
    // instead, when given, and is dropped otherwise.
    template <class T>
    ResultCallback<T> guardedDialog(InFlight flight, DialogCallback<T> callback, ResultCallback<T> moved = {}) {
        const std::uint64_t ticket = nextTicket();
        *flight.ticket = ticket;
        *flight.busy = true;
        return [this, alive = std::weak_ptr<int>(alive_), epoch = epoch_, flight, ticket, callback = std::move(callback),
                moved = std::move(moved)](std::expected<T, zg::Error> result) {
            if (alive.expired()) return;
            const bool open = *flight.ticket == ticket;
            if (open) *flight.busy = false;
            if (isCurrent(alive, epoch)) callback(std::move(result), open);
            else if (moved) moved(std::move(result));
            if (!alive.expired()) requestRebuild_();
        };
    }

private:
    bool isCurrent(std::weak_ptr<int> const& alive, std::uint64_t epoch) const {
        // Held only for the comparison, never while the callback runs.
        const std::shared_ptr<int> token = alive.lock();
        return token && epoch == epoch_;
    }

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::uint64_t epoch_ = 1;
    std::uint64_t lastTicket_ = 0;
    std::function<void()> requestRebuild_;
};

} // namespace zg::features::developer

#pragma once
// Private state of the passkey service: the one-ceremony runner and the sticky cancel.
#include "core/error.h"
#include "core/secret_text.h"
#include "platform/passkeys.h"
#include "services/api_client.h"
#include "services/auth_session.h"
#include "services/detail/background.h"
#include "services/passkey_service.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zg::services {

Error passkeyCancelledError();

namespace detail {
// An answer the ceremony has taken over: a PIN is wiped where it waited.
inline void dropAnswer(std::string& pin) { wipeSecret(pin); }
inline void dropAnswer(std::size_t&) {}
} // namespace detail

struct PasskeyService::Impl {
    Impl(ApiClient& api, AuthSession& session, platform::Passkeys& passkeys)
        : api(&api), session(&session), passkeys(&passkeys) {}

    ApiClient* api;
    AuthSession* session;
    platform::Passkeys* passkeys;
    std::atomic<bool> busy{false};
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    detail::Inflight inflight;

    // Sticky cancel: once `cancelled` is set no call reaches the authenticator, and
    // cancel() keeps asking it to close until the call inside it has returned.
    // `aborted`: the player ended the open ceremony; reset when the next one opens.
    std::mutex cancelMutex;
    std::condition_variable authenticatorLeft;
    bool cancelled = false;
    bool aborted = false;
    bool inAuthenticator = false;

    struct Ceremony {
        std::string ceremonyId;
        nlohmann::json options;
    };
    static Result<Ceremony> parseCeremony(const Result<nlohmann::json>& begin);

    bool isCancelled();
    void cancelCeremonies();
    void abortCeremony();

    // What the player is asked while a ceremony waits, set on the main thread.
    PasskeyService::PinPrompt pinPrompt;  // these three guarded by cancelMutex
    PasskeyService::TouchNotice touchNotice;
    PasskeyService::AccountChooser accountChooser;
    std::condition_variable answered;
    std::uint64_t askTicket = 0;  // the question being asked; a stale answer names an older one

    // Asks the player on the main thread (`pose` gets the answer function there) and
    // blocks the ceremony's thread until the answer, a cancel or the service's end.
    // Answers to an earlier question, second answers, and answers after the service
    // has gone change nothing.
    template <class A>
    std::optional<A> ask(std::function<void(std::function<void(std::optional<A>)>)> pose) {
        std::unique_lock lock(cancelMutex);
        if (cancelled || aborted) return std::nullopt;
        const std::uint64_t ticket = ++askTicket;
        auto slot = std::make_shared<std::optional<std::optional<A>>>();
        std::weak_ptr<int> weak = alive;
        auto answer = [this, weak, ticket, slot](std::optional<A> given) {
            // Main thread, where the service is destroyed: alive while weak holds.
            if (!weak.expired()) {
                std::lock_guard answeredLock(cancelMutex);
                if (ticket == askTicket && !slot->has_value()) {
                    slot->emplace(given);
                    answered.notify_all();
                }
            }
            if (given) detail::dropAnswer(*given);
        };
        detail::postMain(weak, [pose = std::move(pose), answer] { pose(answer); });
        answered.wait(lock, [&] { return cancelled || aborted || slot->has_value(); });
        std::optional<A> taken;
        if (!cancelled && !aborted && *slot && **slot) {
            taken = **slot;
            detail::dropAnswer(***slot);
        }
        ++askTicket;  // later answers to this question are dropped
        return taken;
    }
    std::optional<std::string> askPin(const platform::PasskeyPinRequest& request);
    // What the authenticator gets: prompts that ask through the main thread, or none
    // where the Shell set none.
    platform::PasskeyPinPrompt authenticatorPinPrompt();
    platform::PasskeyTouchNotice authenticatorTouchNotice();
    platform::PasskeyAccountChooser authenticatorAccountChooser();

    // Runs `call` against the authenticator unless cancelled first.
    template <class T>
    Result<T> callAuthenticator(const std::function<Result<T>()>& call) {
        {
            std::lock_guard lock(cancelMutex);
            if (cancelled || aborted) return fail(passkeyCancelledError());
            inAuthenticator = true;
        }
        Result<T> result = call();
        {
            std::lock_guard lock(cancelMutex);
            inAuthenticator = false;
        }
        authenticatorLeft.notify_all();
        return result;
    }

    template <class T>
    void run(std::function<void(Result<T>)> done, std::function<Result<T>()> work) {
        std::weak_ptr<int> weak = alive;
        auto answer = [weak, done](Error error) {
            detail::postMain(weak, [done, error = std::move(error)] { done(fail(error)); });
        };
        bool expected = false;
        if (!busy.compare_exchange_strong(expected, true)) {
            answer(Error(Error::Kind::Cancelled, "passkey_busy", "A passkey request is already open."));
            return;
        }
        if (isCancelled()) {
            busy.exchange(false);
            answer(passkeyCancelledError());
            return;
        }
        {
            std::lock_guard lock(cancelMutex);
            aborted = false;
        }
        auto task = [this, weak, done, work = std::move(work)] {
            Result<T> result = fail(Error::Kind::Internal, "internal", "the passkey request failed unexpectedly");
            try {
                result = work();
            } catch (const std::exception&) {
                // Reported to the caller below; the ceremony ends either way.
            }
            busy.exchange(false);
            detail::postMain(weak, [done, result = std::move(result)]() mutable { done(std::move(result)); });
        };
        if (!detail::runIo(inflight, std::move(task))) {
            busy.exchange(false);
            answer(Error(Error::Kind::Cancelled, "shutting_down", "service is shutting down"));
        }
    }

    Result<PasskeyInfo> registration(const std::string& label, void* window);
    Result<model::User> passkeySignIn(void* window);
};

} // namespace zg::services

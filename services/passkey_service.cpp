/*
 * Runs the passkey service's public calls and the shared plumbing of its ceremonies. Listing and
 * removing are plain asynchronous requests, while registration and sign-in go through run as
 * blocking work. Prompts, cancel flags and the mark that a call is inside the authenticator are
 * shared between threads under cancelMutex. Closing down has a fixed order: drop alive, cancel the
 * ceremonies, then wait for the background work.
 */
#include "services/passkey_service.h"

#include "core/format.h"
#include "services/detail/passkey_service_impl.h"

#include <chrono>

namespace zg::services {

// Cancelling and timing out share one code, so callers cannot tell them apart.
Error passkeyCancelledError() {
    return Error(Error::Kind::Cancelled, "passkey_cancelled", "The passkey request was cancelled or timed out.");
}

namespace {

// Never fails: a missing member, null, a fraction such as 1.5 or text that is not a time gives 0,
// so a bad time does not cost the whole passkey.
std::int64_t timeMember(const nlohmann::json& object, const char* member) {
    const auto it = object.find(member);
    if (it == object.end()) return 0;
    if (it->is_number_integer()) return it->is_number_unsigned() ? static_cast<std::int64_t>(it->get<std::uint64_t>())
                                                                 : it->get<std::int64_t>();
    if (it->is_string()) return parseIsoTime(it->get_ref<const std::string&>()).value_or(0);
    return 0;
}

} // namespace

Result<PasskeyInfo> parsePasskeyInfo(const nlohmann::json& json) {
    // A non-object gets end() here and is refused by the first test below, before the iterator is
    // used.
    const auto id = json.is_object() ? json.find("id") : json.end();
    if (!json.is_object() || id == json.end() || !id->is_string())
        return fail(Error::Kind::InvalidData, "invalid_data", "malformed passkey");
    PasskeyInfo info;
    info.id = id->get<std::string>();
    // The name is optional: when missing or not a string it stays empty.
    if (const auto name = json.find("name"); name != json.end() && name->is_string()) info.name = name->get<std::string>();
    info.created_at = timeMember(json, "created_at");
    info.last_used_at = timeMember(json, "last_used_at");
    return info;
}

// Takes the begin request's result as it is, failure included, so both ceremonies have one error
// check for transport and shape. The options are only required to exist; the ceremony's own reader
// judges their content.
Result<PasskeyService::Impl::Ceremony> PasskeyService::Impl::parseCeremony(const Result<nlohmann::json>& begin) {
    if (!begin) return fail(begin.error());
    if (begin->is_object()) {
        const auto id = begin->find("ceremony_id");
        const auto options = begin->find("options");
        if (id != begin->end() && id->is_string() && options != begin->end())
            return Ceremony{id->get<std::string>(), *options};
    }
    return fail(Error::Kind::InvalidData, "invalid_data", "malformed passkey ceremony");
}

bool PasskeyService::Impl::isCancelled() {
    std::lock_guard lock(cancelMutex);
    return cancelled;
}

// The prompt is copied under the lock and asked after its release. Asking waits for the player,
// and a cancel needs the same mutex to end that wait.
std::optional<std::string> PasskeyService::Impl::askPin(const platform::PasskeyPinRequest& request) {
    PinPrompt prompt;
    {
        std::lock_guard lock(cancelMutex);
        prompt = pinPrompt;
    }
    // The prompt may have been taken away since the ceremony started; that counts as no PIN given.
    if (!prompt) return std::nullopt;
    return ask<std::string>([prompt, request](auto answer) { prompt(request, answer); });
}

// Gives an empty function when no prompt is set, which tells the authenticator that it cannot ask.
// Otherwise each question goes through askPin, which reads the prompt current at that moment.
platform::PasskeyPinPrompt PasskeyService::Impl::authenticatorPinPrompt() {
    std::lock_guard lock(cancelMutex);
    if (!pinPrompt) return {};
    return [this](const platform::PasskeyPinRequest& request) { return askPin(request); };
}

platform::PasskeyTouchNotice PasskeyService::Impl::authenticatorTouchNotice() {
    std::lock_guard lock(cancelMutex);
    if (!touchNotice) return {};
    // The notice holds a copy and a weak handle instead of this, so the call posted to the main
    // thread does not touch Impl.
    std::weak_ptr<int> weak = alive;
    return [weak, notice = touchNotice](bool waiting) { detail::postMain(weak, [notice, waiting] { notice(waiting); }); };
}

// Unlike the PIN prompt, the chooser is copied now, so replacing it later does not affect a
// ceremony that already holds this function.
platform::PasskeyAccountChooser PasskeyService::Impl::authenticatorAccountChooser() {
    std::lock_guard lock(cancelMutex);
    if (!accountChooser) return {};
    return [this, chooser = accountChooser](const std::vector<platform::PasskeyAccount>& accounts) {
        return ask<std::size_t>([chooser, accounts](auto answer) { chooser(accounts, answer); });
    };
}

void PasskeyService::Impl::abortCeremony() {
    std::unique_lock lock(cancelMutex);
    // With no ceremony open the flag must stay unset, or it could be left over for the next one.
    if (!busy.load()) return;
    aborted = true;
    answered.notify_all();
    // Read under the lock and used after it: the authenticator is then cancelled without holding
    // the mutex that its prompts and the ceremony's thread need.
    const bool inside = inAuthenticator;
    lock.unlock();
    // The keys stop waiting for a touch; a ceremony that waits on the player's answer
    // instead has just been woken above.
    if (inside) passkeys->cancel();
}

// Sets the lasting flag first, so that a ceremony checking it later stops, then wakes a waiting
// question and stays until the authenticator has been left.
void PasskeyService::Impl::cancelCeremonies() {
    std::unique_lock lock(cancelMutex);
    cancelled = true;
    answered.notify_all();
    // The call may have entered the authenticator just before its dialog exists,
    // where one cancel would do nothing: ask again until it has returned.
    while (inAuthenticator) {
        lock.unlock();
        passkeys->cancel();
        lock.lock();
        // The wait releases the mutex so the ceremony's thread can report that it has left. After
        // 20 ms without that, the loop cancels again.
        authenticatorLeft.wait_for(lock, std::chrono::milliseconds(20), [this] { return !inAuthenticator; });
    }
}

PasskeyService::PasskeyService(ApiClient& api, AuthSession& session, platform::Passkeys& passkeys)
    : impl_(std::make_unique<Impl>(api, session, passkeys)) {}

PasskeyService::~PasskeyService() {
    // The order matters. Without alive, late list and remove answers are dropped; cancelling then
    // ends an open dialog, and only after that can the wait finish without depending on the
    // player. Impl must outlive that work, which uses it by raw pointer.
    impl_->alive.reset();
    impl_->cancelCeremonies();
    impl_->inflight.closeAndWait();
}

bool PasskeyService::supported() const { return impl_->passkeys->supported(); }

bool PasskeyService::busy() const { return impl_->busy.load(); }

void PasskeyService::cancel() { impl_->cancelCeremonies(); }

// Locked because a ceremony reads the prompt from another thread. A new prompt also serves the
// next PIN question of a ceremony already open.
void PasskeyService::setPinPrompt(PinPrompt prompt) {
    std::lock_guard lock(impl_->cancelMutex);
    impl_->pinPrompt = std::move(prompt);
}

void PasskeyService::setTouchNotice(TouchNotice notice) {
    std::lock_guard lock(impl_->cancelMutex);
    impl_->touchNotice = std::move(notice);
}

void PasskeyService::setAccountChooser(AccountChooser chooser) {
    std::lock_guard lock(impl_->cancelMutex);
    impl_->accountChooser = std::move(chooser);
}

void PasskeyService::cancelCeremony() { impl_->abortCeremony(); }

// The callback is not called once the service is gone. One malformed entry fails the whole list,
// so the caller never takes a partial list for a complete one.
void PasskeyService::list(std::function<void(Result<std::vector<PasskeyInfo>>)> done) {
    std::weak_ptr<int> weak = impl_->alive;
    impl_->api->request("GET", "/auth/passkeys", nullptr, [weak, done = std::move(done)](Result<nlohmann::json> answer) {
        if (!weak.lock()) return;
        if (!answer) return done(fail(answer.error()));
        const auto items = answer->is_object() ? answer->find("items") : answer->end();
        if (!answer->is_object() || items == answer->end() || !items->is_array())
            return done(fail(Error::Kind::InvalidData, "invalid_data", "malformed passkey list"));
        std::vector<PasskeyInfo> out;
        out.reserve(items->size());
        for (const auto& item : *items) {
            auto info = parsePasskeyInfo(item);
            if (!info) return done(fail(info.error()));
            out.push_back(std::move(*info));
        }
        done(std::move(out));
    });
}

// The id is encoded because it becomes part of the path: a slash in it would otherwise address
// another resource. Success is judged by the request alone; the answer's body is not read.
void PasskeyService::remove(const std::string& id, std::function<void(Result<bool>)> done) {
    std::weak_ptr<int> weak = impl_->alive;
    impl_->api->request("DELETE", "/auth/passkeys/" + urlEncode(id), nullptr,
                        [weak, done = std::move(done)](Result<nlohmann::json> answer) {
                            if (!weak.lock()) return;
                            if (!answer) return done(fail(answer.error()));
                            done(true);
                        });
}

void PasskeyService::registerPasskey(const std::string& label, void* window,
                                     std::function<void(Result<PasskeyInfo>)> done) {
    Impl* impl = impl_.get();
    // The label is copied into the work because the caller's string may be gone when it runs. The
    // raw impl pointer relies on the destructor's wait.
    impl->run<PasskeyInfo>(std::move(done), [impl, label, window] { return impl->registration(label, window); });
}

void PasskeyService::signIn(void* window, std::function<void(Result<model::User>)> done) {
    Impl* impl = impl_.get();
    impl->run<model::User>(std::move(done), [impl, window] { return impl->passkeySignIn(window); });
}

} // namespace zg::services

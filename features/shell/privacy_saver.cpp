#include "features/shell/privacy_saver.h"

namespace zg::features {

PrivacySaver::PrivacySaver(Send send, Settled settled) : send_(std::move(send)), settled_(std::move(settled)) {}

PrivacySaver::~PrivacySaver() { *alive_ = false; }

void PrivacySaver::save(const model::Privacy& record) {
    if (inFlight_) {
        waiting_ = record;  // an older waiting choice is superseded, never sent
        return;
    }
    sendNow(record);
}

void PrivacySaver::sendNow(const model::Privacy& record) {
    inFlight_ = true;
    std::weak_ptr<bool> alive = alive_;
    send_(record, [this, alive](Result<model::Privacy> answer) {
        if (alive.expired()) return;
        inFlight_ = false;
        if (waiting_) {
            // The player chose again meanwhile: this answer is stale, the newest choice goes out.
            model::Privacy next = std::move(*waiting_);
            waiting_.reset();
            sendNow(next);
            return;
        }
        if (settled_) settled_(std::move(answer));
    });
}

} // namespace zg::features

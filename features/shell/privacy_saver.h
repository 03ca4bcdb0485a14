#pragma once
// Sends the player's privacy choices to the server one at a time, so answers cannot
// cross: while a save is out, later choices wait and only the newest of them is sent
// next, and an answer is adopted only when no newer choice has been made since.
#include "core/error.h"
#include "model/user.h"

#include <functional>
#include <memory>
#include <optional>

namespace zg::features {

class PrivacySaver {
public:
    using Done = std::function<void(Result<model::Privacy>)>;
    // Sends one whole record; calls the callback once, later, on the main thread.
    using Send = std::function<void(const model::Privacy&, Done)>;
    // Called with the outcome of the newest choice only: the server's record, or the error.
    using Settled = std::function<void(Result<model::Privacy>)>;

    PrivacySaver(Send send, Settled settled);
    ~PrivacySaver();
    PrivacySaver(const PrivacySaver&) = delete;
    PrivacySaver& operator=(const PrivacySaver&) = delete;

    // The record as it now stands on screen, after one change.
    void save(const model::Privacy& record);
    bool saving() const { return inFlight_; }

private:
    void sendNow(const model::Privacy& record);

    Send send_;
    Settled settled_;
    bool inFlight_ = false;
    std::optional<model::Privacy> waiting_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace zg::features

#include "app/window_show_requests.h"

#include "core/main_queue.h"

namespace zg::app {

WindowShowRequests::WindowShowRequests(std::function<void()> show) : state_(std::make_shared<State>()) {
    state_->show = std::move(show);
}

void WindowShowRequests::asked() const {
    if (state_->posted.exchange(true)) return;
    mainQueue().post([state = state_] {
        // Cleared first: an ask that comes while the window is being shown may be after what
        // this show does (a window hidden meanwhile), and gets a show of its own.
        state->posted.store(false);
        state->show();
    });
}

} // namespace zg::app

#pragma once
// The Shell's rule for answers: a request made for one signed-in session is answered for
// that session only. A sign-out, an expired session or another account's sign-in begins a
// new one (AppModel::session); an answer asked for under an earlier one then changes
// nothing the next player sees: no dialog, toast, opened link, model write or follow-up
// request. Like guarded(), it also does nothing once the Shell is gone.
//
// What the old session left queued (busy buttons, the checkout wait, privacy saves) is
// dropped by Shell::onSessionChanged, so nothing waits for an answer that will not come.
#include "features/model/app_model.h"

#include <memory>
#include <utility>

namespace zg::features {

template <class F>
auto sessionGuarded(std::weak_ptr<int> live, AppModel const& model, F f) {
    return [live = std::move(live), model = &model, session = model.session(),
            f = std::move(f)](auto&&... args) mutable {
        // The Shell's token first: while it lives, so does the model it was made with.
        if (!live.lock() || model->session() != session) return;
        f(std::forward<decltype(args)>(args)...);
    };
}

} // namespace zg::features

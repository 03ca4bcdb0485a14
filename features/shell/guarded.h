#pragma once
// Service callbacks may arrive after the Shell is gone (at shut-down the main-thread
// queue can still hold answers): each one holds a weak token and does nothing then.
#include <memory>
#include <utility>

namespace zg::features {

template <class F>
auto guarded(std::weak_ptr<int> live, F f) {
    return [live = std::move(live), f = std::move(f)](auto&&... args) mutable {
        if (live.lock()) f(std::forward<decltype(args)>(args)...);
    };
}

} // namespace zg::features

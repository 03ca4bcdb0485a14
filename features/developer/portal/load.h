#pragma once
// One data set of the portal and the working copy of a set that is edited and saved
// whole. Plain values, main thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace zg::features::developer {

template <class T>
struct Load {
    // The last good value; a failed load leaves it (and `loaded`) as it was, so a
    // screen that had data keeps showing it beside the error.
    T value{};
    bool loading = false;
    bool loaded = false;
    std::string error;
    // Ticket of the request that owns `loading` (see ResultGuard::guardedInFlight):
    // a superseded reply of the same set is dropped.
    std::uint64_t ticket = 0;
};

template <class T>
struct EditedList {
    std::vector<T> items;
    bool dirty = false;
    bool saving = false;
    std::string error;
    // Rises with every edit; a save answer for an older revision never lands over
    // later edits.
    std::uint64_t revision = 0;
    std::uint64_t saveTicket = 0;

    void clear() { *this = EditedList{}; }
    // Takes a fresh server copy unless the developer has edits of their own.
    void refreshFrom(std::vector<T> const& value) {
        if (!dirty) items = value;
    }
};

} // namespace zg::features::developer

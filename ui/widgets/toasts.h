#pragma once
// A short stack of transient notices in the window's bottom-right corner, or the nearest
// place clear of an open dialog, the focused control and the page's content
// (ui/notice_place.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace zui {

enum class ToastKind : std::uint8_t { Info = 0, Success = 1, Error = 2 };

// What becomes of a toast whose whole time passes while it waits unseen for room: one that
// only tells of progress ("Download queued") is no longer news and lapses; an error, or
// one that asks the player to act, waits until it can be read.
enum class ToastUnseen : std::uint8_t { Waits = 0, Lapses = 1 };

struct Toast {
    int id = 0;
    std::string title;
    std::string body;
    ToastKind kind = ToastKind::Info;
    // What it tells of (a game's install, an account, a friend request): a newer toast of
    // the same subject replaces it, shown or waiting. Empty: a subject of its own.
    std::string subject;
    ToastUnseen unseen = ToastUnseen::Waits;
    // When it was pushed, on the Ui's clock (ms).
    double pushedMs = 0;
};

class Toasts {
public:
    // Expires once it has shown for `seconds` on the Ui's clock; keeps at most four. A toast
    // with a `subject` takes the place of any with the same subject, with its own time.
    void push(Ui& ui, std::string title, std::string body, ToastKind kind, double seconds, std::string subject = {},
              ToastUnseen unseen = ToastUnseen::Waits);
    // Called once per build; builds "overlay/toasts/stack/t<id>".
    void build(Ui& ui) const;

    std::vector<Toast> toasts;
    int nextId = 1;

    // The stack's path id, which the Ui names when it holds the stack back.
    static constexpr std::string_view kStackPath = "overlay/toasts/stack";

private:
    // Ends the toast once it has shown for `seconds`, looking first after `delay`.
    void expireAfter(Ui& ui, int id, double seconds, double delay);
    Toast const* find(int id) const;
    static std::string pathOf(int id);
};

} // namespace zui

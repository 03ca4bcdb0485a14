#pragma once
// A short stack of transient notices in the window's bottom-right corner, or the nearest
// place clear of an open dialog.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace zui {

enum class ToastKind : std::uint8_t { Info = 0, Success = 1, Error = 2 };

struct Toast {
    int id = 0;
    std::string title;
    std::string body;
    ToastKind kind = ToastKind::Info;
    // Toasts of one key are one notice: the newest replaces the one shown. Empty: none.
    std::string key;
};

class Toasts {
public:
    // Expires `seconds` from now on the Ui's clock; keeps at most four. A toast with a
    // `key` takes the place of the one shown with the same key, with its own time.
    void push(Ui& ui, std::string title, std::string body, ToastKind kind, double seconds, std::string key = {});
    // Called once per build; builds "overlay/toasts/stack/t<id>".
    void build(Ui& ui) const;

    std::vector<Toast> toasts;
    int nextId = 1;

    // The stack's path id, which the Ui names when it holds the stack back.
    static constexpr std::string_view kStackPath = "overlay/toasts/stack";

private:
    // Ends the toast once it has shown for `seconds`, looking first after `delay`.
    void expireAfter(Ui& ui, int id, double seconds, double delay);
    bool has(int id) const;
    static std::string pathOf(int id);
};

} // namespace zui

#pragma once
// A short stack of transient notices in the window's bottom-right corner.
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
};

class Toasts {
public:
    // Expires `seconds` from now on the Ui's clock; keeps at most four.
    void push(Ui& ui, std::string title, std::string body, ToastKind kind, double seconds);
    // Called once per build; builds "overlay/toasts/stack/t<id>".
    void build(Ui& ui) const;

    std::vector<Toast> toasts;
    int nextId = 1;
};

} // namespace zui

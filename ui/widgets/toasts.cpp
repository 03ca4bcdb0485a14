#include "ui/widgets/toasts.h"

#include <algorithm>

#include "ui/theme.h"

namespace zui {

void Toasts::push(Ui& ui, std::string title, std::string body, ToastKind kind, double seconds, std::string key) {
    int const id = nextId++;
    // The replaced toast's timer finds its id gone and does nothing.
    if (!key.empty()) std::erase_if(toasts, [&key](Toast const& t) { return t.key == key; });
    toasts.push_back(Toast{id, std::move(title), std::move(body), kind, std::move(key)});
    if (toasts.size() > 4) toasts.erase(toasts.begin());
    expireAfter(ui, id, seconds);
    ui.rebuildRequested = true;
}

void Toasts::expireAfter(Ui& ui, int id, double seconds) {
    ui.after(seconds, [this, &ui, id, seconds] {
        // A notice held back while a dialog needs its room, or while newer notices take the
        // only room there is, has not been read yet: it gets its time again, counted from there.
        if (ui.noticeHeld(kStackPath) || ui.noticeHeld(std::string(kStackPath) + "/t" + std::to_string(id))) {
            if (std::ranges::any_of(toasts, [id](Toast const& t) { return t.id == id; })) expireAfter(ui, id, seconds);
            return;
        }
        std::erase_if(toasts, [id](Toast const& t) { return t.id == id; });
        ui.rebuildRequested = true;
    });
}

void Toasts::build(Ui& ui) const {
    if (toasts.empty()) return;
    Theme const& t = theme();
    ui.beginOverlay();
    ui.begin("toasts", Style{}.inset(0, 0, 0, 0))->passThrough = true;
    Style ss;
    ss.w(380).spacing(10);
    ss.absolute = true;
    ss.right = 28;
    ss.bottom = 28;
    // Notices sit over the page without taking input: focus moves never leave a control
    // under them, and they step aside from an open dialog.
    ui.placeClearOfDialogs(ui.begin("stack", ss));
    for (Toast const& toast : toasts) {
        Node* row = ui.begin("t" + std::to_string(toast.id), Style{}.row().pad(16).spacing(14).alignItems(Align::Start));
        row->background = t.surfaceRaised;
        row->borderColor = t.hairline;
        row->borderWidth = 1;
        row->radius = t.radiusLarge;
        row->fadeIn = true;
        int icon = 0xE0FE;
        Color color = t.text;
        if (toast.kind == ToastKind::Success) {
            icon = 0xE226;
            color = t.success;
        } else if (toast.kind == ToastKind::Error) {
            icon = 0xE193;
            color = t.accent;
        }
        ui.icon("icon", icon, 18, color);
        ui.begin("text", Style{}.wGrow(1).spacing(3));
        ui.text("title", toast.title, 14, kFontSemiBold, t.text, 3);
        if (!toast.body.empty()) ui.text("body", toast.body, 13, kFontRegular, t.textMuted, 5);
        ui.end();
        ui.end();
    }
    ui.end();
    ui.end();
    ui.endOverlay();
}

} // namespace zui

#include "ui/widgets/toasts.h"

#include <algorithm>

#include "ui/theme.h"

namespace zui {

void Toasts::push(Ui& ui, std::string title, std::string body, ToastKind kind, double seconds, std::string subject,
                  ToastUnseen unseen) {
    int const id = nextId++;
    // The replaced toast's timer finds its id gone and does nothing.
    if (!subject.empty()) std::erase_if(toasts, [&subject](Toast const& t) { return t.subject == subject; });
    double const now = ui.clock ? std::max(ui.nowMs, ui.clock()) : ui.nowMs;
    toasts.push_back(Toast{id, std::move(title), std::move(body), kind, std::move(subject), unseen, now});
    if (toasts.size() > 4) toasts.erase(toasts.begin());
    expireAfter(ui, id, seconds, seconds);
    ui.rebuildRequested = true;
}

namespace {
// How often a notice held unseen looks whether it shows yet (its time counts from when it
// began to show, whenever it looks), and how early a notice may end rather than wake the
// window once more.
constexpr double kHeldLookSeconds = 1, kLeewaySeconds = 0.05;
constexpr float kStackWidth = 380, kTitleSize = 14, kBodySize = 13, kCompactIcon = 16, kCompactGap = 8;
} // namespace

std::string Toasts::pathOf(int id) { return std::string(kStackPath) + "/t" + std::to_string(id); }

Toast const* Toasts::find(int id) const {
    auto const it = std::ranges::find(toasts, id, &Toast::id);
    return it == toasts.end() ? nullptr : &*it;
}

void Toasts::expireAfter(Ui& ui, int id, double seconds, double delay) {
    ui.after(delay, [this, &ui, id, seconds] {
        Toast const* toast = find(id);
        if (!toast) return;
        // A notice held back while a dialog needs its room, or while newer notices take the
        // only room there is, has not been read yet: its time counts from when it shows.
        // News of progress that has waited out its whole time unseen is past: it goes.
        double const since = ui.noticeShownSince(pathOf(id));
        if (since < 0) {
            double const waited = (ui.nowMs - toast->pushedMs) / 1000.0;
            if (toast->unseen == ToastUnseen::Lapses && waited + kLeewaySeconds >= seconds) {
                std::erase_if(toasts, [id](Toast const& t) { return t.id == id; });
                ui.rebuildRequested = true;
                return;
            }
            double look = kHeldLookSeconds;
            if (toast->unseen == ToastUnseen::Lapses) look = std::min(look, std::max(seconds - waited, kLeewaySeconds));
            expireAfter(ui, id, seconds, look);
            return;
        }
        double const left = seconds - (ui.nowMs - since) / 1000.0;
        if (left > kLeewaySeconds) {
            expireAfter(ui, id, seconds, left);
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
    // Wider (fewer lines) or narrower (beside the focus) while no place clear of the focus
    // holds the stack at its own width.
    float const width = ui.noticeWidth > 0 ? ui.noticeWidth : kStackWidth;
    Style ss;
    ss.w(width).spacing(10);
    ss.absolute = true;
    ss.right = 28;
    ss.bottom = 28;
    // Notices sit over the page without taking input: focus moves never leave a control
    // under them, and they step aside from an open dialog.
    ui.placeClearOfDialogs(ui.begin("stack", ss));
    // In a window too short for the full form the notice has tighter margins, and its title
    // and body share one line where both fit on it.
    bool const compact = ui.compactNotices;
    Style const rowStyle = compact ? Style{}.row().pad(12, 8).spacing(10).alignItems(Align::Center)
                                   : Style{}.row().pad(16).spacing(14).alignItems(Align::Start);
    float const textRoom = width - 2 * 12 - kCompactIcon - 10;
    auto oneLine = [&](Toast const& toast) {
        if (toast.body.empty()) return true;
        float const s = ui.scale;
        float const title = ui.textMeasure.width(toast.title, kFontSemiBold, kTitleSize * s) / s;
        float const body = ui.textMeasure.width(toast.body, kFontRegular, kBodySize * s) / s;
        return title + kCompactGap + body <= textRoom;
    };
    for (Toast const& toast : toasts) {
        Node* row = ui.begin("t" + std::to_string(toast.id), rowStyle);
        // An error is what the player must not miss: when not all notices fit, it shows first.
        if (toast.kind == ToastKind::Error) ui.holdNoticeLast(row);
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
        ui.icon("icon", icon, compact ? kCompactIcon : 18, color);
        ui.begin("text", compact && oneLine(toast) ? Style{}.row().wGrow(1).spacing(kCompactGap).alignItems(Align::Center)
                                                   : Style{}.wGrow(1).spacing(compact ? 1 : 3));
        // Narrowed beside a focus that leaves no other room, it takes the lines it needs.
        bool const narrowed = width < kStackWidth;
        ui.text("title", toast.title, kTitleSize, kFontSemiBold, t.text, narrowed ? 0 : 3);
        if (!toast.body.empty()) ui.text("body", toast.body, kBodySize, kFontRegular, t.textMuted, narrowed ? 0 : 5);
        ui.end();
        ui.end();
    }
    ui.end();
    ui.end();
    ui.endOverlay();
}

} // namespace zui

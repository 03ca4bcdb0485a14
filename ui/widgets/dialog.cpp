#include "ui/widgets/dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ui/theme.h"

namespace zui {

namespace {
// Logical pixels: the height below which a window counts as short for a dialog.
constexpr float kShortDialogWindow = 360;
} // namespace

void dialog(Ui& ui, std::string_view id, DialogOptions const& o, std::function<void()> const& content,
            std::function<void()> const& actions) {
    Theme const& t = theme();
    ui.beginOverlay();
    Node* rootNode = ui.begin(id, Style{}.inset(0, 0, 0, 0));
    rootNode->passThrough = true;
    float const W = static_cast<float>(ui.width) / ui.scale, H = static_cast<float>(ui.height) / ui.scale;
    // When the window or the interface size changes under an open dialog, its content moves
    // and may leave the focused control cut at the scrolling edge: once the new layout is
    // done it is scrolled back into view.
    std::int32_t& shownFor = ui.intValue(ui.childPath("shown-for"));
    std::int32_t const size = static_cast<std::int32_t>(std::lround(W)) * 100000 + static_cast<std::int32_t>(std::lround(H));
    if (shownFor != size) {
        if (shownFor != 0) ui.after(0, [&ui] {
            if (!ui.focusId.empty()) ui.scrollIntoView(ui.focusId);
        });
        shownFor = size;
    }
    Node* scrim = ui.box("scrim", Style{}.inset(0, 0, 0, 0));
    scrim->background = t.scrim;
    if (o.onDismiss) {
        scrim->clickable = true;
        scrim->extras().onClick = o.onDismiss;
    }
    // In a short window (a small one at a large interface size) the panel's margins,
    // padding and gaps tighten, so a title, a line of text, one field and the actions fit
    // whole instead of the field scrolling away under the actions.
    bool const shortWindow = H < kShortDialogWindow;
    float const gap = shortWindow ? 12.0f : 18.0f;
    Style ps;
    ps.w(o.width).pad(shortWindow ? 18.0f : 28.0f).spacing(gap);
    ps.maxWidth = std::max(240.0f, W - 32);
    ps.maxHeight = std::max(200.0f, H - (shortWindow ? 16.0f : 48.0f));
    ps.absolute = true;
    Node* panel = ui.begin("panel", ps);
    panel->background = t.surface;
    panel->borderColor = t.hairline;
    panel->borderWidth = 1;
    panel->radius = t.radiusXLarge;
    panel->modal = true;
    panel->fadeIn = true;
    if (o.onDismiss) panel->extras().onBack = o.onDismiss;
    panel->role = Role::Dialog;
    panel->extras().label = o.title;
    if (!o.title.empty()) ui.text("title", o.title, 20, kFontSemiBold, t.text, 0)->style.noShrink();
    // Content taller than the panel scrolls: a fade at the cut edge and the bar say so at rest.
    ui.begin("content", Style{}.spacing(gap).scrollY())->marksMore = true;
    if (!o.body.empty()) ui.text("body", o.body, 14, kFontRegular, t.textMuted, 0);
    if (content) content();
    ui.end();
    ui.begin("actions", Style{}.row().spacing(10).justifyContent(Justify::End).noShrink().wrapping());
    if (actions) actions();
    ui.end();
    ui.end();
    ui.end();
    ui.endOverlay();
}

} // namespace zui

/*
 * Builds a row of text and a switch, with the whole row as the click target. The drawing and
 * checked state use a copy of the caller's bool taken during the build, so a click flips the bool,
 * reports it, then requests a rebuild to show it.
 */
#include "ui/widgets/toggle.h"

#include "ui/draw_context.h"
#include "ui/renderer.h"
#include "ui/theme.h"
#include "ui/widgets/widget_common.h"

namespace zui {

Node* toggle(Ui& ui, std::string_view id, std::string_view label, std::string_view description, bool* value,
             std::function<void(bool)> onChange) {
    Theme const& t = theme();
    Style st;
    st.row().spacing(16).alignItems(Align::Center);
    st.minHeight = 56;
    st.padLeft = st.padRight = 16;
    st.padTop = st.padBottom = 12;
    Node* row = ui.begin(id, st);
    row->hoverBackground = t.surfaceHover;
    row->radius = t.radiusMedium;
    ui.begin("text", Style{}.wGrow(1).spacing(3));
    ui.text("label", label, 14, kFontMedium, t.text, 2);
    if (!description.empty()) ui.text("desc", description, 12, kFontRegular, t.textMuted, 4);
    ui.end();
    bool const on = value ? *value : false;
    ui.canvas("switch", Style{}.px(44, 24).noShrink(), [on](DrawContext& dc, Rect const& r) {
        Theme const& th = theme();
        float const s = dc.scale;
        dc.renderer->fillRect(r, on ? th.accent : th.surfacePressed, r.h * 0.5f);
        // At scale 1 a 44 by 24 track gets an 18 wide knob, its left edge at 3 when off and 44 -
        // 18 - 3 = 23 when on.
        float const d = r.h - 6 * s;
        float const x = on ? r.x + r.w - d - 3 * s : r.x + 3 * s;
        dc.renderer->fillRect(Rect{x, r.y + 3 * s, d, d}, on ? th.onAccent : th.textMuted, d * 0.5f);
    });
    ui.end();
    widgets::makeActivatable(row, [&ui, value, onChange = std::move(onChange)] {
        if (!value) return;
        *value = !*value;
        // Called after the flip, so a callback that reads the bool itself sees the new state.
        if (onChange) onChange(*value);
        ui.rebuildRequested = true;
    });
    row->extras().label = std::string(label);
    row->role = Role::Switch;
    row->checked = on;
    return row;
}

} // namespace zui

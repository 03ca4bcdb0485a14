/*
 * Builds four clickable or focusable controls the same way: fill in a Style, open a node with it,
 * set its colours, add the icon and text as children, close it, then attach the behaviour, label
 * and role. Colours come from the current theme at build time. Each function returns the node
 * after closing it, so a caller can still change its properties but adds no children through the
 * begin and end pair.
 */
#include "ui/widgets/button.h"

#include <cmath>

#include "ui/theme.h"
#include "ui/widgets/widget_common.h"

namespace zui {

namespace {

struct SizeRow {
    float height, padding, font;
};

// Medium shares the default branch, so a value outside the enum also gets a usable size.
SizeRow sizeRow(ButtonSize s) {
    switch (s) {
    case ButtonSize::Small: return {32, 14, 13};
    case ButtonSize::Large: return {52, 28, 16};
    default: return {44, 20, 14};
    }
}

struct Colors {
    Color bg, hover, press, fg;
};

// Secondary is the default branch. Danger differs from it in the foreground only, which takes the
// accent colour.
Colors variantColors(ButtonVariant v) {
    Theme const& t = theme();
    switch (v) {
    case ButtonVariant::Primary: return {t.accent, t.accentHover, t.accentPressed, t.onAccent};
    case ButtonVariant::Ghost: return {Color{}, t.surfaceHover, t.surfacePressed, t.text};
    case ButtonVariant::Danger: return {t.surfaceRaised, t.surfaceHover, t.surfacePressed, t.accent};
    default: return {t.surfaceRaised, t.surfaceHover, t.surfacePressed, t.text};
    }
}

} // namespace

Node* button(Ui& ui, std::string_view id, std::string_view label, Callback onClick, ButtonOptions const& o) {
    SizeRow const sz = sizeRow(o.size);
    Colors const c = variantColors(o.variant);
    Style st;
    st.row().h(sz.height).spacing(8).justifyContent(Justify::Center).alignItems(Align::Center).noShrink();
    if (!label.empty()) {
        st.padLeft = st.padRight = sz.padding;
    } else {
        // Without a label the width equals the height, so a medium icon-only button is 44 by 44
        // and the pill radius has a square to round.
        st.w(sz.height);
    }
    // Growing and keeping the natural width are alternatives; either must be settled before begin
    // receives the style.
    if (o.fill) st.wGrow(1);
    else widgets::keepNaturalWidth(ui, st);
    Node* n = ui.begin(id, st);
    n->background = c.bg;
    n->hoverBackground = c.hover;
    n->pressBackground = c.press;
    n->radius = theme().radiusPill;
    // The icon is slightly larger than the text: 17 beside the medium size's 14.
    if (o.icon != 0) ui.icon("icon", o.icon, sz.font + 3, c.fg);
    if (!label.empty()) ui.text("label", label, sz.font, kFontSemiBold, c.fg, 1);
    ui.end();
    widgets::makeActivatable(n, std::move(onClick));
    n->disabled = o.disabled;
    n->extras().tooltip = o.tooltip;
    // An icon-only button has no text to name it, so its tooltip becomes the label.
    n->extras().label = label.empty() ? o.tooltip : std::string(label);
    n->role = Role::Button;
    return n;
}

// The radius is half the side, which makes the square a circle. At the default size of 40 that is
// a radius of 20 and an icon of 18.
Node* iconButton(Ui& ui, std::string_view id, int icon, std::string_view tooltip, Callback onClick, float size, bool accent) {
    Theme const& t = theme();
    Style st;
    st.column().px(size, size).justifyContent(Justify::Center).alignItems(Align::Center).noShrink();
    widgets::keepNaturalWidth(ui, st);
    Node* n = ui.begin(id, st);
    n->background = accent ? t.accent : Color{};
    n->hoverBackground = accent ? t.accentHover : t.surfaceHover;
    n->pressBackground = accent ? t.accentPressed : t.surfacePressed;
    n->radius = size * 0.5f;
    ui.icon("icon", icon, std::round(size * 0.45f), accent ? t.onAccent : t.text);
    ui.end();
    widgets::makeActivatable(n, std::move(onClick));
    n->extras().tooltip = std::string(tooltip);
    n->extras().label = std::string(tooltip);
    n->role = Role::Button;
    return n;
}

Node* chip(Ui& ui, std::string_view id, int icon, std::string_view label, bool selected, Callback onClick) {
    Theme const& t = theme();
    Style st;
    st.row().h(36).spacing(8).alignItems(Align::Center).noShrink();
    // The side with an icon gets less padding, 12 instead of 16.
    st.padLeft = icon != 0 ? 12 : 16;
    st.padRight = 16;
    Node* n = ui.begin(id, st);
    n->radius = t.radiusPill;
    // Selection swaps the theme's text and background colours between fill and content. The hover
    // fill then equals the resting one, so a selected chip doesn't change under the pointer.
    n->background = selected ? t.text : t.surface;
    n->hoverBackground = selected ? t.text : t.surfaceHover;
    n->borderColor = selected ? Color{} : t.hairline;
    // The width is the same in both states; selection changes the border's colour alone.
    n->borderWidth = 1;
    if (icon != 0) ui.icon("i", icon, 16, selected ? t.background : t.textMuted);
    ui.text("l", label, 14, kFontSemiBold, selected ? t.background : t.text, 1);
    ui.end();
    widgets::makeActivatable(n, std::move(onClick));
    n->selected = selected;
    n->extras().label = std::string(label);
    n->role = Role::Button;
    return n;
}

// Takes no callback: the node is made focusable and clickable directly, and its role is Image, not
// Button. The box is 10 larger than the icon, leaving 5 on each side for the hover fill.
Node* tooltipIcon(Ui& ui, std::string_view id, int icon, std::string const& tooltip, float size, Color color) {
    Style st;
    st.column().px(size + 10, size + 10).justifyContent(Justify::Center).alignItems(Align::Center).noShrink();
    Node* n = ui.begin(id, st);
    n->radius = theme().radiusSmall;
    n->hoverBackground = theme().surfaceHover;
    n->focusable = true;
    n->clickable = true;
    ui.icon("i", icon, size, color);
    ui.end();
    n->extras().tooltip = tooltip;
    n->extras().label = tooltip;
    n->role = Role::Image;
    return n;
}

} // namespace zui

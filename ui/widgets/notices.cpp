/*
 * Builds a section heading and a centred notice, each with an optional button. In both, the button
 * needs a label as well as a callback; with just one of them it is left out, so no dead button
 * appears.
 */
#include "ui/widgets/notices.h"

#include "ui/theme.h"
#include "ui/widgets/button.h"

namespace zui {

Node* sectionHeader(Ui& ui, std::string_view id, std::string_view title, std::string_view actionLabel, Callback onAction) {
    Theme const& t = theme();
    Node* n = ui.begin(id, Style{}.row().h(36).justifyContent(Justify::SpaceBetween).alignItems(Align::Center));
    ui.text("title", title, t.fontSizeLarge, kFontSemiBold, t.text, 1);
    if (!actionLabel.empty() && onAction) {
        ButtonOptions o;
        o.variant = ButtonVariant::Ghost;
        o.size = ButtonSize::Small;
        button(ui, "action", actionLabel, std::move(onAction), o);
    }
    ui.end();
    return n;
}

namespace {
constexpr float kNarrowNoticeBelow = 600;
} // namespace

Node* emptyState(Ui& ui, std::string_view id, int icon, std::string_view title, std::string_view body,
                 std::string_view actionLabel, Callback onAction) {
    Theme const& t = theme();
    // In a narrow window the margin would leave the body too few words a line for its
    // three lines.
    bool const narrow = ui.logicalWidth() < kNarrowNoticeBelow;
    // At a logical width of 599 the padding is 12 and 24; from 600 on it is 40 both ways.
    Style st = Style{}.pad(narrow ? 12.0f : 40.0f, narrow ? 24.0f : 40.0f).spacing(12);
    Node* n = ui.begin(id, st.justifyContent(Justify::Center).alignItems(Align::Center));
    ui.icon("icon", icon, 36, t.textFaint);
    ui.text("title", title, 18, kFontSemiBold, t.text, 1);
    if (!body.empty()) {
        Node* b = ui.text("body", body, 14, kFontRegular, t.textMuted, 3);
        // Keeps lines short in a wide window; the text is also held to three lines.
        b->style.maxWidth = 460;
        b->textAlign = 1;
    }
    if (!actionLabel.empty() && onAction) {
        // An empty spacer that sets the button apart: with the column's spacing of 12 on both
        // sides of it, the gap above the button is 12 + 4 + 12 = 28 instead of 12.
        ui.box("sp", Style{}.h(4));
        ButtonOptions o;
        o.variant = ButtonVariant::Primary;
        o.size = ButtonSize::Medium;
        button(ui, "action", actionLabel, std::move(onAction), o);
    }
    ui.end();
    return n;
}

} // namespace zui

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

Node* emptyState(Ui& ui, std::string_view id, int icon, std::string_view title, std::string_view body,
                 std::string_view actionLabel, Callback onAction) {
    Theme const& t = theme();
    Node* n = ui.begin(id, Style{}.pad(40).spacing(12).justifyContent(Justify::Center).alignItems(Align::Center));
    ui.icon("icon", icon, 36, t.textFaint);
    ui.text("title", title, 18, kFontSemiBold, t.text, 1);
    if (!body.empty()) {
        Node* b = ui.text("body", body, 14, kFontRegular, t.textMuted, 3);
        b->style.maxWidth = 460;
        b->textAlign = 1;
    }
    if (!actionLabel.empty() && onAction) {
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

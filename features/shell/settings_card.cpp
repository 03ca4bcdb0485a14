/*
 * Both helpers open a node, fill it, close it and return it, so a caller can still adjust its
 * style afterwards.
 */
#include "features/shell/settings_card.h"

#include "ui/fonts.h"
#include "ui/theme.h"

namespace zg::features {

zui::Node* settingsCard(zui::Ui& ui, std::string_view id, const std::function<void()>& body) {
    const zui::Theme& t = zui::theme();
    zui::Node* card = ui.begin(id, zui::Style{}.column().pad(24).spacing(14).alignItems(zui::Align::Stretch));
    card->background = t.surface;
    card->radius = t.radiusLarge;
    // Runs at once, between begin and end, so whatever it builds lands inside the card; an empty
    // function leaves a bare panel.
    if (body) body();
    ui.end();
    return card;
}

zui::Node* settingLabel(zui::Ui& ui, std::string_view id, std::string_view title, std::string_view description) {
    const zui::Theme& t = zui::theme();
    zui::Node* column = ui.begin(id, zui::Style{}.column().spacing(4));
    ui.text("t", title, 15, zui::kFontSemiBold, t.text, 2);
    if (!description.empty()) ui.text("d", description, 13, zui::kFontRegular, t.textMuted, 0);
    ui.end();
    return column;
}

} // namespace zg::features

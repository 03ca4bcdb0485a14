#include "features/developer/portal/studios/studio_layout.h"

#include <cstdlib>

#include "features/developer/portal/developer_tab.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace zg::features::developer {

void section(zui::Ui& ui, std::string_view id, std::string_view title, std::string_view description,
             std::function<void()> const& content) {
    DeveloperTab::card(ui, id, [&] {
        auto const& t = zui::theme();
        ui.begin("h", zui::Style{}.column().spacing(4));
        ui.text("t", title, 16, zui::kFontSemiBold, t.text, 1);
        if (!description.empty()) ui.text("d", description, 13, zui::kFontRegular, t.textMuted, 4);
        ui.end();
        content();
    }, 24, 16);
}

zui::Node* statusLine(zui::Ui& ui, std::string_view id, int icon, zui::Color colour, std::string const& text,
                      bool literal) {
    zui::Node* row = ui.begin(id, zui::Style{}.row().spacing(8).alignItems(zui::Align::Center));
    ui.icon("i", icon, 15, colour);
    zui::Node* label = ui.text("t", text, 13, zui::kFontMedium, colour, 2);
    label->style.wGrow(1);
    label->rawIdOk = literal;
    ui.end();
    return row;
}

std::string publicWebHost() {
    if (const char* host = std::getenv("ZG_PUBLIC_WEB_HOST"); host && *host) return host;
    return "zenvar.games";
}

std::string studioAddress(std::string_view slug) { return publicWebHost() + "/studios/" + std::string(slug); }

int iconOr(std::string_view name, int fallback) {
    int const code = name.empty() ? 0 : zui::iconByName(name);
    return code != 0 ? code : fallback;
}

} // namespace zg::features::developer

/*
 * Lays out one list entry from left to right: a leading picture, a text column that takes the
 * spare width, then the trailing text and chevron. Parts whose option is empty are left out, so
 * the row's children vary with its data. Input is wired up only after the row is closed, and only
 * when a callback was given.
 */
#include "ui/widgets/list_row.h"

#include "ui/theme.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/widget_common.h"

namespace zui {

namespace {
constexpr int kChevronRight = 0xE073;
}

Node* listRow(Ui& ui, std::string_view id, ListRowOptions const& o, Callback onClick) {
    Theme const& t = theme();
    Style st;
    st.row().spacing(14).alignItems(Align::Center);
    st.minHeight = 60;
    st.padLeft = st.padRight = 12;
    st.padTop = st.padBottom = 10;
    Node* row = ui.begin(id, st);
    row->radius = t.radiusMedium;
    // At most one leading picture is built: an icon comes first, then square art, then the avatar.
    // With no image the avatar shows the title's initial, even if squareArt is set. Square art
    // ignores the presence colour.
    if (o.icon != 0) {
        Node* box = ui.begin("iconbox", Style{}.px(40, 40).justifyContent(Justify::Center).alignItems(Align::Center).noShrink());
        box->background = t.surfaceRaised;
        box->radius = t.radiusMedium;
        ui.icon("icon", o.icon, 18, t.text);
        ui.end();
    } else if (!o.image.empty() && o.squareArt) {
        Node* art = ui.image("art", o.image, Style{}.px(40, 40).noShrink(), t.radiusSmall, false);
        art->background = t.surfaceRaised;
    } else if (!o.image.empty() || o.presence.a != 0 || !o.title.empty()) {
        avatar(ui, "avatar", o.image, o.title, 40, o.presence);
    }
    ui.begin("text", Style{}.wGrow(1).spacing(3));
    ui.text("title", o.title, 14, kFontMedium, t.text, 1)->ellipsisOk = true;
    if (!o.subtitle.empty()) ui.text("sub", o.subtitle, 12, kFontRegular, t.textMuted, 2)->ellipsisOk = true;
    ui.end();
    if (!o.trailing.empty()) ui.text("trail", o.trailing, 12, kFontRegular, t.textFaint, 1)->style.noShrink();
    if (o.chevron) ui.icon("chev", kChevronRight, 16, t.textFaint);
    ui.end();
    if (onClick) {
        // Hover and press colours are set only here, so a row without a callback does not look
        // clickable.
        widgets::makeActivatable(row, std::move(onClick));
        row->hoverBackground = t.surfaceHover;
        row->pressBackground = t.surfacePressed;
    }
    row->extras().label = o.title;
    row->role = Role::ListRow;
    return row;
}

} // namespace zui

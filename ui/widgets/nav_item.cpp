/*
 * Builds one navigation entry in a wide or a compact form, with extra marks when it is active or
 * has a count. The marks of the compact form and the active bar are positioned absolutely, so they
 * do not push the icon or label aside. Unlike a list row, the entry is made activatable whether or
 * not a callback was given.
 */
#include "ui/widgets/nav_item.h"

#include "ui/theme.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/widget_common.h"

namespace zui {

Node* navItem(Ui& ui, std::string_view id, int icon, std::string_view label, bool active, bool compact, Callback onClick,
              int badgeCount) {
    Theme const& t = theme();
    Style st;
    st.row().h(44).spacing(14).alignItems(Align::Center).justifyContent(compact ? Justify::Center : Justify::Start);
    st.padLeft = st.padRight = compact ? 0 : 14;
    Node* n = ui.begin(id, st);
    n->radius = t.radiusMedium;
    if (active) {
        n->background = t.surfaceRaised;
        // Same colour as the background, so the active entry does not change under the pointer.
        n->hoverBackground = t.surfaceRaised;
    } else {
        n->hoverBackground = t.surfaceHover;
    }
    ui.icon("icon", icon, 19, active ? t.accent : t.textMuted);
    if (!compact) {
        Node* l = ui.text("label", label, 14, active ? kFontSemiBold : kFontMedium, active ? t.text : t.textMuted, 1);
        l->style.wGrow(1);
    }
    // Zero and negative counts show nothing. In the wide form 99 reads "99" and 100 reads "99+";
    // the compact form has no room for a number and shows a dot.
    if (badgeCount >= 1) {
        if (!compact) {
            badge(ui, "badge", badgeCount > 99 ? std::string("99+") : std::to_string(badgeCount), t.accent, t.onAccent);
        } else {
            Style ds;
            ds.px(8, 8);
            ds.absolute = true;
            ds.top = 8;
            ds.right = 8;
            Node* dot = ui.box("dot", ds);
            dot->background = t.accent;
            dot->radius = 4;
        }
    }
    if (active) {
        Style is;
        is.px(3, 18);
        is.absolute = true;
        is.left = 0;
        Node* ind = ui.box("indicator", is);
        ind->background = t.accent;
        ind->radius = 2;
    }
    ui.end();
    widgets::makeActivatable(n, std::move(onClick));
    n->selected = active;
    if (compact) {
        n->extras().tooltip = std::string(label);
        // The narrow rail's entries stand on each other: the name tag opens over the page.
        n->tipBeside = true;
    }
    // Set in both forms, because the compact one builds no label text to name the entry.
    n->extras().label = std::string(label);
    n->role = Role::Tab;
    return n;
}

} // namespace zui

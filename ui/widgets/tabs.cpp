/*
 * Builds one pill per label and marks the one that matches the caller's index. The highlight is
 * worked out during the build, so a click stores the index, tells the caller and then asks for a
 * rebuild to show the change.
 */
#include "ui/widgets/tabs.h"

#include "ui/theme.h"
#include "ui/widgets/widget_common.h"

namespace zui {

Node* tabs(Ui& ui, std::string_view id, std::vector<std::string> const& labels, int* selected,
           std::function<void(int)> onChange) {
    Theme const& t = theme();
    // Tabs that do not fit one line go on to the next, rather than past the page's edge.
    Node* strip = ui.begin(id, Style{}.row().wrapping().spacing(6).alignItems(Align::Center));
    strip->focusScope = true;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        int const index = static_cast<int>(i);
        // With a null pointer or an index out of range, no tab is marked.
        bool const current = selected && *selected == index;
        Style st;
        st.row().h(36).alignItems(Align::Center).noShrink();
        st.padLeft = st.padRight = 16;
        Node* tab = ui.begin("t" + std::to_string(i), st);
        tab->radius = t.radiusPill;
        tab->background = current ? t.text : Color{};
        tab->hoverBackground = current ? t.text : t.surfaceHover;
        ui.text("l", labels[i], 14, kFontSemiBold, current ? t.background : t.textMuted, 1);
        ui.end();
        // Runs after this call has returned, so the index and callback are captured by value. The
        // index is written before onChange, which can therefore read the new choice; clicking the
        // current tab calls it too.
        widgets::makeActivatable(tab, [&ui, selected, onChange, index] {
            if (selected) *selected = index;
            if (onChange) onChange(index);
            ui.rebuildRequested = true;
        });
        tab->selected = current;
        tab->extras().label = labels[i];
        tab->role = Role::Tab;
    }
    ui.end();
    return strip;
}

} // namespace zui

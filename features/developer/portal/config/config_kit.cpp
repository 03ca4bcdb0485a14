/*
 * Builds the small interface pieces that the configuration screens put together, and adjusts nodes
 * that are already built. The builders add to whichever container is open, so their place on the
 * screen depends on where they are called. Most close what they open, but tableRow leaves its
 * container open for the caller to fill and end. The allowIdentifiers functions work the other way
 * round: they search the finished tree, so they must run after the widget they name.
 */
#include "features/developer/portal/config/config_kit.h"

#include "features/developer/portal/config/config_texts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"

namespace zg::features::developer {

// Save stays in place and is merely disabled while the set is clean, whereas Discard is not built
// at all. The callbacks are moved into the buttons, so `discard` is simply dropped when nothing is
// dirty.
void editActions(zui::Ui& ui, bool dirty, std::string label, std::function<void()> add, std::function<void()> discard,
                 std::function<void()> save) {
    zui::ButtonOptions addOptions;
    addOptions.variant = zui::ButtonVariant::Secondary;
    addOptions.icon = zui::iconByName("plus");
    zui::button(ui, "add", label, std::move(add), addOptions);
    if (dirty) {
        zui::ButtonOptions discardOptions;
        discardOptions.variant = zui::ButtonVariant::Ghost;
        zui::button(ui, "discard", "Discard", std::move(discard), discardOptions);
    }
    zui::ButtonOptions saveOptions;
    saveOptions.variant = zui::ButtonVariant::Primary;
    saveOptions.icon = zui::iconByName("save");
    saveOptions.disabled = !dirty;
    zui::button(ui, "save", "Save changes", std::move(save), saveOptions);
}

void rowActions(zui::Ui& ui, std::string_view key, std::function<void()> edit, std::function<void()> remove) {
    ui.begin("act", zui::Style{}
                        .row()
                        .w(88)
                        .noShrink()
                        .spacing(6)
                        .justifyContent(zui::Justify::End)
                        .alignItems(zui::Align::Center));
    // The key goes into the tooltip so that the buttons of different rows can be told apart, for
    // example "Edit first_win".
    zui::iconButton(ui, "edit", zui::iconByName("pencil"), prefixed("Edit ", key), std::move(edit), 36);
    zui::iconButton(ui, "remove", zui::iconByName("trash-2"), prefixed("Remove ", key), std::move(remove), 36);
    ui.end();
}

// The height is a minimum, so a row grows when its text wraps to a second line.
zui::Node* tableRow(zui::Ui& ui, std::string_view id, float minHeight) {
    zui::Style style = zui::Style{}.row().spacing(16).alignItems(zui::Align::Center).pad(16, 8);
    style.minHeight = minHeight;
    zui::Node* n = ui.begin(id, style);
    n->radius = 10;
    return n;
}

// The role and label are set together with the click because the node is a bare container, with no
// button text to name it.
void opensEditor(zui::Node* node, std::string const& label, std::function<void()> open) {
    node->clickable = true;
    node->focusable = true;
    node->role = zui::Role::ListRow;
    node->extras().label = label;
    node->cursor = 1;
    node->extras().onClick = std::move(open);
}

void iconBox(zui::Ui& ui, std::string const& iconName, int fallback) {
    auto const& t = zui::theme();
    zui::Node* box = ui.begin("ib", zui::Style{}
                                        .px(36, 36)
                                        .noShrink()
                                        .justifyContent(zui::Justify::Center)
                                        .alignItems(zui::Align::Center));
    box->background = t.surfaceRaised;
    box->radius = 6;
    int const glyph = zui::iconByName(iconName);
    // 0 is the answer for an unknown name, so the caller's fallback must itself be a valid glyph.
    ui.icon("i", glyph ? glyph : fallback, 17, t.text);
    ui.end();
}

void allowIdentifiers(zui::Ui& ui, std::string_view localPath) {
    // childPath resolves against the container open at this moment. Called after that container
    // has ended, the same localPath would point elsewhere.
    if (zui::Node* n = ui.find(ui.childPath(localPath))) n->rawIdOk = true;
}

void allowIdentifiersInChoices(zui::Ui& ui, std::string_view dropdownId) {
    // This path starts at the overlay, not at the open container, so the call works from anywhere
    // in the frame. While the list is closed there is no such node and the loop below does
    // nothing.
    zui::Node* menu = ui.find("overlay/" + std::string(dropdownId) + "_menu");
    std::vector<zui::Node*> stack;
    if (menu) stack.push_back(menu);
    // Walks the whole subtree with an explicit stack, since the texts may lie at any depth. The
    // visiting order does not matter because each text node gets the same mark.
    while (!stack.empty()) {
        zui::Node* n = stack.back();
        stack.pop_back();
        if (n->kind == zui::NodeKind::Text) n->rawIdOk = true;
        for (auto& c : n->children) stack.push_back(c.get());
    }
}

} // namespace zg::features::developer

// Choosing a record's icon by name: the field inside an editor that shows the choice,
// and the searchable grid of every icon that replaces the editor while it is open.
#include "features/developer/portal/config/config_texts.h"
#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/text_helpers.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/text_field.h"

namespace zg::features::developer {

namespace {

// Lets an editor borrow the dialog for a searchable icon grid and takes one icon name back. The
// field's button stores the address of the editor's string, the dialog to return to and a working
// copy of the name, then switches to the picker. Tiles and the "No icon" pill change that working
// copy, and Select writes it through the stored address before going back. Cancel writes nothing
// itself. The string passed to the field must therefore outlive the open picker. An empty name
// means the default icon throughout.
constexpr int kCross = 0xE1B2;  // x

// The tile whose name equals the working choice is drawn as selected. Its height of 92 is the same
// number buildIconPicker gives the grid as extraHeight, so change the two together.
void iconTile(DeveloperTab& tab, zui::Ui& ui, zui::IconName const& icon) {
    auto const& t = zui::theme();
    bool const selected = tab.iconPickerChoice == icon.name;
    zui::Node* tile = ui.begin("t", zui::Style{}
                                        .column()
                                        .wPct(100)
                                        .h(92)
                                        .pad(8)
                                        .spacing(8)
                                        .justifyContent(zui::Justify::Center)
                                        .alignItems(zui::Align::Center));
    tile->radius = 10;
    tile->background = selected ? t.accent.withAlpha(40) : t.surfaceRaised;
    tile->hoverBackground = selected ? t.accent.withAlpha(60) : t.surfaceHover;
    if (selected) {
        tile->borderColor = t.accent;
        tile->borderWidth = 2;
    }
    tile->selected = selected;
    tile->clickable = true;
    tile->focusable = true;
    tile->role = zui::Role::Button;
    tile->cursor = 1;
    std::string const caption = iconCaption(icon.name);
    tile->extras().label = caption;
    // The handler owns a copy of the name because it runs on a later click, when the references
    // used during this build may be gone. It marks the choice and leaves the editor's string alone
    // until Select.
    tile->extras().onClick = [&tab, name = std::string(icon.name)] {
        tab.iconPickerChoice = name;
        tab.requestRebuild();
    };
    ui.icon("i", icon.codePoint, 26, selected ? t.accent : t.text);
    zui::Node* c = ui.text("c", caption, 11, zui::kFontMedium, selected ? t.text : t.textMuted, 1);
    c->style.wPct(100);
    c->textAlign = 1;
    c->ellipsisOk = true;
    ui.end();
}

} // namespace

// `fallback` is a glyph code, not a name. A null `value` is shown like an empty one, and the
// button then does nothing.
void DeveloperTab::iconField(zui::Ui& ui, std::string_view id, std::string* value, int fallback,
                             std::string_view label) {
    auto const& t = zui::theme();
    std::string const name = value ? *value : std::string();
    ui.begin(id, zui::Style{}.column().spacing(8));
    ui.text("l", label, 13, zui::kFontMedium, t.textMuted, 1);
    ui.begin("r", zui::Style{}.row().spacing(12).alignItems(zui::Align::Center));
    zui::Node* preview = ui.begin("pv", zui::Style{}
                                            .px(46, 46)
                                            .noShrink()
                                            .justifyContent(zui::Justify::Center)
                                            .alignItems(zui::Align::Center));
    preview->background = t.surfaceRaised;
    preview->radius = 10;
    // A lookup result of 0 means the name has no glyph, so empty and unknown names both draw the
    // fallback. The colour tells them apart: faint for empty, normal for an unknown name.
    int const glyph = zui::iconByName(name);
    ui.icon("i", glyph ? glyph : fallback, 22, name.empty() ? t.textFaint : t.text);
    ui.end();
    ui.begin("t", zui::Style{}.column().wGrow(1).spacing(2));
    if (name.empty()) {
        ui.text("n", "Default icon", 14, zui::kFontMedium, t.textMuted, 1);
    } else {
        ui.text("n", iconCaption(name), 14, zui::kFontMedium, t.text, 1)->ellipsisOk = true;
        zui::Node* k = ui.text("k", name, 12, zui::kFontRegular, t.textFaint, 1);
        k->ellipsisOk = true;
        k->rawIdOk = true;
    }
    ui.end();
    zui::ButtonOptions choose;
    choose.size = zui::ButtonSize::Small;
    choose.icon = zui::iconByName("layout-grid");
    zui::button(ui, "choose", "Choose icon", [this, value, fallback] {
        if (!value) return;
        iconPickerTarget = value;
        // Read the current dialog before it is overwritten below; in the other order the picker
        // would have itself as the place to return to.
        iconPickerReturn = dialog;
        iconPickerChoice = *value;
        iconPickerQuery.clear();
        iconPickerFallback = fallback;
        dialog = Dialog::IconPicker;
        requestRebuild();
    }, choose);
    ui.end();
    ui.end();
}

void DeveloperTab::buildIconPicker(zui::Ui& ui) {
    // Without a string to write to, the picker has no purpose, so it hands the screen back to the
    // stored dialog and asks for a new build.
    if (!iconPickerTarget) {
        dialog = iconPickerReturn;
        requestRebuild();
        return;
    }
    auto const& t = zui::theme();
    auto const table = zui::iconTable();
    // These are row positions in the icon table, worked out afresh in each build, which is why a
    // change of the search text asks for a rebuild. Typing "Arrow Up" searches for "arrow-up".
    std::vector<std::uint32_t> const matches = iconMatches(iconPickerQuery);
    zui::DialogOptions options;
    options.title = "Choose an icon";
    options.width = 780;
    options.onDismiss = [this] { back(); };
    zui::dialog(ui, "icons", options, [&] {
        zui::TextFieldOptions search;
        search.label = "Search icons";
        search.placeholder = "Search " + std::to_string(table.size()) + " icons";
        search.icon = zui::iconByName("search");
        search.onChange = [this] { requestRebuild(); };
        zui::textField(ui, "q", &iconPickerQuery, search);

        ui.begin("top", zui::Style{}.row().spacing(12).alignItems(zui::Align::Center));
        bool const none = iconPickerChoice.empty();
        zui::Node* noIcon = ui.begin("none", zui::Style{}.row().h(40).noShrink().pad(14, 0).spacing(10).alignItems(
                                                 zui::Align::Center));
        noIcon->radius = 999;
        noIcon->background = none ? t.accent : t.surfaceRaised;
        noIcon->hoverBackground = none ? t.accent : t.surfaceHover;
        noIcon->selected = none;
        noIcon->clickable = true;
        noIcon->focusable = true;
        noIcon->role = zui::Role::Button;
        noIcon->extras().label = "No icon";
        noIcon->cursor = 1;
        noIcon->extras().onClick = [this] {
            iconPickerChoice.clear();
            requestRebuild();
        };
        zui::Color const noneColour = none ? t.onAccent : t.textMuted;
        // The pill shows the glyph the editor would fall back to; a fallback of 0 draws a cross
        // instead.
        ui.icon("i", iconPickerFallback ? iconPickerFallback : kCross, 16, noneColour);
        ui.text("t", "No icon (use the default)", 13, zui::kFontSemiBold, noneColour, 1);
        ui.end();
        ui.box("sp", zui::Style{}.wGrow(1));
        ui.text("count", plural(static_cast<long long>(matches.size()), "icon", "icons"), 13, zui::kFontMedium,
                t.textFaint, 1);
        ui.end();

        // The return below leaves just the body callback. The footer is a separate callback, so an
        // earlier choice can still be selected while the search finds nothing.
        if (matches.empty()) {
            ui.begin("empty", zui::Style{}.row().h(120).justifyContent(zui::Justify::Center).alignItems(
                                  zui::Align::Center));
            ui.text("t", "No icons match \u201c" + iconPickerQuery + "\u201d.", 14, zui::kFontMedium, t.textMuted, 2);
            ui.end();
            return;
        }
        zui::GridSpec spec;
        spec.columns = 0;
        spec.minColumnWidth = 104;
        spec.itemAspect = 0;
        spec.extraHeight = 92;
        spec.gap = 8;
        // Cell k goes through two lists: with matches {4, 9}, cell 1 draws table row 9. The
        // callback holds its own copy of the matches, so it does not depend on this function's
        // locals for them.
        zui::Node* grid = ui.virtualGrid("grid", zui::Style{}.wPct(100).h(360).scrollY(), spec,
                                         static_cast<int>(matches.size()), [this, &ui, matches, table](int k) {
                                             iconTile(*this, ui, table[matches[static_cast<std::size_t>(k)]]);
                                         });
        // A scroller of its own inside the dialog: it too fades where more icons lie.
        grid->marksMore = true;
    }, [&] {
        // Shown from the choice and not from the matches, so the user still sees what Select will
        // take when the search hides its tile.
        if (!iconPickerChoice.empty()) {
            ui.begin("sel", zui::Style{}.row().spacing(8).alignItems(zui::Align::Center));
            int const glyph = zui::iconByName(iconPickerChoice);
            ui.icon("i", glyph ? glyph : kCross, 18, t.accent);
            ui.text("t", iconCaption(iconPickerChoice), 13, zui::kFontMedium, t.textMuted, 1)->ellipsisOk = true;
            ui.end();
        }
        zui::button(ui, "cancel", "Cancel", [this] { back(); }, {});
        zui::ButtonOptions ok;
        ok.variant = zui::ButtonVariant::Primary;
        ok.icon = zui::iconByName("check");
        zui::button(ui, "ok", "Select", [this] {
            // An empty choice is written too; that is how an icon is reset to the default.
            if (iconPickerTarget) *iconPickerTarget = iconPickerChoice;
            back();
        }, ok);
    });
}

} // namespace zg::features::developer

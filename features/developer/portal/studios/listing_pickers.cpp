// The category picker and the multiplayer-modes picker of the store-listing editor.
#include "features/developer/portal/studios/listing_pickers.h"

#include <algorithm>
#include <memory>

#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/studios/studio_layout.h"
#include "features/developer/portal/text_helpers.h"
#include "features/developer/validation/form_text.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/widget_common.h"

namespace zg::features::developer {

namespace {

struct CategoryGroup {
    const char* key;
    const char* heading;
};

constexpr CategoryGroup kGroups[] = {{"genre", "Genres"}, {"theme", "Themes"}, {"feature", "Features"}, {"", "Other"}};

std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool inGroup(Category const& category, std::string_view key) {
    if (!key.empty()) return category.group == key;
    return category.group != "genre" && category.group != "theme" && category.group != "feature";
}

zui::Node* chipRow(zui::Ui& ui, std::string_view id) {
    zui::Node* row = ui.begin(id, zui::Style{}.row().wrapping().spacing(8).alignItems(zui::Align::Center));
    row->focusScope = true;
    return row;
}

} // namespace

void toggleEntry(std::vector<std::string>& list, std::string const& value) {
    if (auto it = std::find(list.begin(), list.end(), value); it != list.end())
        list.erase(it);
    else
        list.push_back(value);
}

zui::Node* toggleChip(zui::Ui& ui, std::string_view id, int icon, std::string const& label, bool selected,
                      std::function<void()> onClick, int trailingIcon) {
    auto const& t = zui::theme();
    zui::Style style = zui::Style{}.row().h(36).spacing(8).alignItems(zui::Align::Center).noShrink();
    style.padLeft = 14;
    style.padRight = 14;
    zui::widgets::keepNaturalWidth(ui, style);
    zui::Node* chip = ui.begin(id, style);
    chip->radius = t.radiusPill;
    chip->background = selected ? t.accent : t.surfaceRaised;
    chip->hoverBackground = selected ? t.accent : t.surfaceHover;
    zui::Color const ink = selected ? t.onAccent : t.textMuted;
    ui.icon("i", icon, 14, ink);
    ui.text("t", label, 13, zui::kFontSemiBold, ink, 1);
    if (trailingIcon != 0) ui.icon("x", zui::iconByName("x"), 14, selected ? t.onAccent : t.textFaint);
    ui.end();
    zui::widgets::makeActivatable(chip, std::move(onClick));
    chip->role = zui::Role::Switch;
    chip->checked = selected;
    chip->extras().label = label;
    return chip;
}

bool matchesQuery(std::string_view text, std::string const& query) {
    if (query.empty()) return true;
    std::string const needle = folded(trimText(query));
    if (needle.empty()) return true;
    return folded(text).find(needle) != std::string::npos;
}

void DeveloperTab::buildCategoryPicker(zui::Ui& ui) {
    auto const& t = zui::theme();
    std::vector<std::string>& chosen = listingForm.edited.categories;
    std::vector<Category> const& catalogue = categories.value;
    int const tagIcon = zui::iconByName("tag");
    ui.begin("cats", zui::Style{}.column().spacing(10));
    ui.text("l", "Categories", 13, zui::kFontMedium, t.textMuted, 1);
    if (!categories.loaded) {
        ui.text("ld", categories.error.empty() ? std::string("Loading categories\u2026") : categories.error, 13,
                zui::kFontRegular, t.textFaint, 1);
        ui.end();
        return;
    }
    chipRow(ui, "chosen");
    if (chosen.empty()) ui.text("none", "No categories selected yet.", 13, zui::kFontRegular, t.textFaint, 1);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        std::string const value = chosen[i];
        Category const* found = nullptr;
        for (Category const& category : catalogue)
            if (category.slug == value) found = &category;
        int const icon = found ? iconOr(found->icon, tagIcon) : tagIcon;
        std::string const label = found ? found->name : value;
        zui::Node* chip = toggleChip(ui, "s" + std::to_string(i), icon, label, true, [this, value] {
            toggleEntry(listingForm.edited.categories, value);
            requestRebuild();
        }, zui::iconByName("x"));
        chip->role = zui::Role::Button;
        chip->extras().label = "Remove " + label;
        if (!found)
            if (zui::Node* text = ui.find(ui.childPath("s" + std::to_string(i)) + "/t")) text->rawIdOk = true;
    }
    ui.end();

    zui::TextFieldOptions search;
    search.placeholder = "Search categories";
    search.icon = zui::iconByName("search");
    search.onChange = [this] { requestRebuild(); };
    zui::textField(ui, "q", &listingForm.categoryQuery, search);
    // Up to 320 wide, and no wider than the card it is in.
    if (zui::Node* field = ui.find(ui.childPath("q"))) field->style.maxWidth = 320;

    bool any = false;
    for (std::size_t n = 0; n < std::size(kGroups); ++n) {
        std::vector<Category const*> matches;
        for (Category const& category : catalogue)
            if (inGroup(category, kGroups[n].key) &&
                (matchesQuery(category.name, listingForm.categoryQuery) ||
                 matchesQuery(category.slug, listingForm.categoryQuery)))
                matches.push_back(&category);
        if (matches.empty()) continue;
        any = true;
        ui.begin("g" + std::to_string(n), zui::Style{}.column().spacing(8));
        ui.text("h", kGroups[n].heading, 12, zui::kFontSemiBold, t.textFaint, 1);
        chipRow(ui, "chips");
        for (std::size_t j = 0; j < matches.size(); ++j) {
            Category const& category = *matches[j];
            bool const selected = std::find(chosen.begin(), chosen.end(), category.slug) != chosen.end();
            toggleChip(ui, "c" + std::to_string(j),
                       selected ? zui::iconByName("check") : iconOr(category.icon, tagIcon), category.name, selected,
                       [this, slug = category.slug] {
                           toggleEntry(listingForm.edited.categories, slug);
                           requestRebuild();
                       }, 0);
        }
        ui.end();
        ui.end();
    }
    if (!any)
        ui.text("nomatch", "No categories match \u201c" + trimText(listingForm.categoryQuery) + "\u201d.", 13,
                zui::kFontRegular, t.textFaint, 2);
    ui.end();
}

void multiplayerModes(zui::Ui& ui, std::string& text, std::vector<GameMode> const& modes, bool modesLoaded,
                      std::function<void()> const& onChange, std::function<void()> const& onOpenModes) {
    auto const& t = zui::theme();
    int const padIcon = zui::iconByName("gamepad-2");
    ui.begin("mm", zui::Style{}.column().spacing(8));
    ui.text("l", "Multiplayer modes shown in the store", 13, zui::kFontMedium, t.textMuted, 2);
    std::vector<std::string> const entries = splitList(text);
    // `text` is a member of the tab's form, which outlives every chip of this frame.
    auto toggle = [&text, onChange](std::string const& key) {
        return [target = &text, onChange, key] {
            std::vector<std::string> list = splitList(*target);
            toggleEntry(list, key);
            *target = joinComma(list);
            onChange();
        };
    };
    chipRow(ui, "chips");
    for (std::size_t i = 0; i < modes.size(); ++i) {
        GameMode const& mode = modes[i];
        bool const selected = std::find(entries.begin(), entries.end(), mode.mode) != entries.end();
        toggleChip(ui, "m" + std::to_string(i), selected ? zui::iconByName("check") : iconOr(mode.icon, padIcon),
                   mode.name, selected, toggle(mode.mode), 0);
    }
    int k = 0;
    for (std::string const& entry : entries) {
        bool const known = std::any_of(modes.begin(), modes.end(), [&](GameMode const& m) { return m.mode == entry; });
        if (known) continue;
        std::string const id = "x" + std::to_string(k++);
        zui::Node* chip = toggleChip(ui, id, padIcon, entry, true, toggle(entry), zui::iconByName("x"));
        chip->role = zui::Role::Button;
        chip->extras().label = "Remove " + entry;
        if (zui::Node* label = ui.find(ui.childPath(id) + "/t")) label->rawIdOk = true;
    }
    ui.end();
    if (modes.empty() && modesLoaded) {
        ui.begin("hint", zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
        ui.text("t", "Add your game's modes in the Modes section, then pick the ones to show here.", 13,
                zui::kFontRegular, t.textFaint, 2)
            ->style.wGrow(1);
        zui::ButtonOptions open;
        open.variant = zui::ButtonVariant::Secondary;
        open.size = zui::ButtonSize::Small;
        open.icon = padIcon;
        zui::button(ui, "open", "Open modes", onOpenModes, open);
        ui.end();
    }
    ui.end();
}

} // namespace zg::features::developer

// The library page: the player's games and the games installed here, with tabs, search
// and sort (the list itself is library_entries.cpp).
#include "core/format.h"
#include "features/model/app_model.h"
#include "features/shell/library_entries.h"
#include "features/shell/shell.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/dropdown.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/tabs.h"
#include "ui/widgets/text_field.h"

#include <memory>

namespace zg::features {

// Rebuilds the whole list on each call: merge, count for the heading, draw the controls, then
// filter and show either the grid or one of three substitutes for it.
void Shell::buildLibrary(zui::Ui& ui) {
    zui::Theme const& th = zui::theme();
    auto const& library = model.library;
    // The library value is used even before it is ready, so installed games can be listed while
    // the library still loads.
    std::vector<LibraryEntry> entries = libraryEntries(library.value, model.installedGames(),
                                                       [this](std::string const& id) { return model.installedGame(id); });
    std::size_t installed = 0;
    std::uint64_t bytes = 0;
    for (LibraryEntry const& e : entries) {
        installed += e.installed ? 1 : 0;
        // Needs no installed test, because an entry without an install record keeps size 0.
        bytes += e.sizeBytes;
    }

    ui.begin("head", zui::Style{}.row().justifyContent(zui::Justify::SpaceBetween).alignItems(zui::Align::End).spacing(16));
    ui.begin("t", zui::Style{}.column().spacing(6));
    ui.text("title", "Library", th.fontSizeXLarge + 4, 3, th.text, 1);
    // The counts come from the unfiltered list, so tab and search don't change them. One installed
    // game reads "1 game · 1 installed", two read "2 games · 2 installed", each followed by the
    // disk size.
    std::string sub = std::to_string(entries.size()) + (entries.size() == 1 ? " game · " : " games · ") +
                      std::to_string(installed) + " installed · " + formatBytes(bytes) + " on disk";
    ui.text("sub", sub, 14, 0, th.textMuted, 1);
    ui.end();
    if (library.loading) zui::spinner(ui, "busy", 16);
    ui.end();

    // When the window is too narrow for the tabs, the search and the sort, the last ones
    // move to a line of their own instead of lying on the tabs.
    ui.begin("controls", zui::Style{}.row().wrapping().spacing(16).alignItems(zui::Align::Center));
    // The label order is a contract with filterLibrary, which gets the index: 0 all, 1 installed,
    // 2 favorites, 3 played.
    zui::tabs(ui, "tabs", {"All", "Installed", "Favorites", "Recently played"}, &libraryTab, {});
    ui.box("fill", zui::Style{}.wGrow());
    zui::TextFieldOptions search;
    search.placeholder = "Search library";
    search.icon = zui::iconByName("search");
    search.width = 280;
    search.onChange = [this] { redraw(); };
    zui::textField(ui, "search", &librarySearch, search);
    ui.begin("sort", zui::Style{}.column().w(200).noShrink());
    // Here too the index goes straight to filterLibrary: 0 last played, 1 name, 2 playtime, 3
    // size.
    zui::dropdown(ui, "dd", "Sort by", {"Recently played", "Name", "Playtime", "Size on disk"}, &librarySort, {});
    ui.end();
    ui.end();

    // Passes a copy on purpose: `entries` is tested again below to tell an empty library from a
    // search without matches.
    std::vector<LibraryEntry> kept = filterLibrary(entries, libraryTab, librarySearch, librarySort);
    if (!kept.empty()) {
        // The grid builds its cells during layout: the builder owns its games.
        auto games = std::make_shared<std::vector<model::GameSummary>>();
        games->reserve(kept.size());
        // Moving the games out is fine because `kept` isn't read after this loop.
        for (LibraryEntry& e : kept) games->push_back(std::move(e.game));
        zui::GridSpec spec;
        spec.columns = 0;
        spec.minColumnWidth = 190;
        // The same 0.75 is passed to gameTile below; change both together so tile and cell keep
        // one shape.
        spec.itemAspect = 0.75f;
        spec.extraHeight = 54;
        spec.gap = 24;
        ui.virtualGrid("grid", zui::Style{}.column(), spec, static_cast<int>(games->size()),
                       [this, &ui = ui, games](int i) { gameTile(ui, "tile", (*games)[static_cast<std::size_t>(i)], 0.75f); });
    } else if (!library.ready && library.loading) {
        // Placeholders appear only during a first load with nothing to show; a later reload leaves
        // the current content and the small spinner in the heading.
        ui.begin("skel", zui::Style{}.row().spacing(24));
        for (int i = 0; i < 5; ++i) zui::skeleton(ui, "s" + std::to_string(i), zui::Style{}.px(190, 300).noShrink(), 14);
        ui.end();
    } else if (entries.empty()) {
        // Reached when there are no games at all, whatever the filter. While browsing offline the
        // store button gets neither label nor action, just as the rail leaves out the Store then.
        zui::emptyState(ui, "empty", zui::iconByName("library-big"), "Your library is empty",
                        "Games you get from the store appear here.", offlineBrowsing ? "" : "Browse the store",
                        offlineBrowsing ? zui::Callback{} : zui::Callback{[this] { navigate(Page::Store, {}); }});
    } else {
        zui::emptyState(ui, "none", zui::iconByName("search"), "No games match", "Try a different filter or search.");
    }
}

} // namespace zg::features

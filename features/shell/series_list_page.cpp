// The series list: every series of the catalogue as a grid of wide cards.
#include "features/model/app_model.h"
#include "features/shell/browse_widgets.h"
#include "features/shell/server_urls.h"
#include "features/shell/shell.h"
#include "ui/icons.h"
#include "ui/ui.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/tile.h"

#include <memory>

namespace zg::features {

// Shows one of four states: an error with a retry, a loading skeleton, an empty notice or the
// grid.
void Shell::buildSeriesList(zui::Ui& ui) {
    buildHeader(ui, "Series", "Franchises and their entries, in release order.");
    auto const& list = model.seriesList;
    if (!list.ready) {
        // The error shows only while no request runs, so pressing retry brings the skeleton back
        // once loading is set.
        if (list.error && !list.loading) errorState(ui, "err", *list.error, [this] { model.refreshSeriesList(); });
        else zui::skeleton(ui, "skel", zui::Style{}.h(240), 20);
        return;
    }
    if (list.value.empty()) {
        zui::emptyState(ui, "empty", zui::iconByName("layers"), "No series yet", "Game series appear here as the catalog grows.");
        return;
    }
    // The grid builds its cells during layout: the builder owns its copy of the list.
    auto series = std::make_shared<std::vector<model::Series> const>(list.value);
    zui::GridSpec spec;
    spec.columns = 0;
    spec.minColumnWidth = 380;
    spec.itemAspect = 16.0f / 9.0f;
    spec.extraHeight = 64;
    spec.gap = 24;
    // The cell builder captures the Ui object itself by reference and shares ownership of the
    // list, so a refresh that replaces the model's list cannot invalidate a cell being built.
    ui.virtualGrid("grid", zui::Style{}.column(), spec, static_cast<int>(series->size()), [this, &ui = ui, series](int i) {
        model::Series const& s = (*series)[static_cast<std::size_t>(i)];
        zui::TileOptions tile;
        // The logo stands in for missing hero artwork. With neither, serverUrl returns an empty
        // string.
        tile.image = serverUrl(hooks.apiBase, s.hero_url.empty() ? s.logo_url : s.hero_url);
        tile.title = s.name;
        // One entry reads "1 game"; zero reads "0 games".
        tile.subtitle = std::to_string(s.entries.size()) + (s.entries.size() == 1 ? " game" : " games");
        tile.aspect = 16.0f / 9.0f;
        tile.progress = -1;
        tile.placeholderIcon = zui::iconByName("layers");
        // The slug is preferred as the route parameter, with the id as fallback. The key is copied
        // because the click comes after this cell's builder has returned.
        zui::tile(ui, "tile", tile, [this, key = s.slug.empty() ? s.id : s.slug] { navigate(Page::Series, key); });
    });
}

} // namespace zg::features

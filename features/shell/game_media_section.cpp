// The game page's media section: the Shell's one gallery, made per game, built inline and,
// while open, as the lightbox in the overlay layer.
#include "features/media/media_gallery.h"
#include "features/shell/shell.h"

namespace zg::features {

void Shell::mediaSection(zui::Ui& ui, model::GameDetail const& detail) {
    if (!gallery || gallery->gameId != detail.id) {
        MediaGallery::Deps deps;
        deps.makePlayer = hooks.makeVideoPlayer;
        deps.resolveUrl = [base = hooks.apiBase](std::string const& url) -> std::string {
            if (url.empty()) return {};
            if (url.starts_with("http")) return url;
            return base + url;
        };
        deps.openExternal = [this](std::string const& url) { openExternal(url, "Couldn't open the trailer"); };
        gallery.reset();  // the old gallery (and its trailer) goes before the new one starts
        gallery = std::make_shared<MediaGallery>(app, std::move(deps), detail.id);
    }
    std::string poster = !detail.hero_url.empty() ? detail.hero_url : detail.cover_url;
    gallery->setItems(detail.name, detail.screenshots, detail.trailers, poster);
    if (gallery->items.empty()) return;
    gallery->buildInline(ui);
    if (gallery->lightboxOpen) gallery->buildLightbox(ui);
}

} // namespace zg::features

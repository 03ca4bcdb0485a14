/*
 * Builds a column with a picture on top and a caption below, and returns the picture node. That
 * node alone takes the clicks and carries the selected state; the caption is plain text.
 */
#include "ui/widgets/tile.h"

#include "ui/theme.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/widget_common.h"

namespace zui {

Node* tile(Ui& ui, std::string_view id, TileOptions const& o, Callback onClick, Callback onSecondary) {
    Theme const& t = theme();
    ui.begin(id, Style{}.wPct(100).spacing(10));
    Node* art = ui.begin("art", Style{}.wPct(100).ratio(o.aspect).justifyContent(Justify::Center).alignItems(Align::Center));
    if (!o.image.empty()) {
        // The art node itself becomes the image, so the badge and progress bar can be its children
        // and lie over the picture.
        art->kind = NodeKind::Image;
        art->extras().imageSource = o.image;
        art->contain = false;
    }
    art->background = t.surface;
    art->radius = t.radiusLarge;
    art->hoverScale = 1.035f;
    if (o.image.empty()) {
        if (!o.placeholderImage.empty()) {
            ui.image("ph", o.placeholderImage, Style{}.wPct(38).ratio(1).noShrink(), t.radiusLarge, true);
        } else {
            ui.icon("ph", o.placeholderIcon, 32, t.textFaint);
        }
    }
    if (!o.badge.empty()) {
        Node* b = badge(ui, "badge", o.badge, Color::rgba(0x000000C8), t.text);
        b->style.absolute = true;
        b->style.left = 10;
        b->style.top = 10;
    }
    // A negative value means no bar at all, while 0 still draws the empty track.
    if (o.progress >= 0) {
        Node* p = progressBar(ui, "progress", o.progress, 4, t.accent);
        p->style.absolute = true;
        // Left and right together give the bar its width, since progressBar sets only a height.
        p->style.left = p->style.right = p->style.bottom = 12;
        p->style.h(4);
    }
    ui.end();
    widgets::makeActivatable(art, std::move(onClick));
    art->extras().onSecondary = std::move(onSecondary);
    art->selected = o.selected;
    art->extras().label = o.title;
    art->role = Role::Button;
    art->revealsParent = true;
    art->extras().fullText = o.title;
    ui.begin("caption", Style{}.spacing(2));
    ui.text("title", o.title, 14, kFontSemiBold, t.text, 1)->ellipsisOk = true;
    if (!o.subtitle.empty()) ui.text("sub", o.subtitle, 12, kFontRegular, t.textMuted, 1)->ellipsisOk = true;
    ui.end();
    ui.end();
    return art;
}

} // namespace zui

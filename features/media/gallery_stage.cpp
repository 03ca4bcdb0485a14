// The gallery's stage (the selected picture or the trailer, with its hit area) and the
// inline gallery around it: stage, thumbnail strip, caption row.
#include <cmath>

#include "features/media/gallery_widgets.h"
#include "features/media/media_gallery.h"
#include "ui/draw_context.h"
#include "ui/icons.h"
#include "ui/renderer.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"

namespace zg::features {

// Builds the inline gallery and the stage it shares with the lightbox. buildInline opens a column,
// has stage() fill the 16:9 box with the selected item, then adds thumbnails and caption. stage()
// layers the media, a hit area over it and, for trailers, recovery buttons or transport controls.
// The shared state is `selected`, which must index into items, since only emptiness is checked
// here. Handlers keep `this`, so the gallery has to outlive the nodes that hold them.
zui::Node* iconBadge(zui::Ui& ui, std::string_view id, std::string_view icon, float size, zui::Color color, float nudge) {
    zui::Style st = zui::Style{}.column().px(size, size).noShrink().justifyContent(zui::Justify::Center).alignItems(zui::Align::Center);
    // Centring halves the padding, so a left pad of 2.4 for a nudge of 1.2 moves the icon 1.2 to
    // the right.
    st.padLeft = 2 * nudge;
    zui::Node* badge = ui.begin(id, st);
    badge->background = color;
    badge->radius = size / 2;
    ui.icon("i", zui::iconByName(icon), std::round(size * 0.4f), zui::theme().onAccent);
    ui.end();
    return badge;
}

void MediaGallery::stage(zui::Ui& ui, bool lightbox) {
    if (items.empty()) return;
    Item const item = items[selected];
    float radius = lightbox ? 0 : 14;
    if (item.isTrailer) {
        videoLayer(ui, item, lightbox);
    } else {
        zui::Node* shot = ui.image("shot", deps.resolveUrl(item.url), zui::Style{}.inset(0, 0, 0, 0), radius, lightbox);
        // The picture lets pointer input through, so clicks are left to the hit area built next.
        shot->passThrough = true;
        shot->extras().label = caption(selected);
    }

    // Read once, so the label, the click action and the button row of one build follow the same
    // state.
    VideoState state = video->state();
    zui::Node* view = ui.box("view", zui::Style{}.inset(0, 0, 0, 0));
    view->focusable = view->clickable = true;
    view->cursor = 1;
    view->radius = radius;
    view->extras().onKey = [this](zui::InputEvent const& e) { return handleNavKey(e); };
    if (!item.isTrailer) {
        view->role = zui::Role::Image;
        view->extras().label = caption(selected);
        if (!lightbox) view->extras().onClick = [this] { openLightbox(selected); };
        else view->extras().onClick = [] {};
    } else {
        view->role = zui::Role::Button;
        // Loading counts as playing, so the label already offers a pause.
        view->extras().label = state == VideoState::Loading || state == VideoState::Playing ? "Pause trailer" : "Play trailer";
        if (state == VideoState::Unsupported) {
            view->extras().tooltip = "Open in your media player";
            // The URL is copied into the handler, which therefore stays with this trailer even if
            // the selection changes before the click.
            view->extras().onClick = [this, url = item.url] { openInPlayer(url); };
        } else {
            view->extras().onClick = [this] {
                video->togglePlay();
                requestRebuild();
            };
        }
    }
    // The inline build records its hit area in returnFocusId. The lightbox build takes focus once
    // and clears the flag, so later rebuilds do not pull focus back to the stage.
    if (!lightbox) returnFocusId = view->id;
    else if (focusPending) {
        focusPending = false;
        ui.focus(view->id);
    }

    if (!item.isTrailer) return;
    // After an error, retrying is the primary button and the external player the secondary one.
    // Unsupported has no retry, so opening the player becomes primary.
    if (state == VideoState::Error || state == VideoState::Unsupported) {
        zui::Style st = zui::Style{}.row().spacing(10).justifyContent(zui::Justify::Center).alignItems(zui::Align::Center);
        st.absolute = true;
        st.left = 0, st.right = 0, st.bottom = errorButtonsBottom(lightbox);
        ui.begin("ext", st);
        bool error = state == VideoState::Error;
        if (error) {
            zui::ButtonOptions retry;
            retry.variant = zui::ButtonVariant::Primary;
            retry.size = zui::ButtonSize::Small;
            retry.icon = zui::iconByName("refresh-cw");
            zui::button(ui, "retry", "Try again", [this] {
                video->togglePlay();
                requestRebuild();
            }, retry);
        }
        zui::ButtonOptions open;
        open.variant = error ? zui::ButtonVariant::Secondary : zui::ButtonVariant::Primary;
        open.size = zui::ButtonSize::Small;
        open.icon = zui::iconByName("external-link");
        zui::button(ui, "open", "Open in player", [this, url = item.url] { openInPlayer(url); }, open);
        ui.end();
    } else if (video->hasPlayer()) {
        transport(ui, lightbox);
    }
}

float MediaGallery::errorButtonsBottom(bool lightbox) const {
    if (!lightbox) return 22;
    return lightboxStageShort ? 12 : 40;
}

void MediaGallery::buildInline(zui::Ui& ui) {
    if (items.empty()) return;
    zui::Theme const& th = zui::theme();
    ui.begin("media", zui::Style{}.column().spacing(12));

    // stage() runs between this begin and its end, so its layers, pinned to all four edges, fill
    // this box.
    zui::Node* stageBox = ui.begin("stage", zui::Style{}.column().wPct(100).ratio(16.0f / 9.0f).clip());
    stageBox->radius = 14;
    stageBox->background = th.surface;
    inlineStageWidth = ui.builtWidth();
    stage(ui, false);
    ui.end();

    // With one item there is nothing to choose, so the strip is left out.
    if (items.size() >= 2) {
        zui::Style strip = zui::Style{}.row().spacing(10).scrollX();
        strip.padTop = strip.padBottom = 3;
        zui::Node* row = ui.begin("strip", strip);
        row->focusScope = true;
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            Item const& item = items[i];
            zui::Node* t = ui.begin("t" + std::to_string(i), zui::Style{}.column().w(150).pad(3).noShrink());
            t->radius = 13;
            t->focusable = t->clickable = true;
            t->cursor = 1;
            t->role = zui::Role::Button;
            t->extras().label = item.isTrailer ? std::string("Trailer") : "Screenshot " + std::to_string(screenshotNumber(i));
            // Selection follows focus. The click handler below reads `selected` when it runs, not
            // when it is built, so clicking the thumbnail that is selected by then opens the
            // lightbox.
            t->extras().onFocus = [this, i] { select(i); };
            t->extras().onClick = [this, i] {
                if (i == selected) openLightbox(i);
                else select(i);
            };
            std::string thumbId = t->id;
            zui::Node* img = ui.image("img", deps.resolveUrl(item.image), zui::Style{}.wPct(100).ratio(16.0f / 9.0f), 10);
            img->background = th.surfaceRaised;
            img->opacity = i == selected ? 1.0f : 158.0f / 255.0f;
            if (item.isTrailer) {
                zui::Node* badge = iconBadge(ui, "play", "play", 30, zui::Color::rgba(0x000000AA), 1.2f);
                badge->style.absolute = true;
                // Centres the 30-wide badge on the image: 150 less 3 of padding on each side is
                // 144 wide and 81 high, giving left 60 and top 28.5.
                badge->style.left = 3 + (150 - 6 - 30) / 2.0f;
                badge->style.top = 3 + ((150 - 6) * 9.0f / 16.0f - 30) / 2.0f;
            }
            // Captured by value for the drawing callback, so the ring shows the selection of this
            // build and moves only when the strip is built again.
            bool isSelected = i == selected;
            zui::Node* ring = ui.canvas("ring", zui::Style{}.inset(0, 0, 0, 0), [isSelected, thumbId](zui::DrawContext& dc, zui::Rect const& r) {
                if (!isSelected) return;
                // The selected thumbnail gets no ring here while it holds focus and the input mode
                // is not the pointer.
                if (dc.ui && dc.ui->inputMode != zui::InputMode::Pointer && dc.ui->focusId == thumbId) return;
                dc.renderer->strokeRect(r, zui::theme().accent, 13 * dc.scale, 2.5f * dc.scale);
            });
            ring->passThrough = true;
            ui.end();
        }
        ui.end();
    }

    ui.begin("caption", zui::Style{}.row().spacing(12).alignItems(zui::Align::Center));
    std::string text = caption(selected);
    Item const& current = items[selected];
    // The escaped bytes are a UTF-8 middle dot. A duration of zero or less adds nothing to the
    // caption.
    if (current.isTrailer && current.duration > 0) text += "  \xC2\xB7  " + formatMediaTime(current.duration);
    ui.text("t", text, 13, 1, th.textMuted, 1)->style.wGrow();
    zui::ButtonOptions full;
    full.variant = zui::ButtonVariant::Ghost;
    full.size = zui::ButtonSize::Small;
    full.icon = zui::iconByName("maximize");
    zui::button(ui, "full", "Full screen", [this] { openLightbox(selected); }, full);
    ui.end();

    ui.end();
}

} // namespace zg::features

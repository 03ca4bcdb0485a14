// The gallery's full-window view, in the Ui's overlay layer above the whole Shell.
#include "features/media/media_gallery.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"

namespace zg::features {

namespace {
// The stage's height is what these two rows leave of the window, so buildLightbox() subtracts the
// same constants that size the rows.
constexpr float kTopHeight = 72, kDotsHeight = 56;
constexpr float kMidPad = 16, kMidGap = 16, kStepButton = 52;
// Below this the trailer's message, its icon and its buttons no longer fit one above the other.
constexpr float kShortStageBelow = 260;
} // namespace

// The stage's size is worked out from the window before any node is made, because badgeSize() and
// transport() fit their parts to it without waiting for layout.
void MediaGallery::buildLightbox(zui::Ui& ui) {
    // Returning here, ahead of beginOverlay(), keeps the begin and end calls paired.
    if (!lightboxOpen || items.empty()) return;
    zui::Theme const& th = zui::theme();
    int count = static_cast<int>(items.size());
    ui.beginOverlay();
    // A scale of zero or less counts as 1, which keeps the divisions below defined.
    float const scale = ui.scale > 0 ? ui.scale : 1.0f;
    // Dividing by the scale turns the window's size into logical px. At scale 1 a 1280 by 720
    // window gives 720 - 72 - 56 = 592 of height and, with two or more entries, 1280 - 32 - 136 =
    // 1112 of width.
    lightboxStageHeight = static_cast<float>(ui.height) / scale - kTopHeight - kDotsHeight;
    lightboxStageShort = lightboxStageHeight < kShortStageBelow;
    // The middle row's padding and gaps, and the Previous and Next buttons beside the stage.
    lightboxStageWidth = static_cast<float>(ui.width) / scale - 2 * kMidPad - (count >= 2 ? 2 * (kStepButton + kMidGap) : 0);

    zui::Node* layer = ui.begin("media-lightbox", zui::Style{}.column().inset(0, 0, 0, 0));
    layer->passThrough = true;
    zui::Node* lb = ui.begin("lb", zui::Style{}.column().inset(0, 0, 0, 0));
    lb->background = th.background;
    lb->modal = true;
    lb->role = zui::Role::Dialog;
    lb->extras().label = title + " media";
    lb->extras().onBack = [this] { closeLightbox(); };
    lb->extras().onKey = [this](zui::InputEvent const& e) { return handleNavKey(e); };

    ui.begin("top", zui::Style{}.row().h(kTopHeight).pad(28, 0).spacing(16).alignItems(zui::Align::Center).noShrink());
    ui.begin("l", zui::Style{}.column().wGrow().spacing(2));
    ui.text("title", title, 16, 2, th.text, 1);
    ui.text("what", caption(selected), 13, 0, th.textMuted, 1);
    ui.end();
    zui::Node* counter = ui.text("count", std::to_string(selected + 1) + " / " + std::to_string(count), 15, 2, th.text, 1);
    counter->textAlign = 1;
    ui.begin("r", zui::Style{}.row().wGrow().justifyContent(zui::Justify::End).alignItems(zui::Align::Center));
    zui::iconButton(ui, "close", zui::iconByName("x"), "Close", [this] { closeLightbox(); }, 44);
    ui.end();
    ui.end();

    ui.begin("mid", zui::Style{}.row().hGrow().pad(kMidPad, 0).spacing(kMidGap).alignItems(zui::Align::Center));
    // A lone entry has nothing to step to, so both buttons are left out. The stage width above
    // drops their 2 * (52 + 16) = 136 px under the same condition, and the two must change
    // together.
    if (count >= 2) zui::iconButton(ui, "prev", zui::iconByName("chevron-left"), "Previous", [this] { step(-1); }, kStepButton);
    ui.begin("stage", zui::Style{}.column().wGrow().hPct(100).clip());
    stage(ui, true);
    ui.end();
    if (count >= 2) zui::iconButton(ui, "next", zui::iconByName("chevron-right"), "Next", [this] { step(1); }, kStepButton);
    ui.end();

    ui.begin("dots", zui::Style{}.row().h(kDotsHeight).spacing(8).noShrink().justifyContent(zui::Justify::Center).alignItems(zui::Align::Center));
    for (int j = 0; j < count; ++j) {
        // With the most entries the gallery keeps, 11, the row takes 26 + 10 * 8 for the dots and
        // 10 * 8 for the gaps, 186 px.
        zui::Node* dot = ui.box("d" + std::to_string(j), zui::Style{}.px(j == selected ? 26 : 8, 8).noShrink());
        dot->radius = 4;
        dot->background = j == selected ? th.accent : zui::Color::rgba(0xFFFFFF3C);
    }
    ui.end();

    ui.end();  // lb
    ui.end();  // media-lightbox
    ui.endOverlay();
}

} // namespace zg::features

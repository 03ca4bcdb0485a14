// The trailer's layers on the stage (picture, poster, state overlay) and the control bar.
#include <algorithm>
#include <cmath>

#include "features/media/gallery_widgets.h"
#include "features/media/media_gallery.h"
#include "ui/app.h"
#include "ui/draw_context.h"
#include "ui/icons.h"
#include "ui/renderer.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/indicators.h"

namespace zg::features {

namespace {
// The error buttons are the toolkit's small ones.
constexpr float kSmallButtonHeight = 32;
// Below this logical window width the page's own stage is as short as a short lightbox's.
constexpr float kShortInlineStageBelow = 600;
// The control bar and the "Watch trailer" caption, in the lightbox and on the page.
constexpr float kBarHeight[2] = {54, 64}, kBarBottom[2] = {12, 20};
// The pairs are indexed by `lightbox ? 1 : 0`, so the page's value comes first.
constexpr float kTagHeight = 30, kTagBottom[2] = {18, 28};
// The least room kept between the big Play and what lies below it or the stage's top.
constexpr float kBadgeGap = 8;
// The narrowest the seek bar is of use at: below it the bar is all knob and no track.
constexpr float kLeastSeekWidth = 120;
} // namespace

// Before playback the room is 18 + 30 + 8 = 56 on the page and 28 + 30 + 8 = 66 in the lightbox.
// While loading it is 12 + 54 + 8 = 74 and 20 + 64 + 8 = 92. The lightbox keeps 92 in its other
// states, where the page uses a fixed 64.
float MediaGallery::badgeRoomBottom(bool lightbox, VideoState state) const {
    int const l = lightbox ? 1 : 0;
    if (state == VideoState::Poster) return kTagBottom[l] + kTagHeight + kBadgeGap;
    if (!lightbox && state != VideoState::Loading) return 64;
    return kBarBottom[l] + kBarHeight[l] + kBadgeGap;
}

float MediaGallery::badgeSize(bool lightbox, VideoState state, float size) const {
    // Only the lightbox's stage is known before layout; the page's keeps its sizes.
    if (!lightbox || lightboxStageHeight <= 0) return size;
    float const room = lightboxStageHeight - badgeRoomBottom(lightbox, state) - kBadgeGap;
    // For a poster of size 92, a stage 592 high leaves 592 - 66 - 8 = 518 and the badge keeps its
    // 92; a stage 150 high leaves 76, which becomes the size. Below 24 the badge stops shrinking,
    // even if it then no longer fits.
    return std::max(std::min(size, room), 24.0f);
}

// Paints the black backing first and the frame over it, fitted whole and centred, so whatever the
// frame does not cover shows as black bars. The rectangle is in physical px, which is why the
// radius is multiplied by the scale.
void MediaGallery::drawFrame(zui::DrawContext& dc, zui::Rect const& rect, bool lightbox, float radius) {
    // While the lightbox is open only its stage paints, so only it sets the output size.
    if (lightbox != lightboxOpen) return;
    dc.renderer->fillRect(rect, zui::Color::rgb(0x000000), radius * dc.scale);
    if (!frameTexture || frameWidth <= 0 || frameHeight <= 0) return;
    // Rounding up keeps the requested frame from being smaller than the area it fills. The
    // controller remembers the size for the next player too.
    video->setOutputSize(static_cast<int>(std::ceil(rect.w)), static_cast<int>(std::ceil(rect.h)));
    float va = static_cast<float>(frameWidth) / static_cast<float>(frameHeight);
    float ra = rect.w / std::max(rect.h, 1.0f);
    zui::Rect fit = rect;
    // A 640 by 480 frame in a 1600 by 900 stage has va 1.33 against ra 1.78, so it is drawn 1200
    // wide, 200 from the left. Ratios within 0.01 of each other are stretched to the full
    // rectangle, which avoids hairline bars.
    if (std::abs(va - ra) > 0.01f) {
        if (va > ra) {
            fit.h = rect.w / va;
            fit.y = rect.y + (rect.h - fit.h) / 2;
        } else {
            fit.w = va * rect.h;
            fit.x = rect.x + (rect.w - fit.w) / 2;
        }
    }
    // Only a picture that fills the stage to within a pixel gets rounded corners. With bars, the
    // backing carries the rounding and the picture stays square.
    bool covers = std::abs(fit.w - rect.w) <= 1 && std::abs(fit.h - rect.h) <= 1;
    dc.renderer->drawImage(fit, frameTexture, zui::Color::rgb(0xFFFFFF), covers ? radius * dc.scale : 0, zui::UvRect{0, 0, 1, 1});
}

void MediaGallery::videoLayer(zui::Ui& ui, Item const& item, bool lightbox) {
    zui::Theme const& th = zui::theme();
    float r = lightbox ? 0 : 14;
    float B = lightbox ? 92 : 76;
    VideoState S = video->state();
    zui::Style fill = zui::Style{}.inset(0, 0, 0, 0);

    // The video canvas needs a live player as well as a texture, because setSource() can close the
    // player while the last texture remains. Paused and Ended pass this test, so the last frame
    // stays visible under their badge.
    if (video->hasPlayer() && frameTexture != 0 && S != VideoState::Poster && S != VideoState::Error) {
        ui.canvas("video", fill, [this, lightbox, r](zui::DrawContext& dc, zui::Rect const& rect) { drawFrame(dc, rect, lightbox, r); });
    } else {
        zui::Node* poster = ui.image("poster", deps.resolveUrl(item.image), fill, r, lightbox);
        poster->passThrough = true;
    }

    zui::Style centred = zui::Style{}.inset(0, 0, 0, 0).justifyContent(zui::Justify::Center).alignItems(zui::Align::Center);
    switch (S) {
    case VideoState::Poster: {
        zui::Node* dim = ui.box("dim", fill);
        dim->background = zui::Color::rgba(0x00000046);
        dim->radius = r;
        // Centred in the room above the caption, so the two never meet in a short stage.
        zui::Style above = centred;
        // Raising the bottom edge centres the badge in the remaining room. On the page the badge
        // stays centred in the whole stage.
        if (lightbox) above.bottom = badgeRoomBottom(lightbox, S);
        ui.begin("center", above);
        float const b = badgeSize(lightbox, S, B);
        iconBadge(ui, "play", "play", b, th.accent, 0.04f * b);
        ui.end();
        zui::Style tag = zui::Style{}.row().h(kTagHeight).pad(12, 0).spacing(8).alignItems(zui::Align::Center);
        tag.absolute = true;
        tag.left = lightbox ? 32 : 20;
        tag.bottom = kTagBottom[lightbox ? 1 : 0];
        zui::Node* chip = ui.begin("tag", tag);
        chip->background = zui::Color::rgba(0x000000AA);
        chip->radius = th.radiusPill;
        ui.icon("i", zui::iconByName("film"), 14, zui::kWhite);
        std::string text = "Watch trailer";
        // An unknown length, 0, leaves only the words; 95 s adds "1:35".
        if (item.duration > 0) text += "  \xC2\xB7  " + formatMediaTime(item.duration);
        ui.text("t", text, 13, 2, zui::kWhite, 1);
        ui.end();
        break;
    }
    case VideoState::Loading: {
        zui::Style above = centred;
        if (lightbox) above.bottom = badgeRoomBottom(lightbox, S);
        ui.begin("center", above);
        float const b = badgeSize(lightbox, S, B);
        zui::Node* ld = ui.begin("ld", zui::Style{}.px(b, b).justifyContent(zui::Justify::Center).alignItems(zui::Align::Center));
        ld->background = zui::Color::rgba(0x00000096);
        ld->radius = b / 2;
        zui::spinner(ui, "sp", 18);
        ui.end();
        ui.end();
        break;
    }
    // Nothing may cover the picture during playback.
    case VideoState::Playing: break;
    case VideoState::Paused:
    case VideoState::Ended: {
        zui::Style above = centred;
        // Unlike the poster and loading badges, this one is raised on the page as well.
        above.bottom = badgeRoomBottom(lightbox, S);
        ui.begin("center", above);
        bool ended = S == VideoState::Ended;
        // The badge is smaller than before playback: 0.86 * 92 is about 79 in the lightbox and
        // 0.86 * 76 about 65 on the page, before badgeSize() fits it.
        float const b = badgeSize(lightbox, S, 0.86f * B);
        iconBadge(ui, "play", ended ? "rotate-ccw" : "play", b, zui::Color::rgba(0x000000AA), ended ? 0 : 0.04f * b);
        ui.end();
        break;
    }
    case VideoState::Error:
    case VideoState::Unsupported: {
        bool error = S == VideoState::Error;
        zui::Node* dim = ui.box("dim", fill);
        dim->background = zui::Color::rgba(0x000000BE);
        dim->radius = r;
        // Centred above the buttons, never under them; a short stage drops the icon and
        // most of the spacing to keep both texts whole.
        bool const tight = lightbox ? lightboxStageShort : ui.logicalWidth() < kShortInlineStageBelow;
        zui::Style msg = centred;
        msg.direction = zui::kColumn;
        msg.gap = tight ? 6 : 14;
        msg.padLeft = msg.padRight = 24;
        msg.padTop = tight ? 8 : 24;
        msg.padBottom = 8;
        // The text area ends at the top edge of the buttons, which is their distance from the
        // bottom plus their height of 32.
        msg.bottom = errorButtonsBottom(lightbox) + kSmallButtonHeight;
        ui.begin("msg", msg);
        if (!tight) ui.icon("i", zui::iconByName(error ? "triangle-alert" : "film"), 28, th.textMuted);
        zui::Node* t = ui.text("t", error ? "The trailer couldn't be played" : "Trailer playback isn't available on this system yet", 16,
                               2, th.text, 2);
        t->textAlign = 1;
        if (error) ui.text("d", video->errorText(), 13, 0, th.textMuted, 2)->textAlign = 1;
        ui.end();
        break;
    }
    }
}

// Settles which controls fit before making any node, then builds the bar from left to right: play,
// time, seek, mute, full screen. The handlers ask for a rebuild themselves, so icons and labels
// follow a press without waiting for a player event.
void MediaGallery::transport(zui::Ui& ui, bool lightbox) {
    zui::Theme const& th = zui::theme();
    VideoState S = video->state();
    int const l = lightbox ? 1 : 0;
    float barH = kBarHeight[l], padX = lightbox ? 20 : 12, gap = lightbox ? 14 : 10, inset = lightbox ? 24 : 12;
    float button = lightbox ? 44 : 38, timeSize = lightbox ? 14 : 13, seekH = lightbox ? 30 : 26;
    double duration = video->duration();
    double position = video->position();
    std::string time = formatMediaTime(position) + " / " + formatMediaTime(duration > 0 ? duration : 0);
    // In a narrow stage the seek bar keeps its least width: the time goes first, then the
    // volume, then the bar's margins tighten. The page's stage is known from its last
    // layout; before the first the bar keeps everything for that one pass.
    bool showTime = true, showMute = true;
    float const stageWidth = lightbox ? lightboxStageWidth : inlineStageWidth;
    if (stageWidth > 0) {
        // The text is measured at its scaled size and divided back, since the sums below are in
        // logical px.
        float const timeW = ui.textMeasure.width(time, 1, timeSize * ui.scale) / ui.scale;
        // Captures by reference, so each call sees what the checks before it removed. Play, seek
        // and full screen are fixed and need two gaps; the time and mute add one each.
        auto seekRoom = [&] {
            float const buttons = button * (showMute ? 3.0f : 2.0f);
            float const gaps = gap * static_cast<float>(2 + (showTime ? 1 : 0) + (showMute ? 1 : 0));
            return stageWidth - 2 * (inset + padX) - buttons - gaps - (showTime ? timeW : 0);
        };
        // Take a lightbox stage and a time 90 wide. At 500 the seek bar gets 500 - 88 - 132 - 56 -
        // 90 = 134 and everything stays. At 400 it would get 34, so the time goes and leaves 138.
        // At 360 that still leaves only 98, so mute goes too and the bar gets 156.
        if (seekRoom() < kLeastSeekWidth) showTime = false;
        if (seekRoom() < kLeastSeekWidth) showMute = false;
        // This gains the lightbox 40 px of margins and 8 px of gaps. The page's bar already has
        // these values, so nothing changes there.
        if (seekRoom() < kLeastSeekWidth) {
            inset = 12;
            padX = 12;
            gap = 10;
        }
    }
    zui::Style bar = zui::Style{}.row().h(barH).pad(padX, 0).spacing(gap).alignItems(zui::Align::Center);
    bar.absolute = true;
    bar.left = inset;
    bar.right = inset;
    bar.bottom = kBarBottom[l];
    zui::Node* row = ui.begin("transport", bar);
    row->background = zui::Color::rgba(0x000000B9);
    row->radius = lightbox ? 16 : 12;

    // Loading shows Pause because togglePlay() pauses a player that is opening or buffering.
    bool running = S == VideoState::Loading || S == VideoState::Playing;
    int ppIcon = zui::iconByName(running ? "pause" : S == VideoState::Ended ? "rotate-ccw" : "play");
    zui::iconButton(ui, "pp", ppIcon, running ? "Pause" : "Play", [this] {
        video->togglePlay();
        requestRebuild();
    }, button);

    // The time may not shrink, so the seek bar gives up the width.
    if (showTime) ui.text("time", time, timeSize, 1, th.text, 1)->style.shrink = false;

    // Position and duration are read while painting, so the bar moves on with plain redraws
    // between two rebuilds.
    zui::Node* seek = ui.canvas("seek", zui::Style{}.wGrow().h(seekH), [this, lightbox](zui::DrawContext& dc, zui::Rect const& r) {
        double d = video->duration();
        // An unknown duration draws an empty track with the knob at its left end.
        float p = d > 0 ? static_cast<float>(std::clamp(video->position() / d, 0.0, 1.0)) : 0.f;
        float k = std::max(dc.hover, dc.focus);
        // Hover or focus thickens the track by half, from 5 to 7.5 px in the lightbox at scale 1,
        // and grows the knob from 9.8 to 14.
        float m = (lightbox ? 5.f : 4.f) * dc.scale * (1 + 0.5f * k);
        float cy = r.y + r.h / 2;
        dc.renderer->fillRect(zui::Rect{r.x, cy - m / 2, r.w, m}, zui::Color::rgba(0xFFFFFF40), m / 2);
        // The played part is at least as wide as it is thick, which keeps its rounded ends whole
        // near the start.
        if (p > 0) dc.renderer->fillRect(zui::Rect{r.x, cy - m / 2, std::max(p * r.w, m), m}, zui::theme().accent, m / 2);
        float t = (lightbox ? 14.f : 12.f) * dc.scale * (0.7f + 0.3f * k);
        float kx = r.x + p * r.w;
        dc.renderer->fillRect(zui::Rect{kx - t / 2, cy - t / 2, t, t}, zui::kWhite, t / 2);
    });
    seek->role = zui::Role::ProgressBar;
    seek->extras().label = "Seek";
    seek->extras().leastWidth = kLeastSeekWidth;
    seek->focusable = seek->clickable = true;
    seek->cursor = 1;
    seek->radius = 6;
    // The click handler keeps the id and looks the node up again, so it does not rely on this
    // build's node pointer still being valid.
    std::string seekId = seek->id;
    seek->extras().onClick = [this, seekId] {
        zui::Ui* u = app.ui.get();
        zui::Node* node = u ? u->find(seekId) : nullptr;
        double d = video->duration();
        // Only a pointer click carries a place on the bar: x = 300 on a bar that starts at 100 and
        // is 400 wide gives 0.5, or 60 s of 120 s. A key or pad press, or an unknown duration,
        // toggles playback instead.
        if (node && u->inputMode == zui::InputMode::Pointer && d > 0) {
            zui::Rect r = u->screenRect(node);
            double f = std::clamp((u->pointerX - r.x) / std::max(r.w, 1.0f), 0.0f, 1.0f);
            video->seek(f * d);
        } else {
            video->togglePlay();
        }
        requestRebuild();
    };
    // Takes the arrows and the D-pad for seeking; LB and RB return false here, unlike in
    // handleNavKey(). The controller clamps the result, so going back from 3 s lands on 0.
    seek->extras().onKey = [this](zui::InputEvent const& e) {
        bool left = (e.type == zui::EventType::KeyDown && e.key == zui::Key::Left) ||
                    (e.type == zui::EventType::PadButtonDown && e.padButton == zui::PadButton::DpadLeft);
        bool right = (e.type == zui::EventType::KeyDown && e.key == zui::Key::Right) ||
                     (e.type == zui::EventType::PadButtonDown && e.padButton == zui::PadButton::DpadRight);
        if (!left && !right) return false;
        video->skip(left ? -5 : 5);
        requestRebuild();
        return true;
    };

    bool muted = video->isMuted();
    if (showMute) zui::iconButton(ui, "mute", zui::iconByName(muted ? "volume-x" : "volume-2"), muted ? "Unmute" : "Mute", [this] {
        video->toggleMute();
        requestRebuild();
    }, button);
    if (lightbox) zui::iconButton(ui, "fs", zui::iconByName("minimize"), "Exit full screen", [this] { closeLightbox(); }, button);
    else zui::iconButton(ui, "fs", zui::iconByName("maximize"), "Full screen", [this] { openLightbox(selected); }, button);
    ui.end();
}

} // namespace zg::features

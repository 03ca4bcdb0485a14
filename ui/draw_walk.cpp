// The draw walk: both layers depth-first, culled against the clip, with the animated
// hover, focus, press and fade-in amounts.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "ui/draw_context.h"
#include "ui/fonts.h"
#include "ui/image_cache.h"
#include "ui/kept_bar.h"
#include "ui/renderer.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/usable_part.h"
#include "ui/utf8.h"

namespace zui {

// One bullet, three bytes long, for each character utf8Length counts. Masking the start of a text
// therefore gives the start of its whole mask, which drawTextField relies on to place the caret.
std::string maskText(std::string_view text) {
    std::string out;
    std::size_t const n = utf8Length(text);
    out.reserve(n * 3);
    for (std::size_t i = 0; i < n; ++i) out += "\xE2\x80\xA2";
    return out;
}

void Ui::draw() {
    auto const start = std::chrono::steady_clock::now();
    // Cleared before the walk because the walk raises them again: drawNode sets animating while an
    // amount still moves and focusRingPresent when it draws the focused node. A redraw asked for
    // during the walk thus outlives this frame.
    focusRingPresent = false;
    redrawRequested = false;
    animating = false;
    renderer.beginFrame(theme().background);
    drawNode(root.get(), 0, 0);
    // The ring of a node in the root layer is drawn with that layer, under whatever the
    // overlay holds (notices, menus, dialogs): it never marks a control through them.
    bool const ringInRoot = focusRingPresent;
    if (ringInRoot) drawFocusRing();
    drawNode(overlay.get(), 0, 0);
    if (!ringInRoot) drawFocusRing();
    drawTooltip();
    renderer.endFrame();
    // Trimming waits until the walk is over, as the walk holds image entries and shaped runs by
    // pointer and reference while it draws them.
    images.trim();
    fonts.trimShapeCache();
    ++draws;
    nodeCount = ids.size();
    stateCount = states.size();
    drawMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

namespace {

// Draws the value, its mask or the placeholder on one line, cut to the padded inside of the field.
// The caller has checked that the value pointer is set; st may be null, and the caret then stays
// at the start.
void drawTextField(Ui& ui, Node* n, Rect const& r, NodeState const* st) {
    Theme const& th = theme();
    float const s = ui.scale;
    float const px = n->fontSize * s;
    FontMetrics const fm = ui.fonts.metrics(kFontRegular, px);
    Rect const fr{r.x + n->style.padLeft * s, r.y, r.w - (n->style.padLeft + n->style.padRight) * s, r.h};
    std::string const& value = *n->extrasOrEmpty().value;
    bool const editing = ui.editingId == n->id;
    std::string shown = n->password ? maskText(value) : value;
    Color color = th.text;
    if (value.empty()) {
        shown = n->extrasOrEmpty().placeholder;
        color = th.textFaint;
    }
    float cx = 0;
    if (editing && !value.empty() && st) {
        // The caret counts bytes of the real value, not of the mask, so a password's prefix is cut
        // first and masked afterwards.
        std::size_t const k = std::min<std::size_t>(static_cast<std::size_t>(st->caret), value.size());
        std::string_view const before = std::string_view(value).substr(0, k);
        cx = n->password ? ui.fonts.shape(maskText(before), kFontRegular, px).width
                         : ui.fonts.shape(before, kFontRegular, px).width;
    }
    // Shifts the text left just enough to keep the caret 4 units inside the right edge. At scale
    // 1, a caret at 130 in a field 100 wide gives a shift of 34 and shows at 96. Without editing
    // cx is 0, so the text shows from its start.
    float const sx = std::max(0.0f, cx - fr.w + 4 * s);
    ui.renderer.pushClip(fr);
    // Centres the glyph height, not the line height: a field 40 high with ascender 15 and
    // descender 5 has its baseline 25 below the top.
    float const baseline = r.y + (r.h - (fm.ascender + fm.descender)) / 2 + fm.ascender;
    ui.fonts.drawRun(ui.fonts.shape(shown, kFontRegular, px), fr.x - sx, baseline, color);
    if (editing && ui.caretVisible)
        ui.renderer.fillRect(Rect{fr.x + cx - sx, baseline - fm.ascender, 1.5f * s, fm.ascender + fm.descender}, th.accent, 0);
    ui.renderer.popClip();
}

void drawImageContent(Ui& ui, Node* n, Rect const& b, float t) {
    ImageCache::Entry* e = ui.images.get(n->extrasOrEmpty().imageSource);
    if (!e || e->state != ImageCache::State::Ready) return;
    float f = 1;
    if (!theme().reducedMotion) {
        // Fades the picture in over 180 ms from its load, so 90 ms gives half the tint's alpha.
        // Frames are asked for until the fade is full.
        f = std::clamp(static_cast<float>((ui.nowMs - e->loadedAt) / 180.0), 0.0f, 1.0f);
        if (f < 1) ui.animating = true;
    }
    float const A = static_cast<float>(e->width) / static_cast<float>(std::max(e->height, 1));
    float const B = b.w / std::max(b.h, 1.0f);
    Rect dst = b;
    UvRect uv{0, 0, 1, 1};
    // Contain shows the whole picture and leaves part of the box empty. A 200 x 100 picture in a
    // 100 x 100 box has A 2 and B 1, so it is drawn 50 high, 25 below the top.
    if (n->contain) {
        if (A > B) {
            float const h = b.w / A;
            dst = Rect{b.x, b.y + (b.h - h) / 2, b.w, h};
        } else {
            float const w = A * b.h;
            dst = Rect{b.x + (b.w - w) / 2, b.y, w, b.h};
        }
    } else if (A > B) {
        // Otherwise the picture fills the box and its longer side is cropped evenly through the
        // texture coordinates: with A 2 and B 1, the middle half, from 0.25 on, is shown.
        uv = UvRect{(1 - B / A) / 2, 0, B / A, 1};
    } else {
        uv = UvRect{0, (1 - A / B) / 2, 1, A / B};
    }
    Color tint = n->tint;
    tint.a = static_cast<std::uint8_t>(std::lround(static_cast<float>(tint.a) * f));
    ui.renderer.drawImage(dst, e->texture, tint, n->radius * ui.scale * t, uv);
}

} // namespace

void Ui::drawMoreFades(Node const* n, Rect const& r, float scrollY) {
    // The colour the content is drawn on: the nearest box around it that fills itself.
    Color behind = theme().surface;
    for (Node const* a = n; a; a = a->parent)
        if (a->background.a == 255) {
            behind = a->background;
            break;
        }
    // The cap of a third of the box keeps the upper and lower fades from meeting in a low box.
    float const h = std::min(kMoreFadeHeight * scale, r.h / 3);
    float const band = h / kMoreFadeBands;
    // One unit of slack keeps a rounding remainder from counting as hidden content: with content
    // 500 high in a box of 200, the lower fade goes once scrollY reaches 299.
    bool const above = scrollY > 1, below = scrollY < n->contentHeight - n->rect.h - 1;
    for (int i = 0; i < kMoreFadeBands; ++i) {
        // Bands grow denser towards the edge, the last one all but hiding what is cut.
        auto const alpha = static_cast<std::uint8_t>(std::lround(235.0f * static_cast<float>(i + 1) / kMoreFadeBands));
        Color const c = behind.withAlpha(alpha);
        // Both fades start inside the box and step towards their edge. The extra half pixel makes
        // neighbouring bands overlap, so fractional heights leave no gap.
        if (below) renderer.fillRect(Rect{r.x, r.y + r.h - h + band * static_cast<float>(i), r.w, band + 0.5f}, c, 0);
        if (above) renderer.fillRect(Rect{r.x, r.y + h - band * static_cast<float>(i + 1), r.w, band + 0.5f}, c, 0);
    }
}

// Draws a node and then its children on top. ox and oy are the summed scroll offsets of the boxes
// around it, taken off its layout position to get the place on screen. Whatever it changes in the
// renderer's clip and opacity must be undone before it returns, since the siblings drawn next use
// them.
void Ui::drawNode(Node* n, float ox, float oy) {
    Theme const& th = theme();
    float const s = scale;
    Rect r{n->rect.x - ox, n->rect.y - oy, n->rect.w, n->rect.h};

    // The margin keeps a node whose drawing reaches past its rectangle, by hover growth or the
    // fade-in slide, from being dropped too early at the clip's edge.
    float const c = 32 * s;
    Rect const k = renderer.clipRect();
    bool const outside = r.x - c >= k.x + k.w || r.x + r.w + c <= k.x || r.y - c >= k.y + k.h || r.y + r.h + c <= k.y;
    // A box with visible overflow is still walked, because its children may lie in view outside
    // it. For other nodes the return skips the whole subtree, whose animated amounts then stand
    // still.
    if (outside && !(n->kind == NodeKind::Box && n->style.overflow == Overflow::Visible)) return;

    // Stays null for a node that is neither interactive, fading in nor scrolling. The fade and
    // scroll code below reads st unchecked and relies on these branches having set it.
    NodeState* st = nullptr;
    float hover = 0, focusAmt = 0, press = 0;
    if (n->isInteractive()) {
        st = &state(n->id);
        float const hoverTarget = (hoverId == n->id && !n->disabled) ? 1.0f : 0.0f;
        // Focus gained while the pointer is in use gives no highlight.
        float const focusTarget = (focusId == n->id && inputMode != InputMode::Pointer) ? 1.0f : 0.0f;
        st->hover = approach(st->hover, hoverTarget, dt, th.hoverRate);
        st->focus = approach(st->focus, focusTarget, dt, th.hoverRate);
        st->press = approach(st->press, pressedId == n->id ? 1.0f : 0.0f, dt, 30);
        if (std::fabs(st->hover - hoverTarget) >= 0.002f || std::fabs(st->focus - focusTarget) >= 0.002f || st->press > 0.002f)
            animating = true;
        hover = st->hover;
        focusAmt = st->focus;
        press = st->press;
    } else if (n->fadeIn || isScroll(n->style.overflow)) {
        st = &state(n->id);
    }

    float const previousOpacity = renderer.opacity;
    // A box held unseen (a notice waiting for room) fades in once it shows, not meanwhile.
    if (n->opacity * previousOpacity <= 0.003f) return;
    float fade = 1;
    float slide = 0;
    if (n->fadeIn) {
        st->fade = approach(st->fade, 1, dt, 14);
        if (st->fade < 0.998f) animating = true;
        fade = st->fade;
        // The node starts up to 10 units low and rises as it fades in: a fade of 0.5 at scale 1
        // leaves it 5 low.
        slide = 10 * s * (1 - st->fade);
        r.y += slide;
    }

    float a = n->opacity * previousOpacity * fade;
    if (n->disabled) a *= 0.45f;
    if (a <= 0.003f) return;
    // Children read this as their previousOpacity, so opacity multiplies down the tree. The
    // returns above come before this line and have nothing to restore.
    renderer.opacity = a;

    // The stronger of hover and focus counts, so a node with both is not highlighted twice.
    float const u = std::max(hover, focusAmt);
    float const t = (n->hoverScale - 1) * u + 1;
    Rect b = r;
    // Grows about the centre: width 100 at t 1.1 becomes 110, starting 5 further left. Only the
    // background, border, image and focus ring use b; text, canvas and children keep to r.
    if (t != 1) b = Rect{r.x + r.w * (1 - t) / 2, r.y + r.h * (1 - t) / 2, r.w * t, r.h * t};

    // Only noted here, and drawn by draw() after the layer, so that later nodes of the layer don't
    // cover the ring.
    if (n->focusable && focusId == n->id) {
        focusRingRect = b;
        focusRingRadius = n->radius * s * t;
        focusRingPresent = true;
    }

    Color bg = n->background;
    if (n->isInteractive()) {
        // Alpha 0 means no such colour is set. Press is blended over the hover result, so a full
        // press shows the press colour whatever the hover.
        if (n->hoverBackground.a != 0) bg = lerpColor(bg, n->hoverBackground, u);
        if (n->pressBackground.a != 0) bg = lerpColor(bg, n->pressBackground, press);
    }
    if (bg.a != 0) renderer.fillRect(b, bg, n->radius * s * t);

    Color border = n->borderColor;
    if (n->editable && editingId == n->id) border = th.accent;
    if (n->borderWidth > 0 && border.a != 0) renderer.strokeRect(b, border, n->radius * s * t, n->borderWidth * s);

    Color textColor = n->textColor;
    if (n->hoverTextColor.a != 0) textColor = lerpColor(n->textColor, n->hoverTextColor, u);
    switch (n->kind) {
    case NodeKind::Image: drawImageContent(*this, n, b, t); break;
    case NodeKind::Text: {
        float const px = n->fontSize * s;
        FontMetrics const fm = fonts.metrics(n->font, px);
        float const x0 = r.x + n->style.padLeft * s;
        // Width inside the padding, which alignment works in: 1 centres a line, 2 sets it to the
        // right and other values leave it at the left.
        float const W = r.w - (n->style.padLeft + n->style.padRight) * s;
        float y = r.y + n->style.padTop * s;
        for (auto const& line : n->lines) {
            ShapedRun const& run = fonts.shape(line.text, n->font, px);
            float x = x0;
            if (n->textAlign == 1) x = x0 + (W - run.width) / 2;
            else if (n->textAlign == 2) x = x0 + W - run.width;
            // Centres the glyphs in the line: line height 24, ascender 15 and descender 5 put the
            // baseline 17 below the line's top.
            fonts.drawRun(run, x, y + (fm.lineHeight - (fm.ascender + fm.descender)) / 2 + fm.ascender, textColor);
            y += fm.lineHeight;
        }
        break;
    }
    case NodeKind::Icon: {
        float const px = n->fontSize * s;
        ShapedRun const& run = fonts.shape(n->text, kFontIcons, px);
        FontMetrics const fm = fonts.metrics(kFontIcons, px);
        fonts.drawRun(run, r.x + (r.w - run.width) / 2, r.y + (r.h - (fm.ascender + fm.descender)) / 2 + fm.ascender, textColor);
        break;
    }
    case NodeKind::Canvas:
        if (n->extrasOrEmpty().draw) {
            // The callback gets r without the hover growth, and the eased amounts to apply itself.
            DrawContext dc{this, &renderer, s, hover, focusAmt, press, nowMs};
            n->extrasOrEmpty().draw(dc, r);
        }
        break;
    default: break;
    }

    if (n->editable && n->extrasOrEmpty().value) drawTextField(*this, n, r, st);

    if (!n->children.empty()) {
        bool const clips = n->style.overflow != Overflow::Visible;
        if (clips) renderer.pushClip(r);
        // Offsets are subtracted from positions, so taking slide off coy moves the children down
        // along with their sliding parent.
        float cox = ox, coy = oy - slide;
        if (n->style.overflow == Overflow::ScrollY) coy += st->scrollY;
        else if (n->style.overflow == Overflow::ScrollX) cox += st->scrollX;
        for (std::size_t i = 0; i < n->children.size(); ++i) {
            Node* c = n->children[i].get();
            // A caption whose control is out of view, or shows no more than a sliver of its
            // frame at the edge, stays out with it.
            if (c->kind == NodeKind::Text && i + 1 < n->children.size())
                if (Node const* named = controlNamedBy(c, n->children[i + 1].get());
                    named && !showsUsablePart(*this, named))
                    continue;
            drawNode(c, cox, coy);
        }
        if (n->style.overflow == Overflow::ScrollY && n->contentHeight > n->rect.h + 1) {
            // Milliseconds since the last scroll. The bar stays full for 900, then fades over 300:
            // at 1050, v is 0.5 and alpha 35.
            double const e = nowMs - lastScrollMs;
            // A scroller that marks its hidden content keeps its bar at rest: with the fields
            // past the edge wholly out of view, the fade alone would have nothing to fade.
            // Its content leaves the bar room (kKeptBarRoom), so no field's frame lies under it.
            float const v = n->marksMore ? 1.0f
                            : e < 900  ? 1.0f
                                       : std::max(0.0f, 1.0f - static_cast<float>((e - 900) / 300));
            if (v > 0) {
                // The bar's fade doesn't set animating, so a timed redraw carries it on until 1200
                // ms; without it the bar could stay on screen half faded.
                if (e < 1200 && !n->marksMore) after(0.05, [this] { redrawRequested = true; });
                auto const alpha = static_cast<std::uint8_t>(std::lround(std::min(v, 1.0f) * 70));
                Rect const thumb = verticalBarThumb(*n, r, st->scrollY, s);
                renderer.fillRect(thumb, Color::rgb(0xFFFFFF).withAlpha(alpha), 2 * s);
            }
        }
        if (keepsBarShown(*n)) drawMoreFades(n, r, st->scrollY);
        if (n->style.overflow == Overflow::ScrollX && n->contentWidth > n->rect.w + 1) {
            // Always shown while there is more to the side: nothing else tells that a row
            // goes on past the edge. Drawn in the room layout keeps below the content
            // (kSideBarRoom).
            float const T = r.w - 8 * s;
            float const w = n->rect.w;
            // The thumb takes the visible share of the track, but at least 32 units so that a very
            // long row still shows one. At scale 1, a box 208 wide over content of 400 has a track
            // of 200 and a thumb of 104; scrolled 96 of 192, the thumb has moved 48 of its 96.
            float const m = std::max(T * w / n->contentWidth, 32 * s);
            float const x = r.x + 4 * s + (T - m) * (st->scrollX / std::max(n->contentWidth - w, 1.0f));
            renderer.fillRect(Rect{r.x + 4 * s, r.y + r.h - 6 * s, T, 3 * s}, Color::rgb(0xFFFFFF).withAlpha(18), 2 * s);
            renderer.fillRect(Rect{x, r.y + r.h - 6 * s, m, 3 * s}, Color::rgb(0xFFFFFF).withAlpha(90), 2 * s);
        }
        if (clips) renderer.popClip();
    }
    // Gives the next sibling the parent's opacity back.
    renderer.opacity = previousOpacity;
}

} // namespace zui

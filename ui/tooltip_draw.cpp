// The tooltip box: drawn last, above everything, after the pointer or focus rested.
#include <algorithm>

#include "ui/fonts.h"
#include "ui/renderer.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace zui {

Rect Ui::tooltipBox(Node const* subject, std::string_view tip, std::vector<TextLine>* linesOut) const {
    return tooltipBoxAt(subject, screenRect(subject), tip, linesOut);
}

Rect Ui::tooltipBoxAt(Node const* subject, Rect const& sr, std::string_view tip, std::vector<TextLine>* linesOut) const {
    Theme const& th = theme();
    float const s = scale;
    float const px = th.fontSizeSmall * s;
    // Leaves a 4 px margin and 10 px padding on both sides, scaled: a window 400 wide at scale 1
    // gives min(372, 480) = 372 for the text.
    float const maxW = std::min(static_cast<float>(width) - 8 * s - 2 * 10 * s, 480 * s);
    std::vector<TextLine> lines = textMeasure.wrap(tip, kFontMedium, px, maxW, 0);
    float const lh = textMeasure.lineHeight(kFontMedium, px);
    float textW = 0;
    for (auto const& l : lines) textW = std::max(textW, l.width);
    float const textH = lh * static_cast<float>(std::max<std::size_t>(1, lines.size()));
    float const boxW = textW + 2 * 10 * s, boxH = textH + 2 * 6 * s;
    float const m = 4 * s;
    float const H = static_cast<float>(height), W = static_cast<float>(width);
    float x, y;
    if (subject->tipBeside) {
        // Level with the subject, on its right, or on its left where the right has no room.
        y = sr.y + sr.h / 2 - boxH / 2;
        // The inner max keeps the upper limit from falling below the margin, so a box taller than
        // the window starts at the top margin.
        y = y < m ? m : std::min(y, std::max(H - boxH - m, m));
        x = sr.x + sr.w + 8 * s;
        if (x + boxW > W - m) x = sr.x - 8 * s - boxW;
        x = x < m ? m : std::min(x, std::max(W - boxW - m, m));
    } else {
        // Above is preferred. With the subject at y 30 and a box 28 high at scale 1, above is -6,
        // less than the margin of 4, so the box goes below.
        float const above = sr.y - boxH - 8 * s;
        if (above >= m) y = std::min(std::max(H - boxH - m, m), above);
        else {
            float const below = sr.y + sr.h + 8 * s;
            y = below < m ? m : std::min(std::max(H - boxH - m, m), below);
        }
        x = sr.x + sr.w / 2 - boxW / 2;
        x = x < m ? m : std::min(x, std::max(W - boxW - m, m));
    }
    if (linesOut) *linesOut = std::move(lines);
    return Rect{x, y, boxW, boxH};
}

void Ui::drawTooltip() {
    // Cleared first, so each early return leaves it empty and no earlier box is reported.
    lastTooltipRect = Rect{};
    Node* subject = nullptr;
    std::string tip;
    // Off the pointer, the focused node alone decides. Otherwise the hovered node comes first, and
    // cut text is used only when that node has no tip.
    if (inputMode != InputMode::Pointer && !focusId.empty()) {
        subject = find(focusId);
        if (!subject) return;
        tip = tooltipText(subject);
    } else {
        if (Node* h = hoverId.empty() ? nullptr : find(hoverId)) {
            subject = h;
            tip = tooltipText(h);
        }
        if (tip.empty() && !tipTextId.empty()) {
            if (Node* cut = find(tipTextId)) {
                subject = cut;
                tip = cut->text;
            }
        }
        if (!subject) return;
    }
    // tooltipSinceMs is set anew when the subject changes, so the 600 ms count from then.
    if (nowMs - tooltipSinceMs < 600 || tip.empty()) return;
    // What an open dialog covers says nothing above it.
    if (Node const* modal = activeModal()) {
        // Climbs the ancestors: running out of parents before meeting the modal means the subject
        // lies outside it.
        Node const* a = subject;
        while (a && a != modal) a = a->parent;
        if (!a) return;
    }

    Theme const& th = theme();
    float const s = scale;
    float const px = th.fontSizeSmall * s;
    std::vector<TextLine> lines;
    // Wraps with the same font and size as the drawing below, so the lines fit the box.
    Rect const box = tooltipBox(subject, tip, &lines);
    float const x = box.x, y = box.y;
    FontMetrics const fm = fonts.metrics(kFontMedium, px);
    float const lh = textMeasure.lineHeight(kFontMedium, px);
    lastTooltipRect = box;
    renderer.fillRect(box, th.surfaceRaised, th.radiusSmall * s);
    renderer.strokeRect(box, th.hairline, th.radiusSmall * s, s);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        float const top = y + 6 * s + static_cast<float>(i) * lh;
        // Centres the glyphs in the line, with the descender as a positive depth: line height 20,
        // ascender 12 and descender 4 put the baseline 14 below the top.
        float const baseline = top + (lh - (fm.ascender + fm.descender)) / 2 + fm.ascender;
        fonts.drawRun(fonts.shape(lines[i].text, kFontMedium, px), x + 10 * s, baseline, th.text);
    }
}

} // namespace zui

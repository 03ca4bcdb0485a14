/*
 * Builds small display nodes and hands each back, so that callers can still change its style, as
 * the tile does when it lays a badge over its picture. The bar and the spinner are canvases whose
 * callbacks run at draw time, after the building call has returned, so they capture plain values
 * or nothing. The other widgets are ordinary boxes and texts coloured from the theme or by the
 * caller. Containers opened with begin are closed with end before returning, which leaves the
 * caller's parent current.
 */
#include "ui/widgets/indicators.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "ui/draw_context.h"
#include "ui/renderer.h"
#include "ui/theme.h"

namespace zui {

Node* progressBar(Ui& ui, std::string_view id, float value, float height, Color color) {
    // NaN is the one value unequal to itself. It becomes 0 here because clamp would let it through
    // to the integer cast for the label.
    float const v = std::clamp(value != value ? 0.0f : value, 0.0f, 1.0f);
    Node* n = ui.canvas(id, Style{}.h(height), [v, color](DrawContext& dc, Rect const& r) {
        dc.renderer->fillRect(r, Color::rgb(0xFFFFFF).withAlpha(0x1A), r.h * 0.5f);
        // The fill is never narrower than the bar is high, which keeps its rounded ends whole: 1%
        // of a 200 by 4 bar would be 2 wide and is drawn 4 wide. At 0 only the track shows.
        if (v > 0) dc.renderer->fillRect(Rect{r.x, r.y, std::max(v * r.w, r.h), r.h}, color, r.h * 0.5f);
    });
    n->role = Role::ProgressBar;
    // The cast cuts off the fraction, so 0.999 reads "99%" and "100%" appears only at the very
    // end.
    n->extras().label = std::to_string(static_cast<int>(v * 100)) + "%";
    return n;
}

Node* spinner(Ui& ui, std::string_view id, float size) {
    return ui.canvas(id, Style{}.px(2.2f * size, size).noShrink(), [](DrawContext& dc, Rect const& r) {
        Color const muted = theme().textMuted;
        for (int i = 0; i < 3; ++i) {
            float const d = 0.32f * r.h;
            // Dot centres lie at 20, 50 and 80% of the width. With size 20 the box is 44 by 20,
            // the dots are 6.4 across and their centres fall at 8.8, 22 and 35.2.
            float const x = (0.2f + 0.3f * static_cast<float>(i)) * r.w + r.x - d / 2;
            float const y = (r.h - d) / 2 + r.y;
            // The wave runs at 6 radians a second, about one cycle a second, and each dot trails
            // the one before by 0.9 radians. The next line maps it to 0.25 to 1, so no dot fades
            // out fully.
            float const p = std::sin(static_cast<float>(dc.timeMs / 1000.0 * 6.0) - 0.9f * static_cast<float>(i));
            float const m = std::clamp((p * 0.5f + 0.5f) * 0.75f + 0.25f, 0.0f, 1.0f);
            auto const alpha = static_cast<std::uint8_t>(static_cast<float>(muted.a) * m + 0.5f);
            dc.renderer->fillRect(Rect{x, y, d, d}, muted.withAlpha(alpha), d / 2);
        }
        // Set again on each draw, since the dots move only when further frames are drawn.
        dc.ui->animating = true;
    });
}

Node* skeleton(Ui& ui, std::string_view id, Style const& style, float radius) {
    Node* n = ui.box(id, style);
    n->background = theme().surface;
    n->radius = radius;
    return n;
}

Node* divider(Ui& ui, std::string_view id) {
    Node* n = ui.box(id, Style{}.h(1));
    n->background = theme().hairline;
    return n;
}

Node* badge(Ui& ui, std::string_view id, std::string_view text, Color background, Color foreground) {
    Style st;
    st.row().h(22).alignItems(Align::Center).noShrink();
    st.padLeft = st.padRight = 9;
    // Read before begin, while the current node is still the parent. In a column the cross axis is
    // the width, so Start keeps the pill as wide as its text.
    if (ui.current && ui.current->style.direction == kColumn) st.alignSelf = Align::Start;
    Node* n = ui.begin(id, st);
    n->background = background;
    n->radius = theme().radiusPill;
    ui.text("t", text, 11, kFontSemiBold, foreground, 1);
    ui.end();
    return n;
}

Node* avatar(Ui& ui, std::string_view id, std::string const& imageUrl, std::string_view name, float size, Color presence) {
    Theme const& t = theme();
    Node* n = ui.begin(id, Style{}.px(size, size).justifyContent(Justify::Center).alignItems(Align::Center).noShrink());
    n->background = t.surfaceRaised;
    n->radius = size * 0.5f;
    if (!imageUrl.empty()) {
        ui.image("img", imageUrl, Style{}.inset(0, 0, 0, 0), size * 0.5f, false);
    } else {
        std::string initial = "?";
        // Takes the first ASCII letter or digit and skips the bytes of longer UTF-8 characters:
        // "Émile" gives "M", and a name without any gives "?". The unsigned cast matters because
        // isalnum is undefined for negative values.
        for (char c : name) {
            auto const b = static_cast<unsigned char>(c);
            if (b < 0x80 && std::isalnum(b)) {
                initial = std::string(1, static_cast<char>(std::toupper(b)));
                break;
            }
        }
        ui.text("init", initial, std::round(0.4f * size), kFontSemiBold, t.text, 1);
    }
    if (presence.a != 0) {
        // The dot is 28% of the avatar but at least 10: 11.2 at size 40, and 10 rather than 8.4 at
        // size 30.
        float const d = size * 0.28f > 10 ? size * 0.28f : 10;
        Style ps;
        ps.absolute = true;
        ps.right = -1;
        ps.bottom = -1;
        ps.px(d, d);
        Node* p = ui.box("presence", ps);
        p->background = presence;
        p->borderColor = t.background;
        p->borderWidth = 2;
        p->radius = d * 0.5f;
    }
    ui.end();
    n->role = Role::Image;
    n->extras().label = std::string(name);
    return n;
}

} // namespace zui

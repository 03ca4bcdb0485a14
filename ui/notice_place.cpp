// Where notices go: out from over an open dialog and a focused control they would hide,
// to the nearest place that is free, or nowhere until there is one.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "ui/theme.h"
#include "ui/ui.h"

namespace zui {

namespace {

// Logical px: the gap kept to a dialog and to a control, and the least margin to the
// window's edges once the usual corner is taken.
constexpr float kGap = 10, kTightMargin = 8;

bool overlaps(Rect const& a, Rect const& b) {
    Rect const both = intersect(a, b);
    return both.w > 0.5f && both.h > 0.5f;
}

Rect grown(Rect const& r, float by) { return Rect{r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }

void shift(Node* n, float dx, float dy) {
    n->rect.x += dx;
    n->rect.y += dy;
    for (auto const& c : n->children) shift(c.get(), dx, dy);
}

// The controls of a modal view, each whole; a box laid over the whole view to catch clicks
// beside its panel is no control.
void collectControls(Ui const& ui, Node const* n, std::vector<Rect>& out) {
    if (n->opacity <= 0.01f) return;
    Style const& s = n->style;
    bool const backdrop = s.absolute && s.left == 0 && s.top == 0 && s.right == 0 && s.bottom == 0;
    if (n->isInteractive() && !backdrop && n->rect.w > 0 && n->rect.h > 0) {
        out.push_back(ui.screenRect(n));
        return;
    }
    for (auto const& c : n->children) collectControls(ui, c.get(), out);
}

// A page's headings: what a notice had better leave readable when there is room for it
// elsewhere (the text of a big, bold line).
constexpr float kHeadingSize = 18;

bool isHeading(Node const* n) {
    return n->kind == NodeKind::Text && !n->text.empty() && n->fontSize >= kHeadingSize && n->font >= kFontSemiBold;
}

// A heading that opens a column of plain text (a title over its subtitle) is read with
// that text: the column is kept readable whole.
Node const* titleBlock(Node const* heading) {
    Node const* p = heading->parent;
    if (!p || p->style.direction != kColumn || p->children.empty() || p->children.front().get() != heading) return heading;
    for (std::size_t i = 1; i < p->children.size(); ++i)
        if (p->children[i]->kind != NodeKind::Text || isHeading(p->children[i].get())) return heading;
    return p;
}

// A heading that opens a row (a page's header, its actions beside or, wrapped, under it) is
// read with those actions: a notice over "New game" hides what the header offers.
Node const* headerRow(Node const* block) {
    Node const* p = block->parent;
    if (!p || p->style.direction != kRow || p->children.empty() || p->children.front().get() != block) return block;
    return p;
}

void collectHeadings(Ui const& ui, Node const* n, std::vector<Rect>& headers, std::vector<Rect>& texts) {
    if (n->opacity <= 0.01f) return;
    if (isHeading(n) && ui.showsAny(n)) {
        Node const* block = titleBlock(n);
        headers.push_back(ui.screenRect(headerRow(block)));
        texts.push_back(ui.screenRect(block));
        return;
    }
    for (auto const& c : n->children) collectHeadings(ui, c.get(), headers, texts);
}

} // namespace

Rect withFocusRing(Ui const& ui, Rect const& box) {
    Theme const& th = theme();
    return grown(box, (th.focusRingOffset + th.focusRingWidth) * ui.scale);
}

Node const* focusReadWith(Node const* focused) {
    return focused->revealsParent && focused->parent ? focused->parent : nullptr;
}

std::vector<Node const*> focusedInUse(Ui const& ui) {
    std::vector<Node const*> out;
    if (ui.inputMode != InputMode::Pointer && !ui.focusId.empty())
        if (Node const* f = ui.find(ui.focusId)) out.push_back(f);
    if (!ui.editingId.empty())
        if (Node const* e = ui.find(ui.editingId); e && std::ranges::find(out, e) == out.end()) out.push_back(e);
    return out;
}

void Ui::placeClearOfDialogs(Node const* node) {
    if (!node) return;
    keepFocusClearOf(node);
    movableNotices.push_back(node->id);
}

bool Ui::noticeHeld(std::string_view id) const { return std::ranges::find(heldNotices, id) != heldNotices.end(); }

double Ui::noticeShownSince(std::string_view id) const {
    auto const it = std::ranges::find_if(shownNotices, [id](auto const& s) { return s.first == id; });
    return it == shownNotices.end() ? -1 : it->second;
}

void Ui::noteShownNotices() {
    std::vector<std::pair<std::string, double>> shown;
    for (std::string const& id : movableNotices) {
        Node const* n = find(id);
        if (!n || noticeHeld(id)) continue;
        for (auto const& c : n->children) {
            if (noticeHeld(c->id)) continue;
            double const since = noticeShownSince(c->id);
            shown.emplace_back(c->id, since >= 0 ? since : nowMs);
        }
    }
    shownNotices = std::move(shown);
}

bool Ui::placeNotices() {
    heldNotices.clear();
    if (movableNotices.empty()) {
        compactNotices = false;
        shownNotices.clear();
        return false;
    }
    bool buildCompact = false;
    float const W = static_cast<float>(width), H = static_cast<float>(height);
    float const gap = kGap * scale;
    // What the notices must leave free: a dialog's panel whole, or, for a modal view that
    // fills the window (the media lightbox), its controls; and the focused control with its
    // ring while the ring is shown.
    std::vector<Rect> keepFree;
    if (Node const* m = activeModal()) {
        Rect const mr = screenRect(m);
        if (mr.w >= W - 1 && mr.h >= H - 1) collectControls(*this, m, keepFree);
        else keepFree.push_back(mr);
    }
    // Whether or not a scroller holds it: the focus stays where it is while notices come and
    // go, so no scroll would bring it out from under one. A field typed into after a click
    // keeps its frame lit, and is read as the focus is. While a scroll glides (the focus
    // brought into view), the place it comes to rest is the one kept free: notices placed
    // from where it passes by would lie over it once it stops.
    for (Node const* f : focusedInUse(*this)) {
        Rect const resting = restingRect(f);
        keepFree.push_back(withFocusRing(*this, resting));
        // A tile's name is read with its artwork: a notice over it leaves the ring around a
        // picture that says nothing.
        if (Node const* whole = focusReadWith(f)) keepFree.push_back(restingRect(whole));
        // Its name tag, once it rests there, is drawn above everything: a notice under
        // it would lose its words, and the tag its place.
        if (std::string const tip = tooltipText(f); !tip.empty()) keepFree.push_back(tooltipBoxAt(f, resting, tip));
    }
    // Under a dialog's scrim the page is not being read.
    // Headers (a heading with its subtitle and actions) a notice had better leave whole, and
    // within them the texts it had better leave readable when it can't.
    std::vector<Rect> headings, headingTexts;
    if (!activeModal()) collectHeadings(*this, root.get(), headings, headingTexts);
    for (std::string const& id : movableNotices) {
        Node* n = find(id);
        if (!n || n->rect.w <= 0 || n->rect.h <= 0) continue;
        // The nearest place for a box of r's size clear of what must stay free and, when
        // strict, of `avoid` too; when not, the one lying least over `avoid`.
        auto placeFor = [&](Rect const& r, std::vector<Rect> const& avoid, bool strict) -> std::optional<std::pair<float, float>> {
            auto inWindow = [&](float x, float y) {
                return x >= -0.5f && y >= -0.5f && x + r.w <= W + 0.5f && y + r.h <= H + 0.5f;
            };
            auto clearOf = [&](std::vector<Rect> const& boxes, float x, float y, float margin) {
                Rect const at{x, y, r.w, r.h};
                return std::ranges::none_of(boxes, [&](Rect const& k) { return overlaps(at, grown(k, margin)); });
            };
            auto over = [&](float x, float y) {
                float area = 0;
                for (Rect const& k : avoid) {
                    Rect const both = intersect(Rect{x, y, r.w, r.h}, k);
                    if (both.w > 0 && both.h > 0) area += both.w * both.h;
                }
                return area;
            };
            // The places to try: where it is, the usual corner's column and row, the other
            // edges at the least margin, and every side of what must stay free.
            float const tight = kTightMargin * scale;
            std::vector<float> xs{r.x, W - tight - r.w, tight}, ys{r.y, H - tight - r.h, tight, H - r.y - r.h};
            for (Rect const& k : keepFree) {
                xs.push_back(k.x + k.w + gap);
                xs.push_back(k.x - gap - r.w);
                ys.push_back(k.y + k.h + gap);
                ys.push_back(k.y - gap - r.h);
            }
            for (Rect const& k : avoid) {
                ys.push_back(k.y + k.h);
                ys.push_back(k.y - r.h);
            }
            std::optional<std::pair<float, float>> bestAt;
            std::pair<float, float> best{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
            for (float x : xs)
                for (float y : ys) {
                    if (!inWindow(x, y) || !clearOf(keepFree, x, y, gap)) continue;
                    float const covered = over(x, y);
                    if (strict && covered > 0.5f) continue;
                    std::pair<float, float> const cost{strict ? 0 : covered, std::fabs(x - r.x) + std::fabs(y - r.y)};
                    if (cost < best) {
                        best = cost;
                        bestAt = std::pair{x, y};
                    }
                }
            return bestAt;
        };
        auto moveTo = [&](Rect const& r, std::pair<float, float> at) { shift(n, at.first - r.x, at.second - r.y); };
        Rect const whole = n->rect;
        // Headings under the usual place are left to be read when another place is free of
        // them too; a dialog and the focus always are.
        if (auto at = placeFor(whole, headings, true)) {
            moveTo(whole, *at);
            continue;
        }
        // No room for the whole stack: the newest notices (at its bottom) show where they fit,
        // the older wait for them to end.
        auto showFewer = [&](std::vector<Rect> const& avoid, bool strict) {
            std::size_t const count = n->children.size();
            for (std::size_t shown = count > 0 ? count - 1 : 0; shown >= 1; --shown) {
                Node const* first = n->children[count - shown].get();
                Rect const part{whole.x, first->rect.y, whole.w, whole.y + whole.h - first->rect.y};
                auto at = placeFor(part, avoid, strict);
                if (!at) continue;
                for (std::size_t i = 0; i < count - shown; ++i) {
                    n->children[i]->opacity = 0;
                    heldNotices.push_back(n->children[i]->id);
                }
                // What the stack covers is what it shows.
                n->rect = part;
                moveTo(part, *at);
                return true;
            }
            return false;
        };
        if (showFewer(headings, true)) continue;
        // A short window: the one-line form may find room the full one has not. Until it is
        // built (before this frame is drawn) the full one covers nothing.
        if (!compactNotices) {
            buildCompact = true;
            n->opacity = 0;
            heldNotices.push_back(id);
            continue;
        }
        if (auto at = placeFor(whole, headingTexts, false)) {
            moveTo(whole, *at);
        } else if (!showFewer(headingTexts, false)) {
            // Nowhere to go: it waits, drawn nowhere, while the dialog or the control needs
            // the room (its time counts only once it shows).
            n->opacity = 0;
            heldNotices.push_back(id);
        }
    }
    if (buildCompact) compactNotices = true;
    else noteShownNotices();
    return buildCompact;
}

} // namespace zui

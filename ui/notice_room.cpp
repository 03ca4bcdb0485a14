// What notices keep clear of, what they had better leave whole, and what they cover only
// where they must.
#include "ui/notice_room.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/theme.h"
#include "ui/ui.h"

namespace zui {

namespace {

bool fillsWindow(Ui const& ui, Rect const& r) { return r.w >= ui.width - 1 && r.h >= ui.height - 1; }

// The controls of a modal view that fills the window, each whole; a box laid over the whole
// view to catch clicks beside what it shows is no control.
void collectControls(Ui const& ui, Node const* n, Rect const& view, std::vector<Rect>& out) {
    if (n->opacity <= 0.01f) return;
    if (n->isInteractive() && n->rect.w > 0 && n->rect.h > 0) {
        Rect const r = ui.screenRect(n);
        bool const backdrop = r.x <= view.x + 0.5f && r.y <= view.y + 0.5f && r.x + r.w >= view.x + view.w - 0.5f &&
                              r.y + r.h >= view.y + view.h - 0.5f;
        if (!backdrop) {
            out.push_back(r);
            return;
        }
    }
    for (auto const& c : n->children) collectControls(ui, c.get(), view, out);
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

void collectContent(Ui const& ui, Node const* n, Node const* view, std::vector<Rect>& out) {
    if (n->opacity <= 0.01f) return;
    bool const control = n->isInteractive() && n != view;
    bool const drawn = (n->kind == NodeKind::Text && !n->text.empty()) || n->kind == NodeKind::Icon ||
                       n->kind == NodeKind::Image;
    if (control || drawn) {
        Rect seen = intersect(inked(ui, n), Rect{0, 0, static_cast<float>(ui.width), static_cast<float>(ui.height)});
        for (Node const* a = n->parent; a; a = a->parent)
            if (a->style.overflow != Overflow::Visible) seen = intersect(seen, ui.restingRect(a));
        if (seen.w > 0.5f && seen.h > 0.5f) out.push_back(seen);
        if (control) return;
    }
    for (auto const& c : n->children) collectContent(ui, c.get(), view, out);
}

} // namespace

Rect inked(Ui const& ui, Node const* n) {
    Rect r = ui.restingRect(n);
    if (n->kind != NodeKind::Text || n->lines.empty()) return r;
    float widest = 0;
    for (TextLine const& line : n->lines) widest = std::max(widest, line.width);
    widest = std::min(widest, r.w);
    if (n->textAlign == 1) r.x += (r.w - widest) / 2;
    else if (n->textAlign == 2) r.x += r.w - widest;
    r.w = widest;
    return r;
}

std::vector<Rect> focusRingSides(Rect const& ringed, Rect const& inner) {
    float const top = inner.y - ringed.y, bottom = ringed.y + ringed.h - (inner.y + inner.h);
    float const left = inner.x - ringed.x, right = ringed.x + ringed.w - (inner.x + inner.w);
    return {Rect{ringed.x, ringed.y, ringed.w, top}, Rect{ringed.x, inner.y + inner.h, ringed.w, bottom},
            Rect{ringed.x, inner.y, left, inner.h}, Rect{inner.x + inner.w, inner.y, right, inner.h}};
}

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

NoticeRoom noticeRoomOf(Ui const& ui) {
    NoticeRoom room;
    // A dialog's panel whole, or, for a modal view that fills the window (the media
    // lightbox), its controls; what is read there is that view's.
    Node const* modal = ui.activeModal();
    bool fullView = false;
    if (modal) {
        Rect const mr = ui.screenRect(modal);
        fullView = fillsWindow(ui, mr);
        if (fullView) collectControls(ui, modal, mr, room.keepFree);
        else room.keepFree.push_back(mr);
        room.dialogPanel = !fullView;
    }
    // Whether or not a scroller holds it: the focus stays where it is while notices come and
    // go, so no scroll would bring it out from under one. A field typed into after a click
    // keeps its frame lit, and is read as the focus is. While a scroll glides (the focus
    // brought into view), the place it comes to rest is the one kept free: notices placed
    // from where it passes by would lie over it once it stops.
    room.keepFreeInsideFocus = room.keepFree;
    for (Node const* f : focusedInUse(ui)) {
        Rect const resting = ui.restingRect(f);
        Rect const ringed = withFocusRing(ui, resting);
        room.keepFree.push_back(ringed);
        for (Rect const& side : focusRingSides(ringed, resting)) room.keepFreeInsideFocus.push_back(side);
        // A tile's name is read with its artwork: a notice over it leaves the ring around a
        // picture that says nothing.
        if (Node const* whole = focusReadWith(f)) {
            room.keepFree.push_back(ui.restingRect(whole));
            room.keepFreeInsideFocus.push_back(ui.restingRect(whole));
        }
        // Its name tag, once it rests there, is drawn above everything: a notice under
        // it would lose its words, and the tag its place.
        if (std::string const tip = ui.tooltipText(f); !tip.empty()) {
            room.keepFree.push_back(ui.tooltipBoxAt(f, resting, tip));
            room.keepFreeInsideFocus.push_back(ui.tooltipBoxAt(f, resting, tip));
        }
    }
    // Under a dialog's scrim the page is not being read.
    if (!modal) {
        collectHeadings(ui, ui.root.get(), room.headers, room.headerTexts);
        collectContent(ui, ui.root.get(), nullptr, room.content);
    } else if (fullView) {
        collectContent(ui, modal, modal, room.content);
    }
    return room;
}

ContentGrid::ContentGrid(std::vector<Rect> content, int width, int height, float cell)
    : content_(std::move(content)), cols_(std::max(1, static_cast<int>(std::ceil(width / cell)))),
      rows_(std::max(1, static_cast<int>(std::ceil(height / cell)))), cell_(cell) {
    std::vector<int> marked(static_cast<std::size_t>(cols_) * rows_, 0);
    // Half a pixel in from each edge: content that only touches a cell leaves it clear.
    for (Rect const& r : content_) {
        int const c0 = std::max(0, static_cast<int>(std::floor((r.x + 0.5f) / cell)));
        int const c1 = std::min(cols_, static_cast<int>(std::ceil((r.x + r.w - 0.5f) / cell)));
        int const r0 = std::max(0, static_cast<int>(std::floor((r.y + 0.5f) / cell)));
        int const r1 = std::min(rows_, static_cast<int>(std::ceil((r.y + r.h - 0.5f) / cell)));
        for (int y = r0; y < r1; ++y)
            for (int x = c0; x < c1; ++x) marked[static_cast<std::size_t>(y) * cols_ + x] = 1;
    }
    sums_.assign(static_cast<std::size_t>(cols_ + 1) * (rows_ + 1), 0);
    for (int y = 0; y < rows_; ++y)
        for (int x = 0; x < cols_; ++x)
            sums_[static_cast<std::size_t>(y + 1) * (cols_ + 1) + x + 1] =
                marked[static_cast<std::size_t>(y) * cols_ + x] + sumAt(x, y + 1) + sumAt(x + 1, y) - sumAt(x, y);
}

int ContentGrid::count(int c0, int r0, int c1, int r1) const {
    c0 = std::clamp(c0, 0, cols_);
    c1 = std::clamp(c1, 0, cols_);
    r0 = std::clamp(r0, 0, rows_);
    r1 = std::clamp(r1, 0, rows_);
    if (c1 <= c0 || r1 <= r0) return 0;
    return sumAt(c1, r1) - sumAt(c0, r1) - sumAt(c1, r0) + sumAt(c0, r0);
}

bool ContentGrid::clear(Rect const& box) const {
    float const x1 = box.x + box.w, y1 = box.y + box.h;
    // The cells it touches, and those wholly inside it.
    if (count(static_cast<int>(std::floor(box.x / cell_)), static_cast<int>(std::floor(box.y / cell_)),
              static_cast<int>(std::ceil(x1 / cell_)), static_cast<int>(std::ceil(y1 / cell_))) == 0)
        return true;
    if (count(static_cast<int>(std::ceil(box.x / cell_)), static_cast<int>(std::ceil(box.y / cell_)),
              static_cast<int>(std::floor(x1 / cell_)), static_cast<int>(std::floor(y1 / cell_))) > 0)
        return false;
    return std::ranges::none_of(content_, [&](Rect const& r) {
        Rect const both = intersect(box, r);
        return both.w > 0.5f && both.h > 0.5f;
    });
}

} // namespace zui

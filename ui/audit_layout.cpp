#include "ui/audit_layout.h"

#include <algorithm>
#include <cmath>

#include "ui/kept_bar.h"
#include "ui/theme.h"
#include "ui/usable_part.h"

namespace zui::detail {

namespace {

// Overlaps and overhangs up to this many pixels are rounding, not faults.
constexpr float kTolerance = 1;
// A cut line is a fault when its row leaves more than this share of its width unused.
constexpr float kRoomToSpare = 0.4f;
// A row counts as the cut line's own row while it is at most this many lines tall.
constexpr float kRowLines = 4;

bool contains(Node const* ancestor, Node const* n) {
    for (Node const* a = n; a; a = a->parent)
        if (a == ancestor) return true;
    return false;
}

bool related(Node const* a, Node const* b) { return contains(a, b) || contains(b, a); }

// The nearest box around a node that cuts what it draws; null for none.
Node const* cuttingBox(Node const* n) {
    for (Node const* a = n->parent; a && a->parent; a = a->parent)
        if (a->style.overflow != Overflow::Visible) return a;
    return nullptr;
}

// A virtual grid builds a row past each edge of its view so focus can move onto it.
bool inGrid(Node const* n) {
    for (Node const* a = n->parent; a; a = a->parent)
        if (a->kind == NodeKind::Grid) return true;
    return false;
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t'; }

// A word of prose: letters (any byte past ASCII counts as one), with an apostrophe or a
// hyphen inside and punctuation after. Paths, links, keys, numbers and data are no words:
// cutting them anywhere is how they wrap.
bool isProseWord(std::string_view w) {
    while (!w.empty() && std::string_view(",.:;!?)\"'").find(w.back()) != std::string_view::npos) w.remove_suffix(1);
    while (!w.empty() && std::string_view("(\"'").find(w.front()) != std::string_view::npos) w.remove_prefix(1);
    if (w.empty()) return false;
    for (std::size_t i = 0; i < w.size(); ++i) {
        auto const c = static_cast<unsigned char>(w[i]);
        bool const letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
        bool const joiner = (c == '\'' || c == '-') && i > 0 && i + 1 < w.size();
        if (!letter && !joiner) return false;
    }
    return true;
}

// A box laid over its whole parent to catch clicks beside a panel (a dialog's scrim):
// everything else of its layer lies on it by design.
bool isBackdrop(Node const* n) {
    Style const& s = n->style;
    return s.absolute && s.left == 0 && s.top == 0 && s.right == 0 && s.bottom == 0;
}

bool isControl(Node const* n) { return n->isInteractive() && !isBackdrop(n); }

bool drawsFrame(Node const* n) { return n->background.a > 0 || (n->borderWidth > 0 && n->borderColor.a > 0); }


std::string const& nameOf(Node const* n) { return n->kind == NodeKind::Text ? n->text : n->extrasOrEmpty().label; }

// Length of the union of intervals.
float coveredLength(std::vector<std::pair<float, float>>& spans) {
    std::sort(spans.begin(), spans.end());
    float total = 0, start = 0, end = -1e30f;
    for (auto const& [a, b] : spans) {
        if (a > end) {
            if (end > start) total += end - start;
            start = a;
            end = b;
        } else {
            end = std::max(end, b);
        }
    }
    if (end > start) total += end - start;
    return total;
}

} // namespace

Rect LayoutAudit::inkOf(Node const* n, Rect const& r) const {
    if (n->lines.empty()) return {};
    float const s = ui_.scale;
    float const x0 = r.x + n->style.padLeft * s;
    float const inner = r.w - (n->style.padLeft + n->style.padRight) * s;
    float left = 1e30f, right = -1e30f;
    for (auto const& line : n->lines) {
        float x = x0;
        if (n->textAlign == 1) x = x0 + (inner - line.width) / 2;
        else if (n->textAlign == 2) x = x0 + inner - line.width;
        left = std::min(left, x);
        right = std::max(right, x + line.width);
    }
    float const lh = ui_.textMeasure.lineHeight(n->font, n->fontSize * s);
    return Rect{left, r.y + n->style.padTop * s, right - left, lh * static_cast<float>(n->lines.size())};
}

// What of a rectangle shows on screen: every clip and scroll container above it cuts it on
// both axes when drawing (the audit's own clip leaves a scroll axis open on purpose).
Rect LayoutAudit::shown(Node const* n, Rect const& r) const {
    Rect v = intersect(r, Rect{0, 0, static_cast<float>(ui_.width), static_cast<float>(ui_.height)});
    for (Node const* a = n->parent; a && a->parent; a = a->parent)
        if (a->style.overflow != Overflow::Visible) v = intersect(v, ui_.screenRect(a));
    return v;
}

void LayoutAudit::visit(Node const* n, Rect const& r, AuditClip const& clip) {
    if (n->kind == NodeKind::Text && !n->text.empty() && r.w > 0) {
        Rect const ink = inkOf(n, r);
        if (ink.w > 0) {
            checkTextInsideItsBox(n, r, ink);
            Rect const seen = shown(n, ink);
            if (seen.w > 0 && seen.h > 0) {
                marks_.push_back({n, seen});
                checkLabelWithItsControl(n);
            }
        }
        // Cut on purpose or not, a line cut beside empty room should have had the room.
        if (ui_.isTextCut(n)) checkEllipsisWithRoom(n, r);
        checkWordsWhole(n, r);
    } else if (isControl(n)) {
        Rect const seen = shown(n, r);
        // On screen, however narrow: squeezed to nothing it shows nothing, and is squeezed.
        if (seen.h > 0) checkControlWideEnough(n, r);
        if (seen.w > 0 && seen.h > 0) {
            marks_.push_back({n, seen});
            checkControlClipped(n, r, clip);
            bool const cut = seen.w < r.w - kTolerance || seen.h < r.h - kTolerance;
            if (cut && !inGrid(n)) partials_.push_back({n, cuttingBox(n), r, seen});
            else if (!cut) showingWhole_.push_back(cuttingBox(n));
        } else {
            checkControlHidden(n, r, clip);
        }
    }
    noteScrollbar(n, r);
    checkScrollMarked(n);
}

void LayoutAudit::checkControlWideEnough(Node const* n, Rect const& r) {
    float const least = n->extrasOrEmpty().leastWidth * ui_.scale;
    if (least > 0 && r.w < least - kTolerance) out_.push_back({"control-squeezed", n->id, nameOf(n), r});
}

void LayoutAudit::checkLabelWithItsControl(Node const* n) {
    // A text names the control built right after it when it is marked so, or when that
    // control bears the text as its label. Shown while no usable part of its control is
    // (nothing, or a sliver of its frame at a scroller's edge), it reads as a field cut
    // away; the draw walk leaves such a label out (Ui::labelStandsAlone), so this finds a
    // label that names its control in some other way.
    if (!n->parent) return;
    auto const& siblings = n->parent->children;
    auto const it = std::ranges::find_if(siblings, [n](auto const& c) { return c.get() == n; });
    if (it == siblings.end() || it + 1 == siblings.end()) return;
    if (ui_.labelledControl(n)) return;
    Node const* control = nullptr;
    std::vector<Node const*> stack{(it + 1)->get()};
    while (!stack.empty() && !control) {
        Node const* c = stack.back();
        stack.pop_back();
        if (isControl(c)) control = c;
        for (auto k = c->children.rbegin(); k != c->children.rend(); ++k) stack.push_back(k->get());
    }
    if (!control || nameOf(control) != n->text) return;
    if (!showsUsablePart(ui_, control))
        out_.push_back({"label-alone", n->id, n->text, ui_.screenRect(n), control->id});
}

void LayoutAudit::checkScrollMarked(Node const* n) {
    // In a dialog nothing else tells that its content goes on past the edge: the scrollbar
    // shows only while it scrolls, and a field or a row cut at the edge looks like the end.
    if (n->style.overflow != Overflow::ScrollY || n->marksMore || !(n->contentHeight > n->rect.h + 1)) return;
    for (Node const* a = n; a; a = a->parent)
        if (a->modal) {
            out_.push_back({"scroll-unmarked", n->id, nameOf(n), ui_.screenRect(n)});
            return;
        }
}

void LayoutAudit::checkControlHidden(Node const* n, Rect const& r, AuditClip const& clip) {
    // Nothing of it shows. Scrolled away along a scroll container's axis it is still reached
    // by scrolling (the clip is open there); wholly past a clipping box, or across a
    // scroller's axis, nothing brings it into view.
    if (r.w <= 0 || r.h <= 0 || inGrid(n)) return;
    bool const outside = r.x + r.w <= clip.left + kTolerance || r.x >= clip.right - kTolerance ||
                         r.y + r.h <= clip.top + kTolerance || r.y >= clip.bottom - kTolerance;
    if (outside) out_.push_back({"control-hidden", n->id, nameOf(n), r});
}

void LayoutAudit::checkWordsWhole(Node const* n, Rect const& r) {
    // Lines break at spaces; a line that ends inside a word had a word wider than the line,
    // cut by characters. Followed through the text, line by line; a link, path or key cut
    // that way is how such a string wraps and is left alone.
    std::string_view const text = n->text;
    std::size_t pos = 0;
    for (std::size_t i = 0; i + 1 < n->lines.size(); ++i) {
        std::string_view const line = n->lines[i].text;
        if (line.empty()) continue;
        while (pos < text.size() && isSpace(text[pos])) ++pos;
        // A line cut with an ellipsis no longer follows the text; the cut checks speak for it.
        if (!text.substr(pos).starts_with(line)) return;
        pos += line.size();
        if (pos < text.size() && !isSpace(text[pos])) {
            std::size_t begin = pos, end = pos;
            while (begin > 0 && !isSpace(text[begin - 1])) --begin;
            while (end < text.size() && !isSpace(text[end])) ++end;
            if (!isProseWord(text.substr(begin, end - begin))) continue;
            out_.push_back({"word-broken", n->id, n->text, r});
            return;
        }
    }
}

void LayoutAudit::noteScrollbar(Node const* n, Rect const& r) {
    // The draw walk lays a sideways scroller's bar along its bottom edge whenever there is
    // more to the side, and keeps a marked scroller's vertical bar at rest; what lies under
    // the column that bar runs along is covered by it once scrolled there. Any other
    // vertical bar only shows for a moment while it scrolls.
    if (Rect const track = keptBarTrack(ui_, n); track.w > 0 && track.h > 0) bars_.push_back({n, track});
    if (n->style.overflow != Overflow::ScrollX || !(n->contentWidth > n->rect.w + 1)) return;
    float const s = ui_.scale;
    Rect const bar = intersect(Rect{r.x + 4 * s, r.y + r.h - 6 * s, r.w - 8 * s, 3 * s}, shown(n, r));
    if (bar.w > 0 && bar.h > 0) bars_.push_back({n, bar});
}

void LayoutAudit::checkControlClipped(Node const* n, Rect const& r, AuditClip const& clip) {
    // The clip is open along a scroll container's own axis: what it cuts there is scrolled
    // to (a sideways scroller shows its bar). Across that axis, and in a clipping box,
    // nothing brings the rest of the control into view.
    bool const cut = r.x < clip.left - kTolerance || r.x + r.w > clip.right + kTolerance ||
                     r.y < clip.top - kTolerance || r.y + r.h > clip.bottom + kTolerance;
    if (cut) out_.push_back({"control-clipped", n->id, nameOf(n), r});
}

void LayoutAudit::checkTextInsideItsBox(Node const* n, Rect const& r, Rect const& ink) {
    // Its own rectangle first, then the nearest box around it that draws a frame.
    Node const* box = n;
    Rect boxRect = r;
    if (!(ink.x < r.x - kTolerance || ink.x + ink.w > r.x + r.w + kTolerance)) {
        box = nullptr;
        for (Node const* a = n->parent; a && a->parent; a = a->parent) {
            // Past a clip or scroll container the clip checks speak for what shows.
            if (a->style.overflow != Overflow::Visible) return;
            if (drawsFrame(a)) {
                box = a;
                boxRect = ui_.screenRect(a);
                break;
            }
        }
        if (!box) return;
        bool const out = ink.x < boxRect.x - kTolerance || ink.x + ink.w > boxRect.x + boxRect.w + kTolerance ||
                         ink.y < boxRect.y - kTolerance || ink.y + ink.h > boxRect.y + boxRect.h + kTolerance;
        if (!out) return;
    }
    out_.push_back({"text-outside", n->id, n->text, r, box->id});
}

void LayoutAudit::checkEllipsisWithRoom(Node const* n, Rect const& r) {
    // The line's row: the outermost row around it that is still about one line tall,
    // below any scrolling or grid container.
    float const lh = ui_.textMeasure.lineHeight(n->font, n->fontSize * ui_.scale);
    Node const* row = nullptr;
    Rect rowRect{};
    for (Node const* a = n->parent; a && a->parent; a = a->parent) {
        if (isScroll(a->style.overflow) || a->kind == NodeKind::Grid) break;
        Rect const ar = ui_.screenRect(a);
        if (ar.h > lh * kRowLines + r.h) break;
        if (a->style.direction == kRow && a->children.size() > 1) {
            row = a;
            rowRect = ar;
        }
    }
    if (!row) return;
    float const s = ui_.scale;
    float const inner = rowRect.w - (row->style.padLeft + row->style.padRight) * s;
    if (inner <= 0) return;
    // What the row's content actually occupies across its width.
    std::vector<std::pair<float, float>> spans;
    std::vector<Node const*> stack;
    for (auto const& c : row->children) stack.push_back(c.get());
    while (!stack.empty()) {
        Node const* c = stack.back();
        stack.pop_back();
        if (c->opacity <= 0.01f) continue;
        Rect const cr = ui_.screenRect(c);
        if (c->kind == NodeKind::Text) {
            Rect const ink = inkOf(c, cr);
            if (ink.w > 0) spans.emplace_back(ink.x, ink.x + ink.w);
            continue;
        }
        if (c->kind == NodeKind::Icon || c->kind == NodeKind::Image || c->kind == NodeKind::Canvas ||
            c->kind == NodeKind::Grid || drawsFrame(c) || c->editable) {
            spans.emplace_back(cr.x, cr.x + cr.w);
            continue;
        }
        for (auto const& g : c->children) stack.push_back(g.get());
    }
    float const used = coveredLength(spans);
    if (inner - used > kRoomToSpare * inner)
        out_.push_back({"ellipsis-with-room", n->id, n->text, r, row->id});
}

void LayoutAudit::endLayer() {
    std::sort(marks_.begin(), marks_.end(), [](Mark const& a, Mark const& b) { return a.box.y < b.box.y; });
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        Mark const& a = marks_[i];
        for (std::size_t j = i + 1; j < marks_.size(); ++j) {
            Mark const& b = marks_[j];
            if (b.box.y >= a.box.y + a.box.h - kTolerance) break;
            Rect const both = intersect(a.box, b.box);
            if (both.w <= kTolerance || both.h <= kTolerance) continue;
            if (related(a.node, b.node)) continue;
            out_.push_back({"overlap", a.node->id, nameOf(a.node), a.box, b.node->id});
        }
    }
    // A control cut by the edge of its scroller reads as lying under whatever control of
    // its layer sits past that edge (a dialog's field half under its buttons), when that
    // scroller shows none of its controls whole, or when it is the focused control, whose
    // ring is drawn whole over the other. A long form with its first fields whole reads as
    // scrolled, as does a control with nothing past the edge (a list's last row at the
    // window's edge). Overlaps of what both show are reported above.
    bool const ringShown = ui_.inputMode != InputMode::Pointer;
    for (Partial const& p : partials_) {
        bool const focused = ringShown && p.node->id == ui_.focusId;
        if (!focused && std::ranges::find(showingWhole_, p.box) != showingWhole_.end()) continue;
        for (Mark const& m : marks_) {
            if (!isControl(m.node) || related(p.node, m.node)) continue;
            Rect const both = intersect(p.whole, m.box);
            if (both.w <= kTolerance || both.h <= kTolerance) continue;
            Rect const seenToo = intersect(both, p.seen);
            if (seenToo.w > kTolerance && seenToo.h > kTolerance) continue;
            out_.push_back({"control-covered", p.node->id, nameOf(p.node), p.whole, m.node->id});
        }
    }
    for (Bar const& bar : bars_)
        for (Mark const& m : marks_) {
            if (m.node == bar.scroller || !contains(bar.scroller, m.node)) continue;
            Rect const both = intersect(bar.box, m.box);
            if (both.w > kTolerance && both.h > kTolerance)
                out_.push_back({"scrollbar-over", m.node->id, nameOf(m.node), m.box, bar.scroller->id});
        }
    marks_.clear();
    bars_.clear();
    partials_.clear();
    showingWhole_.clear();
}

void LayoutAudit::checkNotices() {
    // Each notice of a stack is a box of its own: the gaps between them hide nothing.
    std::vector<Node const*> notices;
    for (std::string const& id : ui_.focusCovers) {
        Node const* cover = ui_.find(id);
        if (!cover || cover->opacity <= 0.01f) continue;
        if (cover->children.empty()) notices.push_back(cover);
        for (auto const& c : cover->children)
            if (c->opacity > 0.01f) notices.push_back(c.get());
    }
    if (notices.empty()) return;
    // The focus is read with its ring, its name tag and, for a tile, the name under its
    // artwork: a notice over any of them hides where the player is.
    auto overNotice = [&](Node const* c, Rect const& box) {
        for (Node const* notice : notices) {
            if (related(c, notice)) continue;
            Rect const both = intersect(box, ui_.screenRect(notice));
            if (both.w > kTolerance && both.h > kTolerance) {
                out_.push_back({"notice-over", c->id, nameOf(c), box, notice->id});
                return true;
            }
        }
        return false;
    };
    std::vector<Node const*> under = focusedInUse(ui_);
    for (Node const* f : under) {
        Rect const seen = shown(f, ui_.screenRect(f));
        if (seen.w <= 0 || seen.h <= 0) continue;
        // Where no place beside it held a notice, one may lie inside it, its ring kept clear.
        if (ui_.noticesInsideFocus) {
            if (std::ranges::any_of(focusRingSides(withFocusRing(ui_, seen), seen),
                                    [&](Rect const& side) { return overNotice(f, side); }))
                continue;
        } else if (overNotice(f, withFocusRing(ui_, seen))) {
            continue;
        }
        if (Node const* whole = focusReadWith(f)) {
            Rect const wholeSeen = shown(whole, ui_.screenRect(whole));
            if (wholeSeen.w > 0 && wholeSeen.h > 0 && overNotice(f, wholeSeen)) continue;
        }
        if (std::string const tip = ui_.tooltipText(f); !tip.empty()) (void)overNotice(f, ui_.tooltipBox(f, tip));
    }
    std::size_t const focused = under.size();
    std::vector<Node const*> stack;
    if (Node const* m = ui_.activeModal()) stack.push_back(m);
    while (!stack.empty()) {
        Node const* n = stack.back();
        stack.pop_back();
        if (n->opacity <= 0.01f) continue;
        if (isControl(n)) {
            if (std::ranges::find(under, n) == under.end()) under.push_back(n);
            continue;
        }
        for (auto const& c : n->children) stack.push_back(c.get());
    }
    for (std::size_t i = focused; i < under.size(); ++i) {
        Node const* c = under[i];
        Rect const seen = shown(c, ui_.screenRect(c));
        if (seen.w > 0 && seen.h > 0) (void)overNotice(c, seen);
    }
}

} // namespace zui::detail

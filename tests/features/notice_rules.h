#pragma once
// The rules a player's notices keep, checked in every frame from what the laid-out trees
// show (never from how the toolkit chose to place them):
// - none lies over the focused control at rest, its ring, the name read with it or its name
//   tag, nor over an open dialog (over a view that fills the window: over its controls);
//   only where the window holds no place of the notice's size beside them may it lie inside
//   the focused control, clear of its ring (a player looking at a media stage that fills the
//   window sees the focus still, where a notice held for as long as they look is never read);
// - each one shown is readable: whole inside the window, no line of it cut;
// - each stays readable where it is for its whole time before it goes, unless it was removed
//   by a newer notice (the fifth of a stack of four, or a newer one of its subject); where it
//   is is its place in its stack, which keeps its bottom right corner while it grows upward
//   and shrinks as notices come and go;
// - none shows once a newer one of its subject has been pushed;
// - one that shows (or shows again) covers a page's content (its texts, icons, pictures and
//   controls) only where no place clear of it holds the notices shown;
// - one held back shows within a bound: it never waits longer than kAloneBoundMs while no
//   notice shows at all, nor, while others show, longer than kTurnSlackMs and a notice's time
//   (its first wait, when newer ones may show first) plus a notice's time for each time an
//   error, older notice or notice that had waited longer began to show while it waited, or
//   began its time again in a place it had to move to (they go first);
// - when fewer show than are up, an error is the last held back;
// - the focused control at rest lies wholly inside the window, its ring included, and wholly
//   inside the views it scrolls in.
// Time spent behind a dialog's panel counts towards neither bound: the dialog may need the room.
// While the player does not see the window (minimised, or behind another window) no notice is
// read and none is held: a notice's time counts once the window is seen again.
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/notice_room.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/toasts.h"

namespace zg::test {

struct NoticeBreak {
    std::string rule;
    double atMs = 0;
    std::string what;
};

class NoticeRules {
public:
    // The Shell's lifetime of a notice, and how early one may end rather than wake the window
    // again, with a frame's slack.
    static constexpr double kTimeMs = 4000, kEarlyMs = 60;
    static constexpr double kAloneBoundMs = 3000;
    static constexpr double kTurnSlackMs = kAloneBoundMs + 1000;

    // After anything the scene does that may push notices: those that appeared tell of
    // `story` (same story, same subject); those that disappeared were removed by the push.
    void pushed(zui::Toasts const& toasts, std::string const& story) {
        for (zui::Toast const& t : toasts.toasts)
            if (!tracked_.contains(t.id)) track(t, story);
        std::erase_if(tracked_, [&](auto const& entry) { return !inList(toasts, entry.first); });
    }

    // The wheel scrolled the page: the focus may be left where the view no longer shows it,
    // until the keys or the pad move it again.
    void wheeled(bool on) { wheeled_ = on; }

    // One frame as drawn, `stepMs` after the last.
    void check(zui::Ui const& ui, zui::Toasts const& toasts, double nowMs, double stepMs) {
        ++frames;
        bool const seen = ui.windowSeen();
        if (seen && !seenBefore_) seenFromMs_ = nowMs;
        seenBefore_ = seen;
        for (zui::Toast const& t : toasts.toasts)
            if (!tracked_.contains(t.id)) track(t, "pushed in a frame #" + std::to_string(t.id));
        for (auto it = tracked_.begin(); it != tracked_.end();) {
            if (inList(toasts, it->first)) {
                ++it;
                continue;
            }
            went(it->second, nowMs, seen);
            it = tracked_.erase(it);
        }
        bool const dialogPanel = dialogPanelOpen(ui);
        std::vector<Kept> keep = keptFree(ui);
        focusWhole(ui, nowMs);
        bool anyShown = false, nonErrorShown = false, errorHeld = false;
        std::vector<Watched*> held, appeared, began;
        auto rowOf = [&](int id) -> zui::Node const* {
            zui::Node const* row = ui.find(std::string(zui::Toasts::kStackPath) + "/t" + std::to_string(id));
            return row && drawnAtAll(row) ? row : nullptr;
        };
        std::vector<zui::Rect> drawn;
        for (auto const& [id, n] : tracked_)
            if (zui::Node const* row = rowOf(id)) drawn.push_back(ui.screenRect(row));
        std::vector<zui::Rect> const stacks = stacksOf(drawn, 15 * ui.scale);
        std::vector<std::size_t> appearedIn;
        for (auto& [id, n] : tracked_) {
            zui::Node const* row = rowOf(id);
            if (!row) {
                if (trace && n.runStart >= 0) std::printf("  %8.0f  #%d %s hidden\n", nowMs, id, n.title.c_str());
                n.runStart = -1;
                held.push_back(&n);
                if (n.error) errorHeld = true;
                continue;
            }
            anyShown = true;
            if (!n.error) nonErrorShown = true;
            zui::Rect const r = ui.screenRect(row);
            std::size_t const in = static_cast<std::size_t>(
                std::ranges::find_if(stacks, [&](zui::Rect const& k) { return overlaps(k, r); }) - stacks.begin());
            zui::Rect const& extent = stacks[in];
            Place const place{r, extent.x + extent.w, extent.y + extent.h};
            if (std::string why = unreadable(ui, row); !why.empty()) {
                once(n, "unreadable", nowMs, n.title + ": " + why);
                n.runStart = -1;
                continue;
            }
            for (Kept const& k : keep)
                if (k.atRest && overlaps(r, k.box) && !insideRoomlessFocus(ui, r, k, keep))
                    once(n, k.rule, nowMs, n.title + " at " + rectText(r) + " over " + k.what + " " + rectText(k.box));
            if (latest_[n.story] > n.order) once(n, "stale", nowMs, n.title + " shown after a newer notice of " + n.story);
            if (n.runStart < 0) {
                appeared.push_back(&n);
                appearedIn.push_back(in);
                began.push_back(&n);
                n.waitedWhenShown = n.waitMs;
            }
            n.shownEver = true;
            n.waitMs = n.aloneMs = 0;
            n.ahead.clear();
            if (n.runStart < 0 || !samePlace(place, n.runPlace)) {
                // Moved (a new interface size lays every notice out anew), it begins its time
                // again: it goes ahead of those held once more.
                if (n.runStart >= 0) began.push_back(&n);
                if (trace) std::printf("  %8.0f  #%d %s shown at %s\n", nowMs, id, n.title.c_str(), rectText(r).c_str());
                n.runStart = nowMs;
                n.runPlace = place;
            }
        }
        if (dialogPanel) return;
        // A stack that shows in two places put its first clear of the second's rows: each is
        // judged with the other as something to stay clear of.
        std::vector<Shown> const content = appeared.empty() ? std::vector<Shown>{} : contentOf(ui);
        for (std::size_t i = 0; i < appeared.size(); ++i) {
            zui::Rect const& extent = stacks[appearedIn[i]];
            auto const covered = std::ranges::find_if(content, [&](Shown const& c) { return overlaps(c.box, extent); });
            if (covered == content.end()) continue;
            std::vector<Kept> around = keep;
            for (zui::Rect const& other : stacks)
                if (!same(other, extent)) {
                    around.push_back({zui::grown(other, 10 * ui.scale), "", "", true});
                }
            if (auto clear = clearPlaceFor(ui, extent, around, content))
                once(*appeared[i], "over-content", nowMs,
                     appeared[i]->title + " at " + rectText(extent) + " over " + covered->id + " " +
                         rectText(covered->box) + " while " + rectText(*clear) + " is clear of the content");
        }
        for (Watched* n : held) {
            for (Watched const* other : began)
                if (other->error || other->order < n->order || other->waitedWhenShown > n->waitMs)
                    n->ahead.push_back(other->order);
            if (seen) {
                n->waitMs += stepMs;
                if (!anyShown) n->aloneMs += stepMs;
            }
            double const bound = kTurnSlackMs + kTimeMs * static_cast<double>(1 + n->ahead.size());
            if (n->aloneMs > kAloneBoundMs) once(*n, "held-alone", nowMs, n->title + " held while nothing shows");
            if (n->waitMs > bound) once(*n, "held-long", nowMs, n->title + " held past its turn");
        }
        if (errorHeld && nonErrorShown) {
            for (Watched* n : held)
                if (n->error) once(*n, "error-held", nowMs, n->title + " held while a notice that is no error shows");
        }
    }

    // The notices still up when a scene ends: each must have been shown, or be on its way.
    void ended(double nowMs) {
        for (auto& [id, n] : tracked_)
            if (!n.shownEver && !n.lapses) once(n, "never-shown", nowMs, n.title + " still waiting at the end");
    }

    std::vector<NoticeBreak> breaks;
    std::size_t frames = 0;
    // Prints each notice's showing, moving, hiding and going.
    bool trace = false;

private:
    // A notice's row, and its stack's bottom right corner.
    struct Place {
        zui::Rect row;
        float right = 0, bottom = 0;
    };
    // The same place, the row perhaps slid up or down its stack.
    static bool samePlace(Place const& a, Place const& b) {
        auto near = [](float p, float q) { return std::abs(p - q) <= 0.5f; };
        return near(a.right, b.right) && near(a.bottom, b.bottom) && near(a.row.x, b.row.x) && near(a.row.w, b.row.w) &&
               near(a.row.h, b.row.h);
    }
    struct Watched {
        std::string title, story;
        bool error = false, lapses = false;
        int order = 0;
        bool shownEver = false;
        double runStart = -1;
        Place runPlace{};
        double waitMs = 0, aloneMs = 0;
        // How long it had waited when it last began to show.
        double waitedWhenShown = 0;
        // The notices (by push order) that went ahead of it as the rules say while it waits.
        std::vector<int> ahead;
        std::vector<std::string> broken;
    };

    static bool inList(zui::Toasts const& toasts, int id) {
        return std::ranges::any_of(toasts.toasts, [id](zui::Toast const& t) { return t.id == id; });
    }
    static bool overlaps(zui::Rect const& a, zui::Rect const& b) {
        zui::Rect const both = zui::intersect(a, b);
        return both.w > 0.5f && both.h > 0.5f;
    }
    // The places notices show in: rows stacked one over the other, `gap` apart at most (a
    // stack's rows are 10 px apart, two places of one stack at least 20 px).
    static std::vector<zui::Rect> stacksOf(std::vector<zui::Rect> rows, float gap) {
        std::ranges::sort(rows, {}, &zui::Rect::y);
        std::vector<zui::Rect> out;
        for (zui::Rect const& r : rows) {
            auto const under = std::ranges::find_if(out, [&](zui::Rect const& k) {
                float const space = r.y - (k.y + k.h);
                return std::abs(k.x - r.x) <= 0.5f && std::abs(k.w - r.w) <= 0.5f && space >= -0.5f && space <= gap + 1;
            });
            if (under != out.end()) *under = zui::unite(*under, r);
            else out.push_back(r);
        }
        return out;
    }
    static bool same(zui::Rect const& a, zui::Rect const& b) {
        return std::abs(a.x - b.x) <= 0.5f && std::abs(a.y - b.y) <= 0.5f && std::abs(a.w - b.w) <= 0.5f &&
               std::abs(a.h - b.h) <= 0.5f;
    }
    static std::string rectText(zui::Rect const& r) {
        char text[96];
        std::snprintf(text, sizeof text, "(%.0f,%.0f %.0fx%.0f)", r.x, r.y, r.w, r.h);
        return text;
    }
    static bool drawnAtAll(zui::Node const* n) {
        for (zui::Node const* a = n; a; a = a->parent)
            if (a->opacity <= 0.01f) return false;
        return n->rect.w > 0 && n->rect.h > 0;
    }
    // What of `box` the boxes that clip `n` leave on screen once every scroll stops.
    static zui::Rect atRest(zui::Ui const& ui, zui::Node const* n, zui::Rect box) {
        box = zui::intersect(box, zui::Rect{0, 0, static_cast<float>(ui.width), static_cast<float>(ui.height)});
        for (zui::Node const* a = n->parent; a; a = a->parent)
            if (a->style.overflow != zui::Overflow::Visible) box = zui::intersect(box, ui.restingRect(a));
        return box;
    }
    // What of `box` the boxes that clip `n` leave on screen.
    static zui::Rect onScreen(zui::Ui const& ui, zui::Node const* n, zui::Rect box) {
        box = zui::intersect(box, zui::Rect{0, 0, static_cast<float>(ui.width), static_cast<float>(ui.height)});
        for (zui::Node const* a = n->parent; a; a = a->parent)
            if (a->style.overflow != zui::Overflow::Visible) box = zui::intersect(box, ui.screenRect(a));
        return box;
    }

    void track(zui::Toast const& t, std::string const& story) {
        Watched w;
        w.title = t.title;
        w.story = story;
        w.error = t.kind == zui::ToastKind::Error;
        w.lapses = t.unseen == zui::ToastUnseen::Lapses;
        w.order = ++order_;
        latest_[story] = w.order;
        if (trace) std::printf("  pushed #%d %s (%s)\n", t.id, t.title.c_str(), story.c_str());
        tracked_[t.id] = std::move(w);
    }
    void went(Watched& n, double nowMs, bool seen) {
        if (trace) std::printf("  %8.0f  %s went (%s)\n", nowMs, n.title.c_str(), n.story.c_str());
        // News of progress lapses once its time has passed unseen.
        if (n.lapses && (n.runStart < 0 || !seen)) return;
        if (!n.shownEver) {
            once(n, "never-shown", nowMs, n.title + " went without showing");
            return;
        }
        if (!seen) {
            once(n, "cut-short", nowMs, n.title + " went while the window was not seen");
            return;
        }
        // Read from when it showed in its place, or from when the window was seen again.
        double const read = n.runStart < 0 ? 0 : nowMs - std::max(n.runStart, seenFromMs_);
        if (read < kTimeMs - kEarlyMs)
            once(n, "cut-short", nowMs, n.title + " went after " + std::to_string(static_cast<int>(read)) +
                                            " ms readable in one place");
    }
    void once(Watched& n, std::string const& rule, double nowMs, std::string what) {
        if (std::ranges::find(n.broken, rule) != n.broken.end()) return;
        n.broken.push_back(rule);
        breaks.push_back({rule, nowMs, std::move(what)});
    }

    static std::string unreadable(zui::Ui const& ui, zui::Node const* row) {
        zui::Rect const r = ui.screenRect(row);
        if (r.x < -0.5f || r.y < -0.5f || r.x + r.w > ui.width + 0.5f || r.y + r.h > ui.height + 0.5f)
            return "not whole in the window " + rectText(r);
        std::vector<zui::Node const*> stack{row};
        while (!stack.empty()) {
            zui::Node const* n = stack.back();
            stack.pop_back();
            if (n->kind == zui::NodeKind::Text && ui.isTextCut(n)) return "\"" + n->text + "\" cut";
            for (auto const& c : n->children) stack.push_back(c.get());
        }
        return {};
    }

    static bool fillsWindow(zui::Ui const& ui, zui::Node const* n) {
        zui::Rect const r = ui.screenRect(n);
        return r.w >= ui.width - 1 && r.h >= ui.height - 1;
    }
    static bool dialogPanelOpen(zui::Ui const& ui) {
        zui::Node const* m = ui.activeModal();
        return m && !fillsWindow(ui, m);
    }

    // The focused control at rest lies wholly inside the window, its ring included, as it
    // is (nothing clips it to the window first), and wholly inside the views it scrolls in;
    // one larger than the view it scrolls in, or than the window, shows as much of itself as
    // it can and is left out.
    void focusWhole(zui::Ui const& ui, double nowMs) {
        if (wheeled_ || ui.inputMode == zui::InputMode::Pointer || ui.focusId.empty()) return;
        zui::Node const* f = ui.find(ui.focusId);
        if (!f) return;
        zui::Rect const at = ui.restingRect(f);
        if (!same(ui.screenRect(f), at)) return;
        zui::Theme const& th = zui::theme();
        zui::Rect const ringed = zui::grown(at, (th.focusRingOffset + th.focusRingWidth) * ui.scale);
        zui::Rect view{0, 0, static_cast<float>(ui.width), static_cast<float>(ui.height)};
        for (zui::Node const* a = f->parent; a; a = a->parent)
            if (a->style.overflow != zui::Overflow::Visible) view = zui::intersect(view, ui.restingRect(a));
        if (ringed.w > view.w + 0.5f || ringed.h > view.h + 0.5f) return;
        if (std::ranges::find(cutFocus_, f->id) != cutFocus_.end()) return;
        bool const whole = ringed.x >= -0.5f && ringed.y >= -0.5f && ringed.x + ringed.w <= ui.width + 0.5f &&
                           ringed.y + ringed.h <= ui.height + 0.5f;
        if (!whole) {
            cutFocus_.push_back(f->id);
            breaks.push_back(
                {"focus-cut", nowMs, "the focused " + f->id + " at " + rectText(ringed) + " is not whole in the window"});
            return;
        }
        // In view: the views it scrolls in show all of it (a scroller's edge may cut its ring).
        zui::Rect const seen = zui::intersect(at, view);
        if (seen.w >= at.w - 0.5f && seen.h >= at.h - 0.5f) return;
        cutFocus_.push_back(f->id);
        breaks.push_back({"focus-hidden", nowMs,
                          "the focused " + f->id + " at " + rectText(at) + " is not whole in its view " + rectText(view)});
    }

    struct Kept {
        zui::Rect box;
        std::string rule, what;
        bool atRest = true;
        // For the focused control with its ring: the control's own box.
        zui::Rect inner{};
    };
    // A notice at `r` wholly inside the focused control `k` (its ring left clear), where no
    // place in the window of its size lies clear of all that is kept free, as close to it
    // as notices ever come (2 px at the interface's size).
    static bool insideRoomlessFocus(zui::Ui const& ui, zui::Rect const& r, Kept const& k, std::vector<Kept> const& keep) {
        zui::Rect const& in = k.inner;
        if (in.w <= 0 || in.h <= 0) return false;
        if (r.x < in.x - 0.5f || r.y < in.y - 0.5f || r.x + r.w > in.x + in.w + 0.5f || r.y + r.h > in.y + in.h + 0.5f)
            return false;
        float const margin = 2 * ui.scale;
        for (float y = 0; y + r.h <= ui.height + 0.5f; y += 4)
            for (float x = 0; x + r.w <= ui.width + 0.5f; x += 4) {
                zui::Rect const at{x, y, r.w, r.h};
                if (std::ranges::none_of(keep, [&](Kept const& o) { return overlaps(at, zui::grown(o.box, margin)); }))
                    return false;
            }
        return true;
    }
    // The focused control with its ring, the name read with it and its name tag, where it
    // comes to rest (`atRest` while it is there), and an open dialog (the controls of a view
    // that fills the window).
    static std::vector<Kept> keptFree(zui::Ui const& ui) {
        std::vector<Kept> keep;
        std::vector<zui::Node const*> focused;
        if (ui.inputMode != zui::InputMode::Pointer && !ui.focusId.empty())
            if (zui::Node const* f = ui.find(ui.focusId)) focused.push_back(f);
        if (!ui.editingId.empty())
            if (zui::Node const* e = ui.find(ui.editingId)) focused.push_back(e);
        zui::Theme const& th = zui::theme();
        float const ring = (th.focusRingOffset + th.focusRingWidth) * ui.scale;
        for (zui::Node const* f : focused) {
            zui::Rect const at = ui.restingRect(f);
            bool const atRest = same(ui.screenRect(f), at);
            keep.push_back({onScreen(ui, f, zui::grown(at, ring)), "over-focus", "the focused " + f->id, atRest,
                            onScreen(ui, f, at)});
            if (zui::Node const* whole = zui::focusReadWith(f))
                keep.push_back({onScreen(ui, whole, ui.restingRect(whole)), "over-focus", "the name of " + f->id, atRest});
            if (std::string const tip = ui.tooltipText(f); !tip.empty())
                keep.push_back({ui.tooltipBoxAt(f, at, tip), "over-focus", "the name tag of " + f->id, atRest});
        }
        if (zui::Node const* m = ui.activeModal()) {
            if (!fillsWindow(ui, m)) {
                keep.push_back({ui.screenRect(m), "over-dialog", "the dialog " + m->id});
            } else {
                std::vector<zui::Node const*> stack{m};
                while (!stack.empty()) {
                    zui::Node const* n = stack.back();
                    stack.pop_back();
                    if (n->opacity <= 0.01f) continue;
                    if (n->isInteractive() && n != m) {
                        keep.push_back({onScreen(ui, n, ui.screenRect(n)), "over-dialog", "the control " + n->id});
                        continue;
                    }
                    for (auto const& c : n->children) stack.push_back(c.get());
                }
            }
        }
        std::erase_if(keep, [](Kept const& k) { return k.box.w <= 0.5f || k.box.h <= 0.5f; });
        return keep;
    }

    struct Shown {
        zui::Rect box;
        std::string id;
    };
    // What a page shows for reading and using: its texts, icons, pictures and controls, as far
    // as they show where they come to rest; under a view that fills the window, that view's.
    static std::vector<Shown> contentOf(zui::Ui const& ui) {
        std::vector<Shown> out;
        zui::Node const* m = ui.activeModal();
        std::vector<zui::Node const*> stack{m ? m : ui.root.get()};
        while (!stack.empty()) {
            zui::Node const* n = stack.back();
            stack.pop_back();
            if (n->opacity <= 0.01f) continue;
            bool const control = n->isInteractive() && n != m;
            bool const drawn = (n->kind == zui::NodeKind::Text && !n->text.empty()) || n->kind == zui::NodeKind::Icon ||
                               n->kind == zui::NodeKind::Image;
            if (control || drawn) {
                zui::Rect const seen = atRest(ui, n, zui::inked(ui, n));
                if (seen.w > 0.5f && seen.h > 0.5f) out.push_back({seen, n->id});
                if (control) continue;
            }
            for (auto const& c : n->children) stack.push_back(c.get());
        }
        return out;
    }
    // Whether a box of `extent`'s size fits in the window, 10 px (at the interface's size)
    // clear of what must stay free and clear of all content, at any place on an 8 px grid.
    static std::optional<zui::Rect> clearPlaceFor(zui::Ui const& ui, zui::Rect const& extent,
                                                  std::vector<Kept> const& keep, std::vector<Shown> const& content) {
        float const margin = 10 * ui.scale;
        for (float y = 0; y + extent.h <= ui.height; y += 8)
            for (float x = 0; x + extent.w <= ui.width; x += 8) {
                zui::Rect const at{x, y, extent.w, extent.h};
                bool clear = std::ranges::none_of(keep, [&](Kept const& k) {
                    return overlaps(at, zui::grown(k.box, margin));
                });
                clear = clear && std::ranges::none_of(content, [&](Shown const& c) { return overlaps(at, c.box); });
                if (clear) return at;
            }
        return std::nullopt;
    }

    std::map<int, Watched> tracked_;
    std::map<std::string, int> latest_;
    int order_ = 0;
    // Whether the player saw the window in the last frame, and since when they see it again.
    bool seenBefore_ = true;
    double seenFromMs_ = -1;
    // The focused controls found cut by the window's edge, each told once.
    std::vector<std::string> cutFocus_;
    bool wheeled_ = false;
};

} // namespace zg::test

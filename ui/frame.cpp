// The frame cycle: timers, key repeat, rebuild, layout, scroll glide, draw.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "ui/layout.h"
#include "ui/ui.h"

namespace zui {

namespace {

// A grid that keeps asking for items (content changing size under it) must not keep a
// frame from finishing: after this many extra passes the frame draws what it has, and
// the next frame continues.
constexpr int kMaxGridPasses = 4;

void collectContainers(Node* n, std::vector<Node*>& scroll, std::vector<Node*>& grids) {
    if (isScroll(n->style.overflow)) scroll.push_back(n);
    if (n->kind == NodeKind::Grid) grids.push_back(n);
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) collectContainers(it->get(), scroll, grids);
}

void clampScroll(Ui& ui, Node* n) {
    NodeState& st = ui.state(n->id);
    float const maxX = std::max(0.0f, n->contentWidth - n->rect.w);
    float const maxY = std::max(0.0f, n->contentHeight - n->rect.h) + ui.coveredRoom(n);
    st.scrollX = std::clamp(st.scrollX, 0.0f, maxX);
    st.targetScrollX = std::clamp(st.targetScrollX, 0.0f, maxX);
    st.scrollY = std::clamp(st.scrollY, 0.0f, maxY);
    st.targetScrollY = std::clamp(st.targetScrollY, 0.0f, maxY);
}

// Notes the width a container that builds to its width was laid out at; true when that
// changed, so it is built again for the width it now has.
bool widthChanged(Ui& ui, Node* n) {
    NodeState const* seen = ui.findState(n->id);
    if (!seen) return false;
    float const w = n->rect.w / (ui.scale > 0 ? ui.scale : 1.0f);
    if (std::fabs(w - seen->laidOutWidth) <= 0.5f) return false;
    ui.state(n->id).laidOutWidth = w;
    return true;
}

} // namespace

bool Ui::gridsStale() const {
    for (Node const* g : grids)
        if (gridRangeStale(*this, *g)) return true;
    return false;
}

bool Ui::frame(double now) {
    for (int pass = 0;; ++pass) {
        float d = 0.016f;
        if (lastFrameMs > 0) d = std::clamp(static_cast<float>((now - lastFrameMs) / 1000.0), 0.0f, 0.1f);
        dt = d;
        nowMs = now;
        lastFrameMs = now;

        std::vector<Timer> due;
        for (auto it = timers.begin(); it != timers.end();) {
            if (now >= it->dueMs) {
                due.push_back(std::move(*it));
                it = timers.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& t : due)
            if (t.fn) t.fn();
        due.clear();

        repeatStep(now);
        // A scroll the notices were not placed for (the wheel, say) brings the focus to rest
        // elsewhere: they are placed again, clear of where it will be.
        if (!movableNotices.empty() && !layoutDirty && noticesPlacedForElsewhere()) rebuildRequested = true;

        if (rebuildRequested) {
            rebuildRequested = false;
            rebuild();
            layoutDirty = true;
        }
        if (layoutDirty) {
            auto const start = std::chrono::steady_clock::now();
            layoutDirty = false;
            scrollContainers.clear();
            grids.clear();
            layout();
            collectContainers(overlay.get(), scrollContainers, grids);
            collectContainers(root.get(), scrollContainers, grids);
            for (Node* n : scrollContainers) clampScroll(*this, n);
            bool resized = false;
            for (std::string const& id : widthReaders)
                if (Node* n = find(id)) resized = widthChanged(*this, n) || resized;
            if (resized && pass < kMaxGridPasses) {
                rebuildRequested = true;
                continue;
            }
            ensureFocus();
            if (placeNotices()) {
                rebuildRequested = true;
                if (pass < kMaxGridPasses) continue;
            }
            bool const revealFocus = std::exchange(revealFocusPending_, false);
            Node const* focused = focusId.empty() ? nullptr : find(focusId);
            Rect const before = focused ? restingRect(focused) : Rect{};
            // A message that came brings the view to it; the focus stays where it is, and may
            // move on the screen with the view. A new interface size moves everything: the
            // messages shown come back into view with the focus, which comes last so that it
            // wins where both do not fit.
            bool const revealed = revealNewMessages(revealFocus);
            if (focused && revealFocus) scrollIntoView(focusId);
            if (revealed || revealFocus) {
                // The notices were placed clear of where the focus was: where it is brought
                // to, they are built and placed again (a placement's held notices stay hidden
                // until they are built anew), or they would lie over it once it comes to rest.
                if (focused && !movableNotices.empty()) {
                    Rect const after = restingRect(focused);
                    if (std::fabs(after.x - before.x) > 0.5f || std::fabs(after.y - before.y) > 0.5f) {
                        rebuildRequested = true;
                        if (pass < kMaxGridPasses) continue;
                    }
                }
            }
            noteShownNotices();
            syncTextInput();
            ++layouts;
            redrawRequested = true;
            layoutMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
        // Content that scrolls under a pointer left still brings other controls under it: they
        // are hovered, and a name tag goes with its control instead of staying where it was.
        if (animateScroll() && pointerX >= 0) hoverAt(pointerX, pointerY);
        if (pass < kMaxGridPasses && gridsStale()) {
            ++gridPasses;
            scrollContainers.clear();
            grids.clear();
            layoutDirty = true;
            continue;
        }
        if (redrawRequested || animating) {
            draw();
            return true;
        }
        return false;
    }
}

int Ui::after(double seconds, std::function<void()> fn) {
    int const id = nextTimerId++;
    // Due from the current clock, not from the time of the latest frame or input: a
    // task drained after a long idle wait (a toast posted from a result) would
    // otherwise arm a timer that is overdue before anything was shown.
    double base = nowMs;
    if (clock) base = std::max(base, clock());
    timers.push_back(Timer{id, base + seconds * 1000.0, std::move(fn)});
    return id;
}

void Ui::cancelTimer(int id) {
    std::erase_if(timers, [id](Timer const& t) { return t.id == id; });
}

int Ui::nextTimerDelay(double now) const {
    bool const held = repeatDx != 0 || repeatDy != 0;
    if (timers.empty() && !held) return -1;
    double m = 1e300;
    for (auto const& t : timers) m = std::min(m, t.dueMs - now);
    if (held) m = std::min(m, nextRepeatMs - now);
    double const c = std::ceil(m);
    if (c <= 0) return 0;
    return c > 2e9 ? 2000000000 : static_cast<int>(c);
}

void Ui::scheduleBlink() {
    if (blinkTimer != 0) cancelTimer(blinkTimer);
    std::string const id = editingId;
    blinkTimer = after(0.53, [this, id] {
        blinkTimer = 0;
        if (editingId != id) return;
        caretVisible = !caretVisible;
        redrawRequested = true;
        scheduleBlink();
    });
}

} // namespace zui

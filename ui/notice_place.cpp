// Where notices go: out from over an open dialog and a focused control they would hide, to
// the nearest place clear of the page's content, else clear of its headers; showing fewer
// where all don't fit (an error the last held back, what waited long or is an error in a
// second place), then in a one-line form, over the headers' actions, wider or narrower, or
// nowhere until there is room. Once shown, a place stays where it is while it stays free: a
// notice is read in one place for its whole time, which starts again whenever it shows again
// or its place has to move.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "core/log.h"
#include "ui/notice_room.h"
#include "ui/ui.h"

namespace zui {

namespace {

// Logical px: the gap kept to a dialog and to a control, the closer one a notice comes to
// them when nothing else holds it, and the least margin to the window's edges once the usual
// corner is taken.
constexpr float kGap = 10, kCloseGap = 2, kTightMargin = 8;
// Logical px: the narrowest widths a stack is built at while no place clear of what must stay
// free holds it even in one line, widest first; before them it tries wider ones, which take
// fewer lines (shares of the window's width less its margins).
constexpr float kNarrowerWidths[] = {300, 240, 190, 150};
constexpr float kWiderShares[] = {1.0f, 0.8f, 0.65f};
// Px: the grid on which a place clear of all content is looked for.
constexpr float kContentCell = 8;
// Ms: how long a notice waits unseen before it shows ahead of newer ones: a notice's time,
// less the little one may end early rather than wake the window again, so that one held back
// while another showed for its whole time comes before a newer one.
constexpr double kOverdueMs = 4000 - 100;

bool overlaps(Rect const& a, Rect const& b) {
    Rect const both = intersect(a, b);
    return both.w > 0.5f && both.h > 0.5f;
}

bool near(float a, float b) { return std::fabs(a - b) <= 0.5f; }

bool sameRects(std::vector<Rect> const& a, std::vector<Rect> const& b) {
    return std::ranges::equal(a, b, [](Rect const& p, Rect const& q) {
        return near(p.x, q.x) && near(p.y, q.y) && near(p.w, q.w) && near(p.h, q.h);
    });
}

// The same place for a notice: its stack's bottom right corner where it was, and its row as
// wide, as tall and as far across; the row may have slid up or down as others came and went.
bool samePlace(Ui::ShownNotice const& a, Ui::ShownNotice const& b) {
    return near(a.right, b.right) && near(a.bottom, b.bottom) && near(a.at.x, b.at.x) &&
           near(a.at.w, b.at.w) && near(a.at.h, b.at.h);
}

void shift(Node* n, float dx, float dy) {
    n->rect.x += dx;
    n->rect.y += dy;
    for (auto const& c : n->children) shift(c.get(), dx, dy);
}

// What a place must be clear of besides what always stays free.
enum class Tier {
    Content,      // every text, icon, picture and control of the page
    Headers,      // the page's headers, their actions included
    HeaderWords,  // nothing: the place lying least over the headers' words
};

// One stack of notices (its rows, oldest first) and where it goes: in one place or, where no
// place holds as many as are up, those left in a second place that does.
class StackPlacing {
public:
    StackPlacing(Ui& ui, Node* stack, NoticeRoom const& room, ContentGrid const& grid)
        : ui_(ui), stack_(stack), room_(room), grid_(grid), whole_(stack->rect), gap_(stack->style.gap * ui.scale) {
        for (auto const& c : stack->children) rows_.push_back(c.get());
        // Which rows show when not all can: an error is the last held back; then one that has
        // waited a notice's time, the longest first; then an error that shows stays shown;
        // then the newer of the rest, the latest news first (an older one shown gives way, and
        // shows again for its whole time).
        ranked_.resize(rows_.size());
        std::iota(ranked_.begin(), ranked_.end(), std::size_t{0});
        auto rank = [&](std::size_t i) {
            Node const* r = rows_[i];
            bool const last = std::ranges::find(ui.noticesHeldLast, r->id) != ui.noticesHeldLast.end();
            double const waited = ui.noticeWaitedMs(r->id);
            bool const overdue = waited >= kOverdueMs;
            bool const shownError =
                last && std::ranges::find(ui.shownNotices, r->id, &Ui::ShownNotice::id) != ui.shownNotices.end();
            // Of two that waited as long, the older; of the others, the newer.
            auto const order = static_cast<std::ptrdiff_t>(i);
            return std::tuple(last, overdue, overdue ? waited : 0.0, shownError, overdue ? -order : order);
        };
        std::ranges::sort(ranked_, [&](std::size_t a, std::size_t b) { return rank(a) > rank(b); });
        for (std::size_t i : ranked_)
            if (std::get<0>(rank(i)) || std::get<1>(rank(i))) pressing_.push_back(i);
        // What showed in the last layout, place by place.
        for (Node* r : rows_) {
            auto const it = std::ranges::find(ui.shownNotices, r->id, &Ui::ShownNotice::id);
            if (it == ui.shownNotices.end()) continue;
            auto group = std::ranges::find_if(before_, [&](Placed const& g) {
                return near(g.right, it->right) && near(g.bottom, it->bottom);
            });
            if (group == before_.end()) {
                before_.push_back(Placed{{}, it->at, it->right, it->bottom});
                group = before_.end() - 1;
            }
            group->rows.rows.push_back(r);
            group->at = unite(group->at, it->at);
            shownBefore_.push_back(r);
        }
        for (Placed& g : before_) measure(g.rows);
    }

    // Shows as many as fit clear of the content, else of the headers; what showed stays
    // where it was while no more fit and that place is still free.
    bool placeClear() { return place({Tier::Content, Tier::Headers}); }

    // Shows as many as fit anywhere clear of what must stay free, over the fewest of the
    // headers' words; closer to it than usual when only that holds them.
    bool placeOverHeaders() {
        if (place({Tier::HeaderWords})) return true;
        gapToKept_ = kCloseGap;
        return place({Tier::HeaderWords});
    }

    // Every form tried and the first in rank fits nowhere: the others that fit show, each
    // taken in rank order while the place they take together still holds it.
    bool placeWhatFits() {
        gapToKept_ = kCloseGap;
        std::vector<std::size_t> fit;
        std::optional<std::pair<float, float>> at;
        for (std::size_t i : ranked_) {
            std::vector<std::size_t> trial = fit;
            trial.push_back(i);
            for (Tier tier : {Tier::Content, Tier::Headers, Tier::HeaderWords})
                if (auto found = placeFor(choose(trial), tier, {}, 0)) {
                    fit = trial;
                    at = found;
                    break;
                }
        }
        if (fit.empty()) return false;
        Choice const c = choose(fit);
        show({Placed{c, Rect{at->first, at->second, c.w, c.h}}});
        return true;
    }

    // Nowhere to go: it waits, drawn nowhere, while the dialog or the control needs the room
    // (its time counts only once it shows).
    void holdAll() {
        stack_->opacity = 0;
        ui_.heldNotices.push_back(stack_->id);
    }

private:
    // Rows to show together, in the stack's order, and the size they take stacked.
    struct Choice {
        std::vector<Node*> rows;
        float w = 0, h = 0;
    };
    // Rows and the box they show in; for a place of the last layout, the bottom right corner
    // its rows were noted with.
    struct Placed {
        Choice rows;
        Rect at{};
        float right = 0, bottom = 0;
    };

    void measure(Choice& c) const {
        c.h = 0;
        for (std::size_t i = 0; i < c.rows.size(); ++i) c.h += c.rows[i]->rect.h + (i > 0 ? gap_ : 0);
        c.w = whole_.w;
    }

    Choice choose(std::vector<std::size_t> picked) const {
        Choice c;
        std::ranges::sort(picked);
        for (std::size_t i : picked) c.rows.push_back(rows_[i]);
        measure(c);
        return c;
    }
    // The `count` rows ranked first.
    Choice choose(std::size_t count) const {
        return choose(std::vector<std::size_t>(ranked_.begin(), ranked_.begin() + static_cast<std::ptrdiff_t>(count)));
    }

    bool place(std::initializer_list<Tier> tiers) {
        for (std::size_t count = rows_.size(); count >= 1; --count) {
            std::vector<Placed> placed;
            if (keptWhereTheyWere(count, placed) || placeGroup(choose(count), tiers, placed, 0)) {
                if (placed.size() == 1) placePressing(count, tiers, placed);
                show(placed);
                return true;
            }
        }
        return false;
    }

    // An error, or a notice that has waited a notice's time, that finds no room where the
    // others show shows in a second place that holds it, as many of them as fit.
    void placePressing(std::size_t shown, std::initializer_list<Tier> tiers, std::vector<Placed>& placed) const {
        std::vector<std::size_t> waiting;
        for (std::size_t i : pressing_)
            if (std::ranges::find(ranked_.begin(), ranked_.begin() + static_cast<std::ptrdiff_t>(shown), i) ==
                ranked_.begin() + static_cast<std::ptrdiff_t>(shown))
                waiting.push_back(i);
        for (std::size_t count = waiting.size(); count >= 1; --count)
            if (placeGroup(choose(std::vector<std::size_t>(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(count))),
                           tiers, placed, 1))
                return;
    }

    // The `count` rows ranked first are those that showed in the last layout, at the sizes
    // they showed at, and each place they showed in is still free: they stay there.
    bool keptWhereTheyWere(std::size_t count, std::vector<Placed>& placed) const {
        if (count != shownBefore_.size()) return false;
        for (std::size_t k = 0; k < count; ++k)
            if (std::ranges::find(shownBefore_, rows_[ranked_[k]]) == shownBefore_.end()) return false;
        for (Node const* r : shownBefore_) {
            auto const it = std::ranges::find(ui_.shownNotices, r->id, &Ui::ShownNotice::id);
            if (!near(it->at.w, r->rect.w) || !near(it->at.h, r->rect.h)) return false;
        }
        for (Placed const& g : before_) {
            Rect const at{g.at.x, g.at.y, g.rows.w, g.rows.h};
            if (!inWindow(at) || !clearOfKept(at)) return false;
        }
        placed = before_;
        for (Placed& g : placed) g.at = Rect{g.at.x, g.at.y, g.rows.w, g.rows.h};
        return true;
    }

    // Puts c in the nearest place the first of `tiers` to hold it allows, clear of what is
    // placed already; `nth` is which place it is (the first, or the second).
    bool placeGroup(Choice const& c, std::initializer_list<Tier> tiers, std::vector<Placed>& placed,
                    std::size_t nth) const {
        for (Tier tier : tiers)
            if (auto at = placeFor(c, tier, placed, nth)) {
                placed.push_back(Placed{c, Rect{at->first, at->second, c.w, c.h}});
                return true;
            }
        return false;
    }

    bool inWindow(Rect const& at) const {
        return at.x >= -0.5f && at.y >= -0.5f && at.x + at.w <= ui_.width + 0.5f && at.y + at.h <= ui_.height + 0.5f;
    }
    bool clearOfKept(Rect const& at) const {
        float const gap = gapToKept_ * ui_.scale;
        return std::ranges::none_of(room_.keepFree, [&](Rect const& k) { return overlaps(at, grown(k, gap)); });
    }

    // Where a place of c's size starts looking from: where that place showed (its bottom
    // right corner kept), or the usual corner.
    std::pair<float, float> origin(Choice const& c, std::size_t nth) const {
        if (nth < before_.size()) {
            Rect const& was = before_[nth].at;
            return {was.x + was.w - c.w, was.y + was.h - c.h};
        }
        return {whole_.x, whole_.y + whole_.h - c.h};
    }

    // The nearest place for c clear of what must stay free, of what is placed already and of
    // what the tier asks.
    std::optional<std::pair<float, float>> placeFor(Choice const& c, Tier tier, std::vector<Placed> const& placed,
                                                    std::size_t nth) const {
        auto const [ox, oy] = origin(c, nth);
        float const W = static_cast<float>(ui_.width), H = static_cast<float>(ui_.height);
        float const gap = kGap * ui_.scale, kept = gapToKept_ * ui_.scale, tight = kTightMargin * ui_.scale;
        // The places to try: where it is, the usual corner's column and row, the other edges
        // at the least margin, every side of what must stay free and of what is placed; for
        // the headers, above and below each; clear of content, also every point of the grid.
        std::vector<float> xs{ox, W - tight - c.w, tight}, ys{oy, H - tight - c.h, tight};
        auto around = [&](Rect const& k, float by) {
            xs.push_back(k.x + k.w + by);
            xs.push_back(k.x - by - c.w);
            ys.push_back(k.y + k.h + by);
            ys.push_back(k.y - by - c.h);
        };
        for (Rect const& k : room_.keepFree) around(k, kept);
        // A second place lies well apart from the first, so it reads as a place of its own.
        for (Placed const& p : placed) around(p.at, 2 * gap);
        std::vector<Rect> const& avoid = tier == Tier::Headers ? room_.headers : room_.headerTexts;
        if (tier != Tier::Content)
            for (Rect const& k : avoid) {
                ys.push_back(k.y + k.h);
                ys.push_back(k.y - c.h);
            }
        if (tier == Tier::Content) {
            for (float x = 0; x + c.w <= W + 0.5f; x += kContentCell) xs.push_back(x);
            for (float y = 0; y + c.h <= H + 0.5f; y += kContentCell) ys.push_back(y);
        }
        auto over = [&](Rect const& at) {
            float area = 0;
            for (Rect const& k : avoid) {
                Rect const both = intersect(at, k);
                if (both.w > 0 && both.h > 0) area += both.w * both.h;
            }
            return area;
        };
        std::optional<std::pair<float, float>> bestAt;
        std::pair<float, float> best{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
        for (float x : xs)
            for (float y : ys) {
                Rect const at{x, y, c.w, c.h};
                float const distance = std::fabs(x - ox) + std::fabs(y - oy);
                if (distance >= best.second && tier != Tier::HeaderWords) continue;
                if (!inWindow(at) || !clearOfKept(at)) continue;
                if (std::ranges::any_of(placed, [&](Placed const& p) { return overlaps(at, grown(p.at, 2 * gap)); }))
                    continue;
                float covered = 0;
                if (tier == Tier::Content && !grid_.clear(at)) continue;
                if (tier == Tier::Headers && over(at) > 0.5f) continue;
                if (tier == Tier::HeaderWords) covered = over(at);
                std::pair<float, float> const cost{covered, distance};
                if (cost < best) {
                    best = cost;
                    bestAt = std::pair{x, y};
                }
            }
        return bestAt;
    }

    // Shows each place's rows stacked in it, newest at the bottom; the rest wait, unseen, for
    // room.
    void show(std::vector<Placed> const& placed) {
        for (Node* r : rows_)
            if (std::ranges::none_of(placed, [&](Placed const& p) { return std::ranges::find(p.rows.rows, r) != p.rows.rows.end(); })) {
                r->opacity = 0;
                ui_.heldNotices.push_back(r->id);
            }
        for (Placed const& p : placed) {
            float bottom = p.at.y + p.at.h;
            for (auto it = p.rows.rows.rbegin(); it != p.rows.rows.rend(); ++it) {
                Node* r = *it;
                shift(r, p.at.x - r->rect.x, bottom - r->rect.h - r->rect.y);
                bottom = r->rect.y - gap_;
                ui_.noticeCorners.emplace_back(r->id, std::pair{p.at.x + p.at.w, p.at.y + p.at.h});
            }
        }
        // What the stack covers is its first place; focusCoverRects names each row shown.
        stack_->rect = placed.front().at;
    }

    Ui& ui_;
    Node* stack_;
    NoticeRoom const& room_;
    ContentGrid const& grid_;
    Rect const whole_;
    float const gap_;
    std::vector<Node*> rows_;
    std::vector<std::size_t> ranked_;
    // The errors, then the rows that have waited a notice's time, longest first.
    std::vector<std::size_t> pressing_;
    // Logical px kept between a place and what must stay free.
    float gapToKept_ = kGap;
    // The places of the last layout, and every row they showed.
    std::vector<Placed> before_;
    std::vector<Node const*> shownBefore_;
};

// The width to build notices at after `current` (0: their own) when none fits: the wider
// ones, then the narrower, each once; 0 once all were tried.
float nextNoticeWidth(float current, float logicalWidth) {
    std::vector<float> ladder;
    float const room = logicalWidth - 2 * kTightMargin;
    for (float share : kWiderShares) ladder.push_back(room * share);
    for (float w : kNarrowerWidths) ladder.push_back(w);
    std::ranges::sort(ladder, std::greater<>());
    for (float w : ladder)
        if (current <= 0 || w < current - 1) return w;
    return 0;
}

} // namespace

void Ui::placeClearOfDialogs(Node const* node) {
    if (!node) return;
    keepFocusClearOf(node);
    movableNotices.push_back(node->id);
}

void Ui::holdNoticeLast(Node const* notice) {
    if (notice) noticesHeldLast.push_back(notice->id);
}

bool Ui::noticeHeld(std::string_view id) const { return std::ranges::find(heldNotices, id) != heldNotices.end(); }

double Ui::noticeShownSince(std::string_view id) const {
    if (!windowSeen()) return -1;
    auto const it = std::ranges::find(shownNotices, id, &ShownNotice::id);
    return it == shownNotices.end() ? -1 : it->sinceMs;
}

double Ui::noticeWaitedMs(std::string_view id) const {
    auto const it = std::ranges::find(waitingNotices, id, &std::pair<std::string, double>::first);
    if (it == waitingNotices.end()) return 0;
    double const until = windowSeen() ? nowMs : windowUnseenSinceMs;
    return std::max(0.0, until - it->second);
}

// A notice shown while the window is minimised or behind another has not been read: as one
// held back, it waits, and its time counts from when the player sees the window again. Nor
// does a notice waiting for room wait while nobody sees the window: were that time counted,
// those that came while the player was away would all be overdue on the player's return and
// take the room from the one shown then, and from one older than they are, in the order they
// came in rather than by how long the player has seen them wait.
void Ui::noteWindowSeen(bool shown, bool inFront) {
    bool const seenBefore = windowSeen();
    windowShown = shown;
    windowInFront = inFront;
    if (seenBefore != windowSeen()) {
        char const* now = windowSeen() ? "seen again: the notices shown begin their time"
                          : shown      ? "behind another window: notices wait"
                                       : "minimised or hidden: notices wait";
        zg::log(zg::LogLevel::Info, "window", "%s", now);
    }
    if (seenBefore && !windowSeen()) windowUnseenSinceMs = nowMs;
    if (seenBefore || !windowSeen()) return;
    for (auto& [id, since] : waitingNotices)
        since = since < windowUnseenSinceMs ? since + (nowMs - windowUnseenSinceMs) : nowMs;
    // From now, for a timer that looks before the next frame; again from that frame's layout.
    for (ShownNotice& n : shownNotices) n.sinceMs = nowMs;
    noticeTimesRestart = true;
    rebuildRequested = true;
}

void Ui::noteShownNotices() {
    std::vector<ShownNotice> shown;
    std::vector<std::pair<std::string, double>> waiting;
    for (std::string const& id : movableNotices) {
        Node const* n = find(id);
        if (!n) continue;
        for (auto const& c : n->children) {
            if (noticeHeld(id) || noticeHeld(c->id)) {
                auto const before = std::ranges::find(waitingNotices, c->id, &std::pair<std::string, double>::first);
                waiting.emplace_back(c->id, before == waitingNotices.end() ? nowMs : before->second);
                continue;
            }
            auto const corner = std::ranges::find(noticeCorners, c->id, &std::pair<std::string, std::pair<float, float>>::first);
            if (corner == noticeCorners.end()) continue;
            ShownNotice now{c->id, nowMs, screenRect(c.get()), corner->second.first, corner->second.second};
            auto const before = std::ranges::find(shownNotices, c->id, &ShownNotice::id);
            if (before != shownNotices.end() && samePlace(*before, now)) now.sinceMs = before->sinceMs;
            shown.push_back(std::move(now));
        }
    }
    if (noticeTimesRestart && windowSeen()) {
        for (ShownNotice& n : shown) n.sinceMs = nowMs;
        noticeTimesRestart = false;
    }
    shownNotices = std::move(shown);
    waitingNotices = std::move(waiting);
}

namespace {
std::vector<Rect> restingFocus(Ui const& ui) {
    std::vector<Rect> out;
    for (Node const* f : focusedInUse(ui)) out.push_back(ui.restingRect(f));
    return out;
}
} // namespace

bool Ui::noticesPlacedForElsewhere() const {
    return !sameRects(restingFocus(*this), noticesPlacedFor);
}

bool Ui::placeNotices() {
    heldNotices.clear();
    noticeCorners.clear();
    noticesInsideFocus = false;
    noticesPlacedFor = restingFocus(*this);
    if (movableNotices.empty()) {
        compactNotices = false;
        noticeWidth = 0;
        return false;
    }
    NoticeRoom const room = noticeRoomOf(*this);
    ContentGrid const grid(room.content, width, height, kContentCell);
    bool buildCompact = false, tryFormsAgain = false;
    float buildWidth = 0;
    for (std::string const& id : movableNotices) {
        Node* n = find(id);
        if (!n || n->rect.w <= 0 || n->rect.h <= 0) continue;
        StackPlacing placing(*this, n, room, grid);
        if (placing.placeClear()) continue;
        // A short window: the one-line form may find room the full one has not. Until it is
        // built (before this frame is drawn) the full one covers nothing.
        if (!compactNotices) {
            buildCompact = true;
            placing.holdAll();
            continue;
        }
        if (placing.placeOverHeaders()) continue;
        // No room clear of the focus even for one line: a wider form takes fewer lines, a
        // narrower one may fit beside it. Beside a dialog they wait for it to close.
        if (float const next = room.dialogPanel ? 0 : nextNoticeWidth(noticeWidth, logicalWidth()); next > 0) {
            placing.holdAll();
            buildWidth = std::max(buildWidth, next);
            continue;
        }
        if (placing.placeWhatFits()) continue;
        // A focused control that leaves no place beside it (a media stage filling a small
        // window) is looked at for as long as the player likes: the notices show inside it,
        // clear of its ring, rather than wait for the focus to move.
        if (!room.dialogPanel && room.keepFreeInsideFocus.size() > room.keepFree.size()) {
            NoticeRoom inside = room;
            inside.keepFree = room.keepFreeInsideFocus;
            StackPlacing within(*this, n, inside, grid);
            if (within.placeClear() || within.placeOverHeaders() || within.placeWhatFits()) {
                noticesInsideFocus = true;
                continue;
            }
        }
        placing.holdAll();
        // The forms were tried around what the focus or a dialog kept free then; once it has
        // come to rest elsewhere, one of those tried before (a wide one-line form, say) may
        // fit where the narrowest does not, so each is tried again from the full form.
        if (!sameRects(room.keepFree, noticeFormsTriedFor)) tryFormsAgain = true;
    }
    if (tryFormsAgain) {
        compactNotices = false;
        noticeWidth = 0;
        noticeFormsTriedFor = room.keepFree;
        return true;
    }
    if (buildCompact) {
        compactNotices = true;
        noticeFormsTriedFor = room.keepFree;
    }
    if (buildWidth > 0) noticeWidth = buildWidth;
    return buildCompact || buildWidth > 0;
}

} // namespace zui

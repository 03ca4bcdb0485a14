// Notices never lie over the focused control, its ring or its name tag, wherever the control
// sits and however many notices come; and a notice gives way to a newer one of its subject.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/ui_harness.h"
#include "ui/theme.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/toasts.h"

using namespace zui;
using zui::test::Harness;

namespace {

bool overlaps(Rect const& a, Rect const& b) {
    Rect const both = intersect(a, b);
    return both.w > 0.5f && both.h > 0.5f;
}

enum class Holder { Page, ScrollerWithMore, ScrollerWithNothingMore };
enum class FocusedBy { Keys, Pad, ClickIntoField };

struct Case {
    char const* name;
    int w, h;
    Holder holder;
    FocusedBy by;
    // The control's name tag, drawn beside it where the stack would lie.
    bool tag;
};

std::string const kTarget = "target";

// A page whose control lies under the notices' usual corner (or, with a tag, has its tag
// there), held as the case says.
void page(Ui& ui, Case const& c, std::string* typed, Toasts const& toasts) {
    float const W = static_cast<float>(c.w), H = static_cast<float>(c.h);
    bool const scroller = c.holder != Holder::Page;
    ui.begin("page", scroller ? Style{}.fill().scrollY() : Style{}.fill());
    float const content = c.holder == Holder::ScrollerWithMore ? 2 * H : H - 20;
    ui.begin("content", Style{}.w(W).h(content).noShrink());
    // Under the corner, or left of it with its tag reaching in.
    float const x = c.tag ? W - 28 - 380 - 150 : W - 28 - 200, y = H - 28 - 50;
    ui.begin("at", Style{}.at(x, y).w(c.tag ? 120 : 180));
    if (c.by == FocusedBy::ClickIntoField) {
        textField(ui, kTarget, typed, {});
    } else {
        Node* b = ui.box(kTarget, Style{}.h(36));
        b->focusable = true;
        if (c.tag) {
            b->extras().tooltip = "Open the studio settings of Zenvar";
            b->tipBeside = true;
        }
    }
    ui.end();
    ui.end();
    ui.end();
    toasts.build(ui);
}

// The notices over a confirmation dialog while `open` holds: its panel fills most of the
// window, so the stack waits for room until the dialog closes.
void showBehindADialog(Harness& h, Toasts& toasts, bool const& open) {
    h.show([&](Ui& ui) {
        if (open) {
            DialogOptions o;
            o.title = "Restore @moss?";
            dialog(ui, "confirm", o, [&] { ui.box("body", Style{}.h(200).noShrink()); },
                   [&] { ui.box("ok", Style{}.px(90, 36))->focusable = true; });
        }
        toasts.build(ui);
    });
}

} // namespace

TEST(NoticeFocus, TheStackNeverLiesOverTheFocusedControlItsRingOrItsTag) {
    Case const cases[] = {
        {"a button on the page, keys", 800, 600, Holder::Page, FocusedBy::Keys, false},
        {"a button in a scroller with more to scroll, the pad", 800, 600, Holder::ScrollerWithMore, FocusedBy::Pad, false},
        {"a button in a scroller with nothing to scroll", 800, 600, Holder::ScrollerWithNothingMore, FocusedBy::Keys, false},
        {"a field typed into after a click", 800, 600, Holder::ScrollerWithMore, FocusedBy::ClickIntoField, false},
        {"a button whose name tag lies under the corner", 800, 600, Holder::Page, FocusedBy::Keys, true},
        {"a short window", 560, 300, Holder::ScrollerWithMore, FocusedBy::Keys, false},
    };
    Theme const& th = theme();
    float const ring = th.focusRingOffset + th.focusRingWidth;
    for (Case const& c : cases)
        for (int count : {1, 2, 4}) {
            SCOPED_TRACE(std::string(c.name) + ", notices: " + std::to_string(count));
            Harness h(c.w, c.h);
            Toasts toasts;
            std::string typed;
            h.show([&](Ui& ui) { page(ui, c, &typed, toasts); });
            std::string const id = c.by == FocusedBy::ClickIntoField
                                       ? "root/page/content/at/" + kTarget + "/field"
                                       : "root/page/content/at/" + kTarget;
            if (c.by == FocusedBy::ClickIntoField) {
                h.clickNode(id);
                ASSERT_EQ(h.ui.editingId, id);
                ASSERT_EQ(h.ui.inputMode, InputMode::Pointer);
            } else {
                h.ui.focus(id);
                h.ui.inputMode = c.by == FocusedBy::Pad ? InputMode::Gamepad : InputMode::Keyboard;
            }
            h.frame();
            // The notices come while the focus rests: nothing scrolls it anywhere.
            for (int i = 0; i < count; ++i)
                toasts.push(h.ui, "Notice " + std::to_string(i), "Something happened elsewhere.", ToastKind::Info, 4);
            for (int i = 0; i < 6; ++i) h.frame();
            Node const& target = h.node(id);
            Rect const box = h.ui.screenRect(&target);
            Rect const ringed{box.x - ring, box.y - ring, box.w + 2 * ring, box.h + 2 * ring};
            std::vector<Rect> keep{ringed};
            if (c.tag) keep.push_back(h.ui.tooltipBox(&target, h.ui.tooltipText(&target)));
            for (Rect const& cover : h.ui.focusCoverRects())
                for (Rect const& k : keep) EXPECT_FALSE(overlaps(cover, k)) << "a notice lies over the focus";
            for (auto const& issue : h.ui.audit()) EXPECT_NE(issue.kind, "notice-over") << issue.id << " " << issue.otherId;
            // Something shows unless there is no room for any notice.
            if (c.h >= 600) EXPECT_FALSE(h.ui.focusCoverRects().empty());
        }
}

TEST(NoticeFocus, ANewerNoticeOfTheSameSubjectReplacesTheOlderShownOrWaiting) {
    // A dialog over the whole of a short window makes every notice wait; without it they show.
    struct Push {
        char const* title;
        char const* subject;
    };
    struct Row {
        char const* name;
        bool waiting;
        std::vector<Push> pushes;
        std::vector<std::string> left;
    };
    Row const rows[] = {
        {"a shown download notice gives way to the install's end", false,
         {{"Download queued", "install:g_starter"}, {"Starter Sprint installed", "install:g_starter"}},
         {"Starter Sprint installed"}},
        {"a waiting account notice gives way to the next one", true,
         {{"Account suspended", "account:moss"}, {"Account restored", "account:moss"}},
         {"Account restored"}},
        {"notices of other subjects stay", true,
         {{"Download queued", "install:g_starter"}, {"New friend request", "friend-request:r1"},
          {"Download queued", "install:g_lanterns"}},
         {"Download queued", "New friend request", "Download queued"}},
        {"notices without a subject are each their own", false,
         {{"Refreshing", ""}, {"Refreshing", ""}},
         {"Refreshing", "Refreshing"}},
        {"the replacement takes the newest place", false,
         {{"Download queued", "install:g_starter"}, {"New friend request", "friend-request:r1"},
          {"Starter Sprint uninstalled", "install:g_starter"}},
         {"New friend request", "Starter Sprint uninstalled"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h(800, 400);
        Toasts toasts;
        bool open = row.waiting;
        showBehindADialog(h, toasts, open);
        for (Push const& p : row.pushes) {
            toasts.push(h.ui, p.title, "", ToastKind::Success, 4, p.subject);
            h.frame();
        }
        EXPECT_EQ(h.ui.noticeHeld(Toasts::kStackPath), row.waiting);
        std::vector<std::string> left;
        for (Toast const& t : toasts.toasts) left.push_back(t.title);
        EXPECT_EQ(left, row.left);
        // What shows once there is room is only what is still true.
        open = false;
        h.ui.rebuildRequested = true;
        h.frame();
        std::vector<std::string> shown;
        for (Toast const& t : toasts.toasts)
            if (Node* n = h.ui.find(std::string(Toasts::kStackPath) + "/t" + std::to_string(t.id) + "/text/title");
                n && !h.ui.noticeHeld(std::string(Toasts::kStackPath) + "/t" + std::to_string(t.id)))
                shown.push_back(n->text);
        EXPECT_EQ(shown, row.left);
    }
}

TEST(NoticeFocus, NewsOfProgressLapsesUnseenWhileErrorsAndRequestsWait) {
    struct Row {
        char const* title;
        ToastKind kind;
        ToastUnseen unseen;
        bool shownAfterTheDialog;
    };
    Row const rows[] = {
        {"Download queued", ToastKind::Info, ToastUnseen::Lapses, false},
        {"Interface size 200%", ToastKind::Info, ToastUnseen::Lapses, false},
        {"New friend request", ToastKind::Info, ToastUnseen::Waits, true},
        {"Checkout failed", ToastKind::Error, ToastUnseen::Waits, true},
        {"Update not finished", ToastKind::Error, ToastUnseen::Waits, true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.title);
        Harness h(800, 400);
        Toasts toasts;
        bool open = true;
        showBehindADialog(h, toasts, open);
        toasts.push(h.ui, row.title, "", row.kind, 4, {}, row.unseen);
        double const pushed = h.now;
        // Shown before its time is up, a lapsing notice shows for the whole of its time.
        while (h.now < pushed + 3000) h.frame(50);
        ASSERT_EQ(toasts.toasts.size(), 1u);
        ASSERT_TRUE(h.ui.noticeHeld(Toasts::kStackPath));
        while (h.now < pushed + 4500) h.frame(50);
        EXPECT_EQ(toasts.toasts.size(), row.shownAfterTheDialog ? 1u : 0u);
        open = false;
        h.ui.rebuildRequested = true;
        h.frame();
        EXPECT_EQ(h.ui.find(std::string(Toasts::kStackPath)) != nullptr, row.shownAfterTheDialog);
        if (!row.shownAfterTheDialog) continue;
        double const shown = h.now;
        while (h.now < shown + 3900) h.frame(50);
        EXPECT_EQ(toasts.toasts.size(), 1u);
        while (h.now < shown + 4400) h.frame(50);
        EXPECT_TRUE(toasts.toasts.empty());
    }
}

TEST(NoticeFocus, NewsOfProgressShownLateInItsTimeShowsWhole) {
    // Held for 3 s of its 4, a lapsing notice that then finds room shows its whole time.
    Harness h(800, 400);
    Toasts toasts;
    bool open = true;
    showBehindADialog(h, toasts, open);
    toasts.push(h.ui, "Download queued", "Starter Sprint", ToastKind::Info, 4, "install:g_starter", ToastUnseen::Lapses);
    double const pushed = h.now;
    while (h.now < pushed + 3000) h.frame(50);
    open = false;
    h.ui.rebuildRequested = true;
    h.frame();
    double const shown = h.now;
    ASSERT_FALSE(h.ui.noticeHeld(Toasts::kStackPath));
    while (h.now < shown + 3900) h.frame(50);
    EXPECT_EQ(toasts.toasts.size(), 1u);
    while (h.now < shown + 4400) h.frame(50);
    EXPECT_TRUE(toasts.toasts.empty());
}

TEST(NoticeFocus, TheStackKeepsClearOfWhereAGlidingFocusComesToRest) {
    // The focus moves to a button far down a scroller, which glides it into view at the
    // bottom of the window, under the notices' usual corner (or, with a tag, left of it with
    // its tag reaching in); a notice comes while it glides.
    for (bool const tag : {false, true}) {
        SCOPED_TRACE(tag ? "its name tag under the corner" : "the button under the corner");
        Harness h(800, 600);
        Toasts toasts;
        h.show([&](Ui& ui) {
            ui.begin("page", Style{}.fill().scrollY());
            ui.begin("content", Style{}.w(800).h(3000).noShrink());
            ui.begin("at", Style{}.at(tag ? 800 - 28 - 380 - 150 : 800 - 28 - 200, 2000).w(tag ? 120 : 180));
            Node* b = ui.box(kTarget, Style{}.h(36));
            b->focusable = true;
            if (tag) {
                b->extras().tooltip = "Open the studio settings of Zenvar";
                b->tipBeside = true;
            }
            ui.end();
            ui.end();
            ui.end();
            toasts.build(ui);
        });
        std::string const id = "root/page/content/at/" + kTarget;
        h.ui.inputMode = InputMode::Keyboard;
        h.ui.focus(id);
        h.frame();
        h.frame();
        NodeState const& scroll = *h.ui.findState("root/page");
        ASSERT_GT(scroll.targetScrollY - scroll.scrollY, 100) << "the scroll still glides when the notice comes";
        toasts.push(h.ui, "Download queued", "Starter Sprint", ToastKind::Info, 4);
        h.frame();
        h.settle();
        ASSERT_EQ(scroll.scrollY, scroll.targetScrollY);
        Node const& target = h.node(id);
        std::vector<Rect> keep{withFocusRing(h.ui, h.ui.screenRect(&target))};
        if (tag) keep.push_back(h.ui.tooltipBox(&target, h.ui.tooltipText(&target)));
        ASSERT_FALSE(h.ui.focusCoverRects().empty());
        for (Rect const& cover : h.ui.focusCoverRects())
            for (Rect const& k : keep) EXPECT_FALSE(overlaps(cover, k)) << "a notice lies over the focus";
        for (auto const& issue : h.ui.audit()) EXPECT_NE(issue.kind, "notice-over") << issue.id << " " << issue.otherId;
    }
}

TEST(NoticeFocus, TheStackMakesRoomForAFocusBroughtBackIntoView) {
    // A tall focused box scrolled out of view and brought back (as a zoom brings the focus
    // back) in the frame that places the notice: taller than the room above the notice's
    // usual place, it comes back to the top of the window, reaching under that place.
    Harness h(800, 600);
    Toasts toasts;
    h.show([&](Ui& ui) {
        ui.begin("page", Style{}.fill().scrollY());
        ui.begin("content", Style{}.w(800).h(3000).noShrink());
        ui.begin("at", Style{}.at(800 - 28 - 380, 2000).w(300));
        ui.box(kTarget, Style{}.h(520))->focusable = true;
        ui.end();
        ui.end();
        ui.end();
        toasts.build(ui);
    });
    std::string const id = "root/page/content/at/" + kTarget;
    h.ui.inputMode = InputMode::Keyboard;
    h.ui.focus(id);
    h.settle();
    ASSERT_TRUE(h.ui.scrollLargestTo(0));
    h.settle();
    toasts.push(h.ui, "Interface size 200%", "Ctrl + / Ctrl - / Ctrl 0", ToastKind::Info, 4);
    h.ui.revealFocusAfterLayout();
    h.frame();
    h.settle();
    NodeState const& scroll = *h.ui.findState("root/page");
    ASSERT_EQ(scroll.scrollY, scroll.targetScrollY);
    Rect const ringed = withFocusRing(h.ui, h.ui.screenRect(&h.node(id)));
    ASSERT_GT(ringed.y + ringed.h, 0) << "the focus is back in view";
    for (Rect const& cover : h.ui.focusCoverRects()) EXPECT_FALSE(overlaps(cover, ringed)) << "a notice lies over the focus";
    for (auto const& issue : h.ui.audit()) EXPECT_NE(issue.kind, "notice-over") << issue.id << " " << issue.otherId;
}

TEST(NoticeFocus, ANoticeWaitsWhileTheWindowIsMinimisedOrBehindAnother) {
    // A notice that comes while the player does not see the window (minimised, hidden, or
    // behind another window that took the keyboard) is read once the window is back: its
    // time counts from then, as a held notice's does. News of progress lapses unseen.
    struct Row {
        char const* name;
        std::vector<EventType> away, back;
        ToastUnseen unseen;
        bool shownAfter;
    };
    Row const rows[] = {
        {"minimised", {EventType::FocusLost, EventType::Hidden}, {EventType::Shown, EventType::FocusGained},
         ToastUnseen::Waits, true},
        {"hidden, focus kept", {EventType::Hidden}, {EventType::Shown}, ToastUnseen::Waits, true},
        {"behind another window", {EventType::FocusLost}, {EventType::FocusGained}, ToastUnseen::Waits, true},
        {"progress while minimised", {EventType::Hidden}, {EventType::Shown}, ToastUnseen::Lapses, false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h(800, 400);
        Toasts toasts;
        h.show([&](Ui& ui) { toasts.build(ui); });
        auto send = [&](std::vector<EventType> const& types) {
            for (EventType t : types) {
                InputEvent e;
                e.type = t;
                h.send(e);
            }
        };
        send(row.away);
        ASSERT_FALSE(h.ui.windowSeen());
        toasts.push(h.ui, "Lanterns of Quell: download failed", "The server is not answering.", ToastKind::Error, 4, {},
                    row.unseen);
        h.frame();
        ASSERT_FALSE(h.ui.noticeHeld(std::string(Toasts::kStackPath) + "/t1")) << "placed, seen once the window is";
        double const pushed = h.now;
        while (h.now < pushed + 10000) h.frame(50);
        ASSERT_EQ(toasts.toasts.size(), row.shownAfter ? 1u : 0u);
        // Back part of the way (shown, still behind another window) it still waits.
        if (row.back.size() > 1) {
            send({row.back.front()});
            double const half = h.now;
            while (h.now < half + 5000) h.frame(50);
            EXPECT_EQ(toasts.toasts.size(), row.shownAfter ? 1u : 0u);
        }
        send(row.back);
        ASSERT_TRUE(h.ui.windowSeen());
        if (!row.shownAfter) continue;
        double const back = h.now;
        while (h.now < back + 3900) h.frame(50);
        EXPECT_EQ(toasts.toasts.size(), 1u) << "shown its whole time once the window is seen";
        while (h.now < back + 4400) h.frame(50);
        EXPECT_TRUE(toasts.toasts.empty());
    }

    // Seen all along, its time counts from when it showed.
    Harness h(800, 400);
    Toasts toasts;
    h.show([&](Ui& ui) { toasts.build(ui); });
    toasts.push(h.ui, "Purchase complete", "Starter Sprint is in your library.", ToastKind::Success, 4);
    double const pushed = h.now;
    while (h.now < pushed + 4400) h.frame(50);
    EXPECT_TRUE(toasts.toasts.empty());
}

TEST(NoticeFocus, WithoutAWindowManagerTheFocusSaysNothingOfWhatIsSeen) {
    // No window manager stacks the windows (a bare X server): the keyboard focus goes where
    // any program sets it, so losing it leaves the window seen and the notice's time counts.
    Harness h(800, 400);
    h.window.windowManager = false;
    Toasts toasts;
    h.show([&](Ui& ui) { toasts.build(ui); });
    InputEvent lost;
    lost.type = EventType::FocusLost;
    h.send(lost);
    EXPECT_TRUE(h.ui.windowSeen());
    toasts.push(h.ui, "Purchase complete", "Starter Sprint is in your library.", ToastKind::Success, 4);
    double const pushed = h.now;
    while (h.now < pushed + 3900) h.frame(50);
    EXPECT_EQ(toasts.toasts.size(), 1u);
    while (h.now < pushed + 4400) h.frame(50);
    EXPECT_TRUE(toasts.toasts.empty());
    // Minimised, it is not seen all the same.
    InputEvent hidden;
    hidden.type = EventType::Hidden;
    h.send(hidden);
    EXPECT_FALSE(h.ui.windowSeen());
}

TEST(NoticeFocus, ANoticeAboveNeverPushesTheFocusPastTheWindowsEdge) {
    // A notice up near the top of a 960 by 600 window at 150 %, over the page's content, and
    // a tall tile below the view focused by the keys: the room under the notice cannot hold
    // the tile, which is brought into view whole, and the notice keeps clear of it.
    Harness h(960, 600, 1.5f);
    setReducedMotion(true);
    h.show([&](Ui& ui) {
        ui.begin("page", Style{}.fill().scrollY());
        ui.box("head", Style{}.h(400).noShrink())->focusable = true;
        ui.box(kTarget, Style{}.h(300).noShrink())->focusable = true;
        ui.box("tail", Style{}.h(600).noShrink())->focusable = true;
        ui.end();
        ui.beginOverlay();
        Style st;
        st.w(640).spacing(10);
        st.absolute = true;
        st.left = 0;
        st.top = 0;
        ui.begin("stack", st);
        ui.placeClearOfDialogs(ui.current);
        ui.box("t1", Style{}.h(80));
        ui.end();
        ui.endOverlay();
    });
    h.settle();
    Rect const notice = h.ui.screenRect(&h.node("overlay/stack/t1"));
    ASSERT_LT(notice.y + notice.h, 300) << "the notice is up near the top";
    h.ui.inputMode = InputMode::Keyboard;
    std::string const id = "root/page/" + kTarget;
    h.ui.focus(id);
    h.settle();
    Rect const ringed = withFocusRing(h.ui, h.ui.screenRect(&h.node(id)));
    EXPECT_GE(ringed.y, -0.5f);
    EXPECT_LE(ringed.y + ringed.h, 600.5f) << "the tile is whole inside the window";
    for (Rect const& cover : h.ui.focusCoverRects()) EXPECT_FALSE(overlaps(cover, ringed)) << "a notice lies over the focus";
    setReducedMotion(false);
}

namespace {

// The notices of `toasts` shown in the last layout, by title.
std::vector<std::string> shownTitles(Harness& h, Toasts const& toasts) {
    std::vector<std::string> out;
    if (h.ui.noticeHeld(Toasts::kStackPath)) return out;
    for (Toast const& t : toasts.toasts) {
        std::string const id = std::string(Toasts::kStackPath) + "/t" + std::to_string(t.id);
        if (h.ui.find(id) && !h.ui.noticeHeld(id)) out.push_back(t.title);
    }
    return out;
}

} // namespace

TEST(NoticeFocus, NoticesThatCameWhileTheWindowWasAwayWaitOnlyFromThePlayersReturn) {
    // Room for one notice at a time, and three come while the window is behind another. The
    // one shown when the player comes back stays for its whole time; then the others, which
    // have waited as long as each other since the player came back, show oldest first, each
    // for its whole time.
    Harness h(420, 110);
    Toasts toasts;
    h.show([&](Ui& ui) { toasts.build(ui); });
    InputEvent e;
    e.type = EventType::FocusLost;
    h.send(e);
    ASSERT_FALSE(h.ui.windowSeen());
    for (char const* title : {"Request from Moss", "Request from Fern", "Request from Reed"})
        toasts.push(h.ui, title, "Wants to be your friend.", ToastKind::Info, 4);
    double const pushed = h.now;
    while (h.now < pushed + 10000) h.frame(50);
    ASSERT_EQ(toasts.toasts.size(), 3u);
    std::vector<std::string> const shownAway = shownTitles(h, toasts);
    ASSERT_EQ(shownAway, std::vector<std::string>{"Request from Reed"}) << "the newest shows while the window is away";
    e.type = EventType::FocusGained;
    h.send(e);
    ASSERT_TRUE(h.ui.windowSeen());
    // Each title as it begins to show, and for how long it showed.
    std::vector<std::pair<std::string, double>> runs{{"Request from Reed", h.now}};
    std::vector<double> lengths;
    double const back = h.now;
    while (!toasts.toasts.empty() && h.now < back + 30000) {
        h.frame(50);
        std::vector<std::string> const shown = shownTitles(h, toasts);
        ASSERT_LE(shown.size(), 1u) << "room for one at a time";
        if (shown.empty() || shown.front() == runs.back().first) continue;
        lengths.push_back(h.now - runs.back().second);
        runs.emplace_back(shown.front(), h.now);
    }
    ASSERT_TRUE(toasts.toasts.empty());
    lengths.push_back(h.now - runs.back().second);
    std::vector<std::string> order;
    for (auto const& [title, since] : runs) order.push_back(title);
    EXPECT_EQ(order, (std::vector<std::string>{"Request from Reed", "Request from Moss", "Request from Fern"}));
    for (double length : lengths) EXPECT_GE(length, 3900) << "each shown its whole time";
}

TEST(NoticeFocus, AFocusedControlThatLeavesNoRoomBesideItHasTheNoticeInsideItsRing) {
    // A media stage filling the window but a thin margin, focused by the keys: no place beside
    // it holds a notice, which shows inside the stage, clear of its ring, for its whole time
    // rather than wait for as long as the player looks at the stage.
    Harness h(800, 400);
    Toasts toasts;
    h.show([&](Ui& ui) {
        ui.begin("page", Style{}.fill());
        ui.box(kTarget, Style{}.at(20, 20).w(760).h(360))->focusable = true;
        ui.end();
        toasts.build(ui);
    });
    std::string const id = "root/page/" + kTarget;
    h.ui.focus(id);
    h.ui.inputMode = InputMode::Keyboard;
    h.frame();
    toasts.push(h.ui, "New friend request", "Moss wants to be your friend.", ToastKind::Info, 4);
    double const pushed = h.now;
    for (int i = 0; i < 6; ++i) h.frame(50);
    ASSERT_EQ(shownTitles(h, toasts), std::vector<std::string>{"New friend request"});
    Rect const box = h.ui.screenRect(&h.node(id));
    for (Rect const& cover : h.ui.focusCoverRects()) {
        EXPECT_TRUE(cover.x >= box.x && cover.y >= box.y && cover.x + cover.w <= box.x + box.w &&
                    cover.y + cover.h <= box.y + box.h)
            << "inside the stage";
        for (Rect const& side : focusRingSides(withFocusRing(h.ui, box), box))
            EXPECT_FALSE(overlaps(cover, side)) << "over the focus ring";
    }
    for (auto const& issue : h.ui.audit()) EXPECT_NE(issue.kind, "notice-over") << issue.id << " " << issue.otherId;
    while (h.now < pushed + 3900) h.frame(50);
    EXPECT_EQ(toasts.toasts.size(), 1u);
    while (h.now < pushed + 4600) h.frame(50);
    EXPECT_TRUE(toasts.toasts.empty());
}

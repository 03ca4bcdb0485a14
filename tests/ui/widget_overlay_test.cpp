#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "tests/ui/ui_harness.h"
#include "ui/kept_bar.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/dropdown.h"
#include "ui/widgets/on_screen_keyboard.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/toasts.h"

using namespace zui;
using zui::test::Harness;

namespace {

struct DialogScreen {
    bool open = true;
    bool dismissable = true;
    int dismissed = 0;
    int screenClicks = 0;
    std::string value;
    int rows = 1;
    std::vector<std::string> commands;

    void operator()(Ui& ui) {
        button(ui, "under", "Under", [this] { ++screenClicks; }, {});
        if (!open) return;
        DialogOptions o;
        o.title = "Remove game";
        o.body = "This removes its files.";
        if (dismissable) o.onDismiss = [this, &ui] {
            ++dismissed;
            open = false;
            ui.rebuildRequested = true;
        };
        dialog(
            ui, "confirm", o,
            [&] {
                textField(ui, "name", &value, {});
                for (int i = 0; i < rows; ++i) ui.box("row" + std::to_string(i), Style{}.h(60).noShrink());
            },
            [&] {
                button(ui, "cancel", "Cancel", {}, {});
                button(ui, "ok", "Remove", {}, {});
            });
    }
};

// In a 480 by 300 window, the heights of a stack of one one-line notice and of two.
std::pair<float, float> stackHeightsInAShortWindow() {
    Harness h(480, 300);
    Toasts toasts;
    h.show([&](Ui& ui) { toasts.build(ui); });
    toasts.push(h.ui, "Interface size 200%", "", ToastKind::Info, 4);
    h.frame();
    float const one = h.node("overlay/toasts/stack").rect.h;
    toasts.push(h.ui, "Developer tools unlocked", "", ToastKind::Success, 4);
    h.frame();
    return std::pair{one, h.node("overlay/toasts/stack").rect.h};
}

// A page of six big headings `band` px apart ("root/page/h0" …), the toasts over it.
void headingsPage(Ui& ui, Toasts const& toasts, float band) {
    ui.begin("page", Style{}.spacing(band));
    for (int i = 0; i < 6; ++i)
        ui.text("h" + std::to_string(i), "Games of your studios", 24, kFontSemiBold, Color{}, 1)->style.shrink = false;
    ui.end();
    toasts.build(ui);
}

// A page header: a title over its subtitle, with an action `actionHeight` px tall beside it,
// both aligned to the header's bottom. In a window 480 px wide the action leaves less room
// beside it than a notice's width: no notice lies clear of both the words and the action.
void pageHeader(Ui& ui, std::string const& id, char const* title, char const* subtitle, char const* action,
                float actionHeight) {
    ui.begin(id, Style{}.row().spacing(16).alignItems(Align::End).noShrink());
    ui.begin("t", Style{}.wGrow(1).spacing(4));
    ui.text("title", title, 22, kFontBold, Color{}, 1);
    ui.text("sub", subtitle, 14, kFontRegular, Color{}, 1);
    ui.end();
    ui.box(action, Style{}.px(120, actionHeight))->focusable = true;
    ui.end();
}

} // namespace

TEST(WidgetOverlay, DialogPanelLimitsAndStructure) {
    struct Case {
        int w, h;
        float maxW, maxH;
    };
    for (Case c : {Case{600, 400, 568, 352}, Case{200, 150, 240, 200}}) {
        Harness h(c.w, c.h);
        DialogScreen screen;
        h.show([&](Ui& ui) { screen(ui); });
        Node& panel = h.node("overlay/confirm/panel");
        EXPECT_FLOAT_EQ(panel.style.maxWidth, c.maxW);
        EXPECT_FLOAT_EQ(panel.style.maxHeight, c.maxH);
        EXPECT_TRUE(panel.modal);
        EXPECT_EQ(panel.role, Role::Dialog);
        EXPECT_EQ(panel.extrasOrEmpty().label, "Remove game");
        EXPECT_NE(h.ui.find("overlay/confirm/panel/content/body"), nullptr);
        EXPECT_NE(h.ui.find("overlay/confirm/panel/actions/ok"), nullptr);
        // The caller's parent is unchanged after the call.
        EXPECT_EQ(h.node("root/under").parent, h.ui.root.get());
    }
}

TEST(WidgetOverlay, AShortWindowShowsAOneFieldDialogWhole) {
    // A small window at a large interface size: 960 x 600 at 200 % and 1024 x 640 at 200 %.
    for (auto [w, h] : {std::pair{480, 300}, std::pair{512, 320}}) {
        Harness harness(w, h);
        std::string reason;
        harness.show([&](Ui& ui) {
            DialogOptions o;
            o.title = "Suspend @moss?";
            o.body = "The account is locked and every session is revoked immediately. It can be restored later.";
            o.width = 520;
            o.onDismiss = [] {};
            dialog(ui, "user", o, [&] {
                TextFieldOptions field;
                field.label = "Reason";
                textField(ui, "reason", &reason, field);
            }, [&] {
                button(ui, "cancel", "Cancel", {}, {});
                button(ui, "ok", "Suspend", {}, {});
            });
        });
        Node& content = harness.node("overlay/user/panel/content");
        Rect const field = harness.ui.screenRect(&harness.node("overlay/user/panel/content/reason/field"));
        Rect const actions = harness.ui.screenRect(&harness.node("overlay/user/panel/actions"));
        EXPECT_LE(content.contentHeight, content.rect.h + 0.5f) << w << "x" << h;
        EXPECT_LE(field.y + field.h, actions.y) << w << "x" << h;
    }
}

TEST(WidgetOverlay, AWindowMadeSmallerKeepsTheDialogsFocusedControlInView) {
    Harness harness(600, 800);
    harness.show([&](Ui& ui) {
        DialogOptions o;
        o.title = "Credential created";
        dialog(ui, "d", o, [&] {
            for (int i = 0; i < 4; ++i) ui.box("b" + std::to_string(i), Style{}.h(60).noShrink());
            button(ui, "copy", "Copy", {}, {});
        }, [&] { button(ui, "done", "Done", {}, {}); });
    });
    std::string const field = "overlay/d/panel/content/copy";
    harness.ui.focus(field);
    harness.settle();
    // As the application does on a new window size: the dialog is built again for it.
    harness.ui.setViewport(600, 300, 1);
    harness.ui.rebuildRequested = true;
    harness.settle();
    Rect const shown = harness.ui.screenRect(&harness.node(field));
    Rect const content = harness.ui.screenRect(&harness.node("overlay/d/panel/content"));
    EXPECT_GE(shown.y, content.y - 0.5f);
    EXPECT_LE(shown.y + shown.h, content.y + content.h + 0.5f);
}

TEST(WidgetOverlay, DismissableDialogScrimAndBack) {
    Harness h;
    DialogScreen screen;
    h.show([&](Ui& ui) { screen(ui); });
    h.click(5, 5);  // on the scrim, over the screen's button
    EXPECT_EQ(screen.dismissed, 1);
    EXPECT_EQ(screen.screenClicks, 0);
    screen.open = true;
    h.ui.rebuildRequested = true;
    h.frame();
    EXPECT_TRUE(h.ui.focusId.starts_with("overlay/confirm/panel/"));
    // Editing first: Escape only ends editing.
    h.clickNode("overlay/confirm/panel/content/name/field");
    h.key(Key::Escape);
    EXPECT_EQ(screen.dismissed, 1);
    h.ui.focus("overlay/confirm/panel/actions/ok");
    h.key(Key::Escape);
    EXPECT_EQ(screen.dismissed, 2);
}

TEST(WidgetOverlay, NonDismissableDialogSwallowsClicksAndBackBecomesCommand) {
    Harness h;
    DialogScreen screen;
    screen.dismissable = false;
    h.ui.commandHook = [&](std::string_view c) { screen.commands.emplace_back(c); };
    h.show([&](Ui& ui) { screen(ui); });
    h.click(5, 5);
    EXPECT_EQ(screen.screenClicks, 0);
    h.key(Key::Escape);
    EXPECT_EQ(screen.commands, std::vector<std::string>{"back"});
}

// Keys and pad buttons that go to another page do nothing while a dialog is up, dismissable
// or not, whatever holds the focus; those that leave the page where it is (the interface
// size, a refresh) still work. Once the dialog is closed the page keys work again.
TEST(WidgetOverlay, PageChangingCommandsWaitUntilTheDialogIsClosed) {
    for (bool const dismissable : {true, false}) {
        SCOPED_TRACE(dismissable ? "dismissable" : "not dismissable");
        Harness h;
        DialogScreen screen;
        screen.dismissable = dismissable;
        h.ui.commandHook = [&](std::string_view c) { screen.commands.emplace_back(c); };
        h.show([&](Ui& ui) { screen(ui); });
        h.key(Key::Tab);
        ASSERT_TRUE(h.ui.focusId.starts_with("overlay/confirm/panel/")) << h.ui.focusId;
        h.key(Key::F, true);
        h.key(Key::L, true);
        for (PadButton b : {PadButton::Y, PadButton::View, PadButton::Menu, PadButton::LB, PadButton::RB}) h.pad(b);
        // With the focus left behind on the page under it, too.
        h.ui.focus("root/under");
        ASSERT_EQ(h.ui.focusId, "root/under");
        h.key(Key::F, true);
        h.pad(PadButton::RB);
        h.key(Key::Plus, true);
        h.key(Key::F5);
        EXPECT_EQ(screen.commands, (std::vector<std::string>{"zoom_in", "refresh"}));
        EXPECT_NE(h.ui.find("overlay/confirm/panel"), nullptr) << "the dialog stays up";
        screen.commands.clear();
        screen.open = false;
        h.ui.rebuildRequested = true;
        h.frame();
        h.key(Key::F, true);
        h.key(Key::L, true);
        h.pad(PadButton::LB);
        EXPECT_EQ(screen.commands, (std::vector<std::string>{"search", "next_section", "prev_section"}));
    }
}

TEST(WidgetOverlay, TallContentScrollsInsideThePanel) {
    Harness h(800, 600);
    DialogScreen screen;
    screen.rows = 20;
    h.show([&](Ui& ui) { screen(ui); });
    Node& panel = h.node("overlay/confirm/panel");
    Node& content = h.node("overlay/confirm/panel/content");
    Node& actions = h.node("overlay/confirm/panel/actions");
    EXPECT_LE(panel.rect.h, 552.5f);
    EXPECT_GT(content.contentHeight, content.rect.h);
    EXPECT_LE(actions.rect.y + actions.rect.h, panel.rect.y + panel.rect.h);
    EXPECT_GT(actions.rect.h, 0);
}

TEST(WidgetOverlay, TheBarADialogKeepsAtRestLiesClearOfItsFullWidthFields) {
    // The window at 100 % and the smallest one at 200 %; a field and one row fit, a field and
    // twenty rows scroll.
    struct Case {
        int w, h;
        float scale;
        int rows;
        bool scrolls;
    };
    for (Case c : {Case{800, 600, 1, 1, false}, Case{800, 600, 1, 20, true}, Case{960, 600, 2, 1, false},
                   Case{960, 600, 2, 20, true}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.scale << ", " << c.rows << " rows");
        Harness h(c.w, c.h, c.scale);
        DialogScreen screen;
        screen.rows = c.rows;
        h.show([&](Ui& ui) { screen(ui); });
        Node const& content = h.node("overlay/confirm/panel/content");
        Rect const box = h.ui.screenRect(&content);
        Rect const field = h.ui.screenRect(&h.node("overlay/confirm/panel/content/name/field"));
        Rect const bar = keptBarTrack(h.ui, &content);
        EXPECT_EQ(content.contentHeight > content.rect.h + 1, c.scrolls);
        if (!c.scrolls) {
            // Nothing kept at rest: the field takes the content's whole width, as ever.
            EXPECT_FALSE(bar.w > 0 && bar.h > 0);
            EXPECT_NEAR(field.x + field.w, box.x + box.w, 0.5f);
            continue;
        }
        ASSERT_GT(bar.w, 0);
        ASSERT_GT(bar.h, 0);
        // Wherever the thumb stands on its track, the field's right frame lies left of it.
        EXPECT_LE(field.x + field.w, bar.x - 1);
        EXPECT_LE(bar.x + bar.w, box.x + box.w);
        Rect const thumb = verticalBarThumb(content, box, 0, c.scale);
        EXPECT_GE(thumb.x, field.x + field.w);
    }
}

TEST(WidgetOverlay, ToastsExpireOnTheInjectedClockAndKeepFour) {
    Harness h;
    Toasts toasts;
    h.ui.buildHook = [&](Ui& ui) { toasts.build(ui); };
    h.frame();
    toasts.push(h.ui, "First", "", ToastKind::Info, 4);
    double const start = h.now;
    h.frame();
    ASSERT_NE(h.ui.find("overlay/toasts/stack/t1"), nullptr);
    h.now = start + 1000;
    toasts.push(h.ui, "Second", "Body", static_cast<ToastKind>(7), 4);
    h.frame(0);
    EXPECT_EQ(h.node("overlay/toasts/stack/t2/icon").text, "\xEE\x83\xBE");  // info
    // Nothing takes input: the root layer still gets the pointer.
    EXPECT_EQ(h.ui.hitTest(790, 590, 0), nullptr);
    while (h.now < start + 4000) h.frame(50);
    h.frame(50);
    EXPECT_EQ(h.ui.find("overlay/toasts/stack/t1"), nullptr);
    EXPECT_NE(h.ui.find("overlay/toasts/stack/t2"), nullptr);
    while (h.now < start + 5000) h.frame(50);
    h.frame(50);
    EXPECT_TRUE(toasts.toasts.empty());
    for (int i = 0; i < 5; ++i) toasts.push(h.ui, "T" + std::to_string(i), "", ToastKind::Success, 4);
    EXPECT_EQ(toasts.toasts.size(), 4u);
    EXPECT_EQ(toasts.toasts.front().title, "T1");
    EXPECT_EQ(toasts.nextId, 8);
}

TEST(WidgetOverlay, ToastsStepAsideFromADialogOrWaitForRoom) {
    // A dialog 480 px wide whose content is `tall` px, in a window of w x h; the stack's
    // usual corner lies on the panel in every case.
    struct Case {
        char const* name;
        int w, h;
        float tall;
        bool held;
    };
    Case const cases[] = {
        {"room beside the panel", 1260, 400, 200, false},
        {"room below the panel", 800, 600, 300, false},
        {"no room anywhere", 800, 400, 200, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.w, c.h);
        Toasts toasts;
        bool open = true;
        h.show([&](Ui& ui) {
            if (open) {
                DialogOptions o;
                o.title = "Restore @moss?";
                dialog(ui, "confirm", o, [&] { ui.box("body", Style{}.h(c.tall).noShrink()); },
                       [&] { ui.box("ok", Style{}.px(90, 36))->focusable = true; });
            }
            toasts.build(ui);
        });
        toasts.push(h.ui, "Account suspended", "", ToastKind::Success, 4);
        double const pushed = h.now;
        h.frame();
        Rect const panel = h.ui.screenRect(&h.node("overlay/confirm/panel"));
        Node& stack = h.node("overlay/toasts/stack");
        Rect const at = h.ui.screenRect(&stack);
        Rect const usual{c.w - 28 - at.w, c.h - 28 - at.h, at.w, at.h};
        ASSERT_GT(intersect(usual, panel).h, 0) << "the usual corner must lie on the panel";
        EXPECT_EQ(h.ui.noticeHeld(Toasts::kStackPath), c.held);
        if (!c.held) {
            EXPECT_LE(intersect(at, panel).w * intersect(at, panel).h, 0.0f);
            EXPECT_GE(at.x, 0);
            EXPECT_GE(at.y, 0);
            EXPECT_LE(at.x + at.w, c.w);
            EXPECT_LE(at.y + at.h, c.h);
            EXPECT_EQ(h.ui.focusCoverRects().size(), 1u);
            continue;
        }
        EXPECT_LE(stack.opacity, 0.01f);
        EXPECT_TRUE(h.ui.focusCoverRects().empty());
        // Held back, it outlives its time, which starts again once it shows.
        while (h.now < pushed + 6000) h.frame(50);
        ASSERT_EQ(toasts.toasts.size(), 1u);
        open = false;
        h.ui.rebuildRequested = true;
        h.frame();
        double const shown = h.now;
        EXPECT_FALSE(h.ui.noticeHeld(Toasts::kStackPath));
        EXPECT_GT(h.node("overlay/toasts/stack").opacity, 0.99f);
        while (h.now < shown + 3900) h.frame(50);
        EXPECT_EQ(toasts.toasts.size(), 1u);
        while (h.now < shown + 4400) h.frame(50);
        EXPECT_TRUE(toasts.toasts.empty());
    }
}

TEST(WidgetOverlay, ToastsShowTheNewestClearOfHeadingsWhileTheOthersWait) {
    // A page of headings `band` px apart in a short window, and two notices: where the two
    // together find no place clear of the headings, the newest shows clear of them and the
    // older one waits for it to end, then gets its time again.
    auto const [one, two] = stackHeightsInAShortWindow();
    ASSERT_GT(two, one + 40);
    struct Case {
        char const* name;
        float band;
        bool olderWaits, clearOfHeadings;
    };
    Case const cases[] = {
        {"room for both", two + 20, false, true},
        {"room for the newest only", one + 20, true, true},
        {"room for neither: both show, clear of nothing but the focus", one - 20, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(480, 300);
        Toasts toasts;
        h.show([&](Ui& ui) { headingsPage(ui, toasts, c.band); });
        toasts.push(h.ui, "Interface size 200%", "", ToastKind::Info, 4);
        double const pushed = h.now;
        toasts.push(h.ui, "Developer tools unlocked", "", ToastKind::Success, 4);
        h.frame();
        std::vector<Rect> headings;
        for (int i = 0; i < 6; ++i) headings.push_back(h.ui.screenRect(&h.node("root/page/h" + std::to_string(i))));
        auto coversHeading = [&](Rect const& r) {
            return std::ranges::any_of(headings, [&](Rect const& k) {
                Rect const both = intersect(r, k);
                return both.w > 0.5f && both.h > 0.5f;
            });
        };
        Node& older = h.node("overlay/toasts/stack/t1");
        Node& newer = h.node("overlay/toasts/stack/t2");
        EXPECT_FALSE(h.ui.noticeHeld(Toasts::kStackPath));
        EXPECT_EQ(h.ui.noticeHeld("overlay/toasts/stack/t1"), c.olderWaits);
        EXPECT_FALSE(h.ui.noticeHeld("overlay/toasts/stack/t2"));
        EXPECT_GT(newer.opacity, 0.99f);
        EXPECT_EQ(older.opacity > 0.99f, !c.olderWaits);
        ASSERT_EQ(h.ui.focusCoverRects().size(), 1u);
        Rect const covered = h.ui.focusCoverRects()[0];
        EXPECT_EQ(coversHeading(covered), !c.clearOfHeadings);
        EXPECT_EQ(coversHeading(h.ui.screenRect(&newer)), !c.clearOfHeadings);
        EXPECT_GE(covered.y, -0.5f);
        EXPECT_LE(covered.y + covered.h, 300.5f);
        if (!c.olderWaits) continue;
        // What the stack covers is the newest alone.
        EXPECT_LE(covered.h, one + 0.5f);
        // The newest ends in its time; the older one, unseen until then, shows in its place
        // for its time again.
        while (h.now < pushed + 4000) h.frame(50);
        h.frame(50);
        ASSERT_EQ(toasts.toasts.size(), 1u);
        EXPECT_EQ(toasts.toasts[0].title, "Interface size 200%");
        EXPECT_GT(h.node("overlay/toasts/stack/t1").opacity, 0.99f);
        EXPECT_FALSE(coversHeading(h.ui.focusCoverRects()[0]));
        double const shown = h.now;
        while (h.now < shown + 3900) h.frame(50);
        EXPECT_EQ(toasts.toasts.size(), 1u);
        while (h.now < shown + 4400) h.frame(50);
        EXPECT_TRUE(toasts.toasts.empty());
    }
}

TEST(WidgetOverlay, ANoticeHeldUntilNearTheEndOfItsTimeShowsForAllOfIt) {
    // Room for one notice: the older, of 5 s, waits while the newer, of 4 s, shows; it shows
    // a second before its own time is up and stays its whole 5 s from there.
    float const one = stackHeightsInAShortWindow().first;
    Harness h(480, 300);
    Toasts toasts;
    h.show([&](Ui& ui) { headingsPage(ui, toasts, one + 20); });
    toasts.push(h.ui, "Interface size 200%", "", ToastKind::Info, 5);
    toasts.push(h.ui, "Developer tools unlocked", "", ToastKind::Success, 4);
    double const pushed = h.now;
    h.frame();
    std::string const older = std::string(Toasts::kStackPath) + "/t" + std::to_string(toasts.toasts[0].id);
    ASSERT_TRUE(h.ui.noticeHeld(older));
    while (h.now < pushed + 4100) h.frame(50);
    ASSERT_EQ(toasts.toasts.size(), 1u);
    ASSERT_FALSE(h.ui.noticeHeld(older));
    double const shown = h.ui.noticeShownSince(older);
    EXPECT_GE(shown, pushed + 3900);
    while (h.now < shown + 4900) h.frame(50);
    EXPECT_EQ(toasts.toasts.size(), 1u);
    while (h.now < shown + 5200) h.frame(50);
    EXPECT_TRUE(toasts.toasts.empty());
}

TEST(WidgetOverlay, ANoticeWithNoRoomBesideAHeaderLiesOverItsActionsRatherThanItsWords) {
    // One header fills the window: its title and subtitle at the bottom, where the notice
    // usually goes, beside an action as tall as the window. No place is clear of the header,
    // in either form: the notice lies over the action, leaving the words readable.
    Harness h(480, 300);
    Toasts toasts;
    h.show([&](Ui& ui) {
        pageHeader(ui, "hdr", "Products & pricing", "Skyforge: Tides", "save", 300);
        toasts.build(ui);
    });
    toasts.push(h.ui, "Removed Skyforge: Tides", "Save to apply.", ToastKind::Info, 4);
    h.frame();
    Rect const words = h.ui.screenRect(&h.node("root/hdr/t"));
    Rect const at = h.ui.screenRect(&h.node("overlay/toasts/stack/t1"));
    ASSERT_GT(words.y, 300 - 28 - at.h) << "the usual place must lie over the words";
    EXPECT_FALSE(h.ui.noticeHeld(Toasts::kStackPath));
    EXPECT_LE(intersect(at, words).w * intersect(at, words).h, 0.0f);
    EXPECT_GT(intersect(at, h.ui.screenRect(&h.node("root/hdr/save"))).w, 0.0f);
}

TEST(WidgetOverlay, ANoticeTakesOneLineWhereTheFullOneWouldCoverAPagesHeaders) {
    // A short window of page headers, each a title over its subtitle with a taller action
    // beside it, `band` px apart: the full notice fits beside a title only over its action,
    // the one-line form fits a band, covering neither a header nor its action; a taller
    // window brings the full form back.
    float const band = 52;
    Harness h(480, 300);
    Toasts toasts;
    h.show([&](Ui& ui) {
        ui.begin("page", Style{}.spacing(band));
        for (int i = 0; i < 4; ++i) pageHeader(ui, "hdr" + std::to_string(i), "Games", "Games of your studios", "new", 80);
        ui.end();
        toasts.build(ui);
    });
    toasts.push(h.ui, "Developer tools unlocked", "@devlead", ToastKind::Success, 4);
    h.frame();
    std::vector<Rect> headers;
    for (int i = 0; i < 4; ++i) headers.push_back(h.ui.screenRect(&h.node("root/page/hdr" + std::to_string(i))));
    ASSERT_LT(headers[1].y - (headers[0].y + headers[0].h), band + 1);
    Node& notice = h.node("overlay/toasts/stack/t1");
    Rect const at = h.ui.screenRect(&notice);
    EXPECT_TRUE(h.ui.compactNotices);
    EXPECT_FALSE(h.ui.noticeHeld(Toasts::kStackPath));
    EXPECT_GT(notice.opacity, 0.99f);
    EXPECT_LE(at.h, band);
    for (Rect const& k : headers) EXPECT_LE(intersect(at, k).w * intersect(at, k).h, 0.0f);
    // Title and body side by side.
    Rect const title = h.ui.screenRect(&h.node("overlay/toasts/stack/t1/text/title"));
    Rect const body = h.ui.screenRect(&h.node("overlay/toasts/stack/t1/text/body"));
    EXPECT_LT(std::fabs(title.y + title.h / 2 - (body.y + body.h / 2)), 2.0f);
    EXPECT_GE(body.x, title.x + title.w);

    h.ui.setViewport(480, 900, 1);
    h.frame();
    EXPECT_FALSE(h.ui.compactNotices);
    Rect const full = h.ui.screenRect(&h.node("overlay/toasts/stack/t1"));
    EXPECT_GT(full.h, at.h + 20);
    EXPECT_GT(h.ui.screenRect(&h.node("overlay/toasts/stack/t1/text/body")).y,
              h.ui.screenRect(&h.node("overlay/toasts/stack/t1/text/title")).y + 5);
}

TEST(WidgetOverlay, OneLineNoticesTooManyForTheRoomBesideAHeaderShowTheNewestThatFit) {
    // A header fills a window as short as two one-line notices: no place is clear of it, and
    // four notices fit nowhere, even over it. The newest two show, the older two wait for
    // them to end.
    Harness h(480, 120);
    Toasts toasts;
    h.show([&](Ui& ui) {
        pageHeader(ui, "hdr", "Products & pricing", "Skyforge: Tides", "save", 120);
        toasts.build(ui);
    });
    for (int i = 1; i <= 4; ++i) toasts.push(h.ui, "Removed product " + std::to_string(i), "Save to apply.", ToastKind::Info, 4);
    h.frame();
    ASSERT_TRUE(h.ui.compactNotices);
    EXPECT_FALSE(h.ui.noticeHeld(Toasts::kStackPath)) << "every notice waits";
    Rect const window{0, 0, 480, 120};
    for (int i = 1; i <= 4; ++i) {
        std::string const id = std::string(Toasts::kStackPath) + "/t" + std::to_string(i);
        SCOPED_TRACE(id);
        bool const newest = i >= 3;
        EXPECT_EQ(h.ui.noticeHeld(id), !newest);
        if (!newest) continue;
        Rect const at = h.ui.screenRect(&h.node(id));
        EXPECT_GT(h.node(id).opacity, 0.99f);
        EXPECT_EQ(intersect(at, window).h, at.h) << "cut by the window's edge";
    }
}

TEST(WidgetOverlay, DropdownOpensPicksAndDismisses) {
    Harness h;
    int selected = 1;
    std::vector<int> changes;
    std::vector<std::string> options = {"Low", "Medium", "High"};
    h.show([&](Ui& ui) {
        ui.begin("form");
        dropdown(ui, "quality", "Quality", options, &selected, [&](int i) { changes.push_back(i); });
        dropdown(ui, "other", "Other", options, nullptr, {});
        ui.end();
    });
    EXPECT_EQ(h.node("root/form/quality/value").text, "Medium");
    EXPECT_EQ(h.node("root/form/other/value").text, "Select");
    h.clickNode("root/form/quality");
    h.frame();
    ASSERT_NE(h.ui.find("overlay/quality_menu/panel/content/options/o2"), nullptr);
    EXPECT_EQ(h.ui.focusId, "overlay/quality_menu/panel/content/options/o1");
    EXPECT_NE(h.ui.find("overlay/quality_menu/panel/content/options/o1/check"), nullptr);
    EXPECT_EQ(h.ui.find("overlay/other_menu"), nullptr);
    h.clickNode("overlay/quality_menu/panel/content/options/o1");  // the current one again
    h.frame();
    EXPECT_EQ(changes, std::vector<int>{1});
    EXPECT_EQ(h.ui.find("overlay/quality_menu"), nullptr);
    h.clickNode("root/form/quality");
    h.frame();
    h.key(Key::Escape);
    h.frame();
    EXPECT_EQ(h.ui.find("overlay/quality_menu"), nullptr);
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(selected, 1);
}

TEST(WidgetOverlay, DropdownFocusesTheCurrentRowOnceWhenItOpens) {
    Harness h;
    int selected = 17;
    std::vector<std::string> options;
    for (int i = 0; i < 20; ++i) options.push_back("Option " + std::to_string(i));
    h.show([&](Ui& ui) { dropdown(ui, "dd", "Pick", options, &selected, {}); });
    h.clickNode("root/dd");
    h.settle();
    std::string const list = "overlay/dd_menu/panel/content/options";
    Node& opts = h.node(list);
    EXPECT_LE(opts.rect.h, 420);
    EXPECT_EQ(h.ui.focusId, list + "/o17");
    float const scrolled = h.ui.state(list).scrollY;
    EXPECT_GT(scrolled, 0);
    // The user moves up; a later rebuild neither snaps the focus back nor scrolls.
    for (int i = 0; i < 10; ++i) h.key(Key::Up);
    h.settle();
    std::string const moved = h.ui.focusId;
    float const at = h.ui.state(list).scrollY;
    EXPECT_NE(moved, list + "/o17");
    h.ui.rebuildRequested = true;
    h.settle();
    EXPECT_EQ(h.ui.focusId, moved);
    EXPECT_FLOAT_EQ(h.ui.state(list).scrollY, at);
}

TEST(WidgetOverlay, DropdownOpenFlagsAreSeparatePerPath) {
    Harness h;
    std::vector<std::string> options = {"a"};
    h.show([&](Ui& ui) {
        ui.begin("left");
        dropdown(ui, "dd", "L", options, nullptr, {});
        ui.end();
        ui.begin("right");
        dropdown(ui, "dd", "R", options, nullptr, {});
        ui.end();
    });
    h.clickNode("root/left/dd");
    EXPECT_EQ(h.ui.intValue("root/left/dd#open"), 1);
    EXPECT_EQ(h.ui.intValue("root/right/dd#open"), 0);
}

TEST(WidgetOverlay, OnScreenKeyboardTypesForGamepadEditing) {
    Harness h;
    OnScreenKeyboard osk;
    osk.attach(h.ui);
    std::string value;
    bool password = false;
    h.show([&](Ui& ui) {
        TextFieldOptions o;
        o.password = password;
        textField(ui, "name", &value, o);
        osk.build(ui);
    });
    // Mouse editing never opens it.
    h.clickNode("root/name/field");
    h.frame();
    EXPECT_EQ(h.ui.find("overlay/osk"), nullptr);
    h.key(Key::Escape);
    h.frame();
    h.ui.focus("root/name/field");
    h.pad(PadButton::A);
    h.frame();
    ASSERT_NE(h.ui.find("overlay/osk/panel"), nullptr);
    EXPECT_EQ(h.ui.focusId, "overlay/osk/panel/r0/k0");
    h.pad(PadButton::A);  // "1"
    h.frame();
    EXPECT_EQ(value, "1");
    EXPECT_EQ(h.node("overlay/osk/panel/preview/t").text, "1");
    // Symbols: the euro key types its three bytes.
    h.ui.find("overlay/osk/panel/bottom/sym")->extrasOrEmpty().onClick();
    h.frame();
    h.ui.find("overlay/osk/panel/r3/k0")->extrasOrEmpty().onClick();
    EXPECT_EQ(value, "1\xE2\x82\xAC");
    EXPECT_EQ(h.node("overlay/osk/panel/r2").children.size(), 8u);
    // Shift while symbols are shown returns to upper-case letters.
    h.ui.find("overlay/osk/panel/bottom/shift")->extrasOrEmpty().onClick();
    h.frame();
    EXPECT_TRUE(osk.shift);
    EXPECT_FALSE(osk.symbols);
    EXPECT_EQ(h.node("overlay/osk/panel/r1/k0/l").text, "Q");
    h.ui.find("overlay/osk/panel/bottom/space")->extrasOrEmpty().onClick();
    h.ui.find("overlay/osk/panel/bottom/erase")->extrasOrEmpty().onClick();
    EXPECT_EQ(value, "1\xE2\x82\xAC");
    // Done closes it and the focus returns to the field.
    h.ui.find("overlay/osk/panel/bottom/done")->extrasOrEmpty().onClick();
    h.frame();
    EXPECT_EQ(h.ui.find("overlay/osk"), nullptr);
    EXPECT_EQ(h.ui.focusId, "root/name/field");
    // A password shows one star per character.
    password = true;
    h.ui.rebuildRequested = true;
    h.frame();
    h.pad(PadButton::A);
    h.frame();
    EXPECT_EQ(h.node("overlay/osk/panel/preview/t").text, "**");
    // Pad B ends editing.
    h.pad(PadButton::B);
    h.frame();
    EXPECT_TRUE(h.ui.editingId.empty());
    EXPECT_EQ(h.ui.find("overlay/osk"), nullptr);
}

TEST(WidgetOverlay, OnScreenKeyboardFitsTheWindowAtEverySizeAndZoom) {
    // Opened by the pad in small windows at large interface sizes, the keyboard lies wholly
    // inside the window: every key, the bottom row's buttons and the preview row, the focus
    // on the first key; where the window holds it, it keeps its full 780 units.
    struct Case {
        int w, h;
        float scale;
        bool fullSize;
    };
    for (Case const c : {Case{960, 600, 1.75f, false}, Case{960, 600, 2, false}, Case{1024, 640, 1.75f, false},
                         Case{1280, 720, 2, false}, Case{960, 600, 1, true}, Case{1920, 1080, 1, true},
                         Case{1920, 1080, 2, true}, Case{800, 600, 1.25f, false}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.scale));
        Harness h(c.w, c.h, c.scale);
        OnScreenKeyboard osk;
        osk.attach(h.ui);
        std::string value = "Lanterns";
        h.show([&](Ui& ui) {
            ui.box("above", Style{}.h(120));
            textField(ui, "name", &value, {});
            osk.build(ui);
        });
        h.ui.focus("root/name/field");
        h.pad(PadButton::A);
        h.settle();
        ASSERT_NE(h.ui.find("overlay/osk/panel"), nullptr);
        EXPECT_EQ(h.ui.focusId, "overlay/osk/panel/r0/k0");
        Rect const window{0, 0, static_cast<float>(c.w), static_cast<float>(c.h)};
        auto inside = [&](Rect const& r) {
            return r.x >= -0.5f && r.y >= -0.5f && r.x + r.w <= window.w + 0.5f && r.y + r.h <= window.h + 0.5f;
        };
        Node const& panel = h.node("overlay/osk/panel");
        Rect const p = h.ui.screenRect(&panel);
        EXPECT_TRUE(inside(p));
        if (c.fullSize) {
            EXPECT_NEAR(p.w, 780 * c.scale, 0.5f);
        } else {
            EXPECT_LT(p.w, 780 * c.scale);
        }
        EXPECT_TRUE(inside(h.ui.screenRect(&h.node("overlay/osk/panel/preview")))) << "the preview row";
        int controls = 0;
        for (auto const& row : panel.children)
            for (auto const& key : row->children) {
                if (!key->focusable) continue;
                ++controls;
                Rect const k = h.ui.screenRect(key.get());
                EXPECT_TRUE(inside(k)) << key->id;
                // Inside its row and the panel too: nothing is cut by them.
                EXPECT_TRUE(k.x >= p.x - 0.5f && k.x + k.w <= p.x + p.w + 0.5f && k.y + k.h <= p.y + p.h + 0.5f) << key->id;
                for (auto const& label : key->children)
                    if (label->kind == NodeKind::Text) {
                        EXPECT_FALSE(h.ui.isTextCut(label.get())) << label->id;
                    }
            }
        EXPECT_EQ(controls, 40 + 5);
    }
}

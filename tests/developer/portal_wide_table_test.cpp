// The portal's tables on a headless Ui at the widths a page can have: each row's actions stay
// within the card, the columns with a drop order go in that order, and the flexible column's
// text is given its room before a column is kept.
#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/operations/ops_widgets.h"
#include "tests/ui/ui_harness.h"
#include "ui/widgets/button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zg::features::developer;

namespace {

// A review-like table: a player, a value, a reason, a date, then two buttons.
void reviewTable(zui::Ui& ui) {
    wideTable(ui, "table", {{"Player", 150}, {"Value", 90, 2}, {"Reason", 0}, {"Submitted (UTC)", 130, 1}}, 200, [&] {
        for (int i = 0; i < 2; ++i) {
            beginTableRow(ui, "r" + std::to_string(i), 60, true);
            DeveloperTab::tableCell(ui, "who", "@orbit", 150, zui::Color{}, 0, 14);
            DeveloperTab::tableCell(ui, "v", "98000", 90, zui::Color{}, 0, 14);
            DeveloperTab::tableCell(ui, "why", "far above the player's best", 0, zui::Color{}, 0, 13);
            DeveloperTab::tableCell(ui, "at", "28 Dec 2026 21:00", 130, zui::Color{}, 0, 13);
            ui.begin("act", zui::Style{}.row().w(200).noShrink().spacing(8).justifyContent(zui::Justify::End));
            zui::button(ui, "reject", "Reject", [] {}, {});
            zui::button(ui, "approve", "Approve", [] {}, {});
            ui.end();
            ui.end();
        }
    });
}

bool shows(zui::Ui const& ui, std::string const& text) {
    for (std::string const& t : ui.collectText())
        if (t == text) return true;
    return false;
}

} // namespace

TEST(PortalWideTable, ActionsStayInTheCardAndColumnsDropInTheirOrder) {
    struct Case {
        int width;
        float scale;
        bool value, submitted;  // the dropping columns still shown
    };
    const Case cases[] = {
        {1200, 1.0f, true, true},
        {850, 1.0f, true, false},    // the date goes first
        {700, 1.0f, false, false},   // then the value
        {700, 2.0f, false, false},   // too narrow for one line: the rows wrap
        {420, 1.0f, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " px at " + std::to_string(c.scale));
        zui::test::Harness h(c.width, 600, c.scale);
        h.show([](zui::Ui& ui) { reviewTable(ui); });
        h.settle();
        zui::Rect const card = h.ui.screenRect(&h.node("root/table"));
        for (const char* row : {"r0", "r1"}) {
            for (const char* button : {"reject", "approve"}) {
                zui::Rect const b = h.ui.screenRect(&h.node(std::string("root/table/wide/rows/") + row + "/act/" + button));
                EXPECT_GE(b.x, card.x) << row << " " << button;
                EXPECT_LE(b.x + b.w, card.x + card.w + 0.5f) << row << " " << button;
                EXPECT_LE(b.y + b.h, card.y + card.h + 0.5f) << row << " " << button;
            }
        }
        EXPECT_EQ(shows(h.ui, "98000"), c.value);
        EXPECT_EQ(shows(h.ui, "28 Dec 2026 21:00"), c.submitted);
        EXPECT_TRUE(shows(h.ui, "@orbit"));
        // Nothing is left to scroll to sideways.
        zui::Node const& scroller = h.node("root/table");
        EXPECT_LE(scroller.contentWidth, scroller.rect.w + 0.5f);
    }
}

TEST(PortalWideTable, TheFlexibleTextGetsItsRoomBeforeAColumnStays) {
    // Wide enough for every column at the flexible column's least width, not at its text's.
    zui::test::Harness h(840, 600, 1.0f);
    h.show([](zui::Ui& ui) { reviewTable(ui); });
    h.settle();
    EXPECT_FALSE(h.ui.isTextCut(&h.node("root/table/wide/rows/r0/why")));
    EXPECT_FALSE(shows(h.ui, "28 Dec 2026 21:00"));
    EXPECT_TRUE(shows(h.ui, "98000"));
}

TEST(PortalWideTable, ARowWithANoteForActionsLeavesItsRoomToTheName) {
    // Narrow enough that only the name column and the actions stay: the own account's row
    // shows a short note where the others have a button.
    zui::test::Harness h(300, 600, 1.0f);
    h.show([](zui::Ui& ui) {
        wideTable(ui, "table", {{"Account", 0}, {"Joined (UTC)", 130, 1}}, 120, [&] {
            for (int i = 0; i < 2; ++i) {
                beginTableRow(ui, "u" + std::to_string(i), 60, false);
                zui::Style name = zui::Style{}.row().wGrow(1);
                name.minWidth = 96;
                ui.begin("acct", name);
                ui.text("n", i == 0 ? "Platform Administrator" : "Moss", 14, 0, zui::Color{}, 1)->ellipsisOk = true;
                ui.end();
                DeveloperTab::tableCell(ui, "joined", "28 Dec 2026 21:00", 130, zui::Color{}, 0, 13);
                ui.begin("act", zui::Style{}.row().w(120).noShrink().justifyContent(zui::Justify::End));
                if (i == 0) ui.text("you", "You", 12, 0, zui::Color{}, 1);
                else zui::button(ui, "suspend", "Suspend", [] {}, {});
                ui.end();
                ui.end();
            }
        });
    });
    h.settle();
    EXPECT_FALSE(shows(h.ui, "28 Dec 2026 21:00"));
    EXPECT_FALSE(h.ui.isTextCut(&h.node("root/table/wide/rows/u0/acct/n")));
    zui::Rect const card = h.ui.screenRect(&h.node("root/table"));
    for (const char* end : {"u0/act/you", "u1/act/suspend"}) {
        zui::Rect const r = h.ui.screenRect(&h.node(std::string("root/table/wide/rows/") + end));
        EXPECT_LE(r.x + r.w, card.x + card.w + 0.5f) << end;
    }
}

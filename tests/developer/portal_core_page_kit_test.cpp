// The portal's page kit on a headless Ui: the node ids screens and UI scripts rely on,
// and the looks that give every portal screen the same face.
#include "features/developer/portal/developer_tab.h"
#include "tests/ui/ui_harness.h"
#include "ui/fonts.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace zg::features::developer;
using zui::Color;

namespace {

// Runs the portal's static page builders one at a time on a headless Ui, then looks nodes up by id
// and compares their colours, sizes and texts. One table lists builder calls with the ids that
// must and must not exist and an optional check of looks; a second one lists statuses and the chip
// each gives. Every case has a harness of its own, so ids may repeat between cases. The accent is
// written out here as a number, so most expected accent shades do not simply follow the theme.
constexpr Color kAccent = Color::rgb(0xd4323c);

// One builder call and what it must leave in the tree under "root/".
struct KitCase {
    const char* what;
    std::function<void(zui::Ui&)> build;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    std::function<void(zui::test::Harness&)> looks;
};

// Adds the same "root/" that the loop adds to the id lists, so cases write ids relative to the
// page.
zui::Node& at(zui::test::Harness& h, std::string const& id) { return h.node("root/" + id); }

} // namespace

TEST(PortalCorePageKit, BuildersLeaveTheirIdsAndLooks) {
    auto const& t = zui::theme();
    const std::vector<KitCase> cases = {
        {"card with padding and gap",
         [](zui::Ui& ui) { DeveloperTab::card(ui, "c", [&] { ui.box("inner"); }, 24, 16); },
         {"c", "c/inner"},
         {},
         [&](zui::test::Harness& h) {
             zui::Node& n = at(h, "c");
             EXPECT_EQ(n.background, t.surface);
             EXPECT_EQ(n.radius, 14);
             // 24 and 16 are the arguments of the call above, and the one padding value goes to
             // the left as well as the bottom. The radius and the missing border are the card's
             // own.
             EXPECT_EQ(n.style.padLeft, 24);
             EXPECT_EQ(n.style.padBottom, 24);
             EXPECT_EQ(n.style.gap, 16);
             EXPECT_EQ(n.borderWidth, 0);
         }},
        {"loading row",
         [](zui::Ui& ui) { DeveloperTab::loadingRow(ui, "l", "Checking developer access"); },
         {"l", "l/s", "l/t"},
         {},
         [&](zui::test::Harness& h) {
             EXPECT_EQ(at(h, "l").style.height, 96);
             EXPECT_EQ(at(h, "l").style.gap, 12);
             EXPECT_EQ(at(h, "l/t").text, "Checking developer access");
             EXPECT_EQ(at(h, "l/t").textColor, t.textMuted);
             EXPECT_EQ(at(h, "l/t").fontSize, 14);
         }},
        {"error card with a retry",
         [](zui::Ui& ui) { DeveloperTab::errorCard(ui, "e", "The server is away.", [] {}); },
         {"e", "e/i", "e/t", "e/t/h", "e/t/m", "e/retry"},
         {},
         [&](zui::test::Harness& h) {
             // The border is the accent at alpha 0x5a, that is 90 of 255 or about 35%. This case
             // passes a callback and so gets a retry button; the next passes {} and must have
             // none.
             EXPECT_EQ(at(h, "e").borderColor, kAccent.withAlpha(0x5a));
             EXPECT_EQ(at(h, "e").borderWidth, 1);
             EXPECT_EQ(at(h, "e").radius, 14);
             EXPECT_EQ(at(h, "e/t/h").text, "Couldn't load this");
             EXPECT_EQ(at(h, "e/t/m").text, "The server is away.");
             // A message can be of any length, so the card cuts it after three lines. The notice
             // row below has no such limit.
             EXPECT_EQ(at(h, "e/t/m").maxLines, 3);
         }},
        {"error card without a retry, empty message",
         [](zui::Ui& ui) { DeveloperTab::errorCard(ui, "e", "", {}); },
         {"e/t/h", "e/t/m"},
         {"e/retry"},
         [&](zui::test::Harness& h) { EXPECT_EQ(at(h, "e/t/m").text, ""); }},
        {"notice row takes its colour at alpha 0x5a for the border",
         [](zui::Ui& ui) { DeveloperTab::noticeRow(ui, "n", 0xE193, Color::rgb(0xe0a93b), "Careful."); },
         {"n", "n/i", "n/t"},
         {},
         [&](zui::test::Harness& h) {
             EXPECT_EQ(at(h, "n").borderColor, Color::rgb(0xe0a93b).withAlpha(0x5a));
             EXPECT_EQ(at(h, "n").radius, 10);
             // The icon keeps the full colour; only the border is faded.
             EXPECT_EQ(at(h, "n/i").textColor, Color::rgb(0xe0a93b));
             EXPECT_EQ(at(h, "n/t").maxLines, 0);  // as many lines as it takes
             EXPECT_EQ(at(h, "n/t").style.widthKind, zui::SizeKind::Grow);
         }},
        {"table cells: fixed, flexible and negative widths",
         [](zui::Ui& ui) {
             // Cells need a row around them to stand side by side, and begin() must be matched by
             // end().
             ui.begin("row", zui::Style{}.row());
             DeveloperTab::tableCell(ui, "fixed", "Name", 120, zui::theme().text, 1, 13);
             DeveloperTab::tableCell(ui, "flex", "Slug", 0, zui::theme().text, 0, 13);
             DeveloperTab::tableCell(ui, "neg", "Other", -4, zui::theme().text, 0, 13);
             ui.end();
         },
         {"row/fixed", "row/flex", "row/neg"},
         {},
         [&](zui::test::Harness& h) {
             // A positive width is taken as exact pixels and may not shrink, so 120 stays 120 and
             // columns line up from row to row.
             zui::Node& fixed = at(h, "row/fixed");
             EXPECT_EQ(fixed.style.widthKind, zui::SizeKind::Pixels);
             EXPECT_EQ(fixed.style.width, 120);
             EXPECT_FALSE(fixed.style.shrink);
             EXPECT_TRUE(fixed.ellipsisOk) << "cut cells reveal their text on hover";
             // Zero and below both mean flexible: -4 is not a size but behaves just like 0. Such a
             // cell takes the free space and can shrink, though its minimum width is 96, so a
             // narrow table does not squeeze it away.
             for (const char* id : {"row/flex", "row/neg"}) {
                 zui::Node& flex = at(h, id);
                 EXPECT_EQ(flex.style.widthKind, zui::SizeKind::Grow) << id;
                 EXPECT_EQ(flex.style.minWidth, 96) << id;
                 EXPECT_TRUE(flex.style.shrink) << id;
                 EXPECT_TRUE(flex.ellipsisOk) << id;
             }
         }},
        {"label/value row with an empty value shows a dash",
         [](zui::Ui& ui) {
             zui::Node* v = DeveloperTab::keyValueRow(ui, "kv", "Account", "");
             // The flag serves as a mark: it is set through the returned pointer and found again
             // on kv/v below, which tells the value node from the row and the key.
             v->rawIdOk = true;
         },
         {"kv", "kv/k", "kv/v"},
         {},
         [&](zui::test::Harness& h) {
             EXPECT_EQ(at(h, "kv/v").text, "\u2014");
             EXPECT_TRUE(at(h, "kv/v").rawIdOk) << "the returned node is the value";
             // The key column has a fixed width, so values start at the same place in rows stacked
             // on top of each other.
             EXPECT_EQ(at(h, "kv/k").style.width, 92);
             EXPECT_EQ(at(h, "kv/k").textColor, t.textFaint);
         }},
        {"form error with an empty text adds nothing",
         [](zui::Ui& ui) { DeveloperTab::formError(ui, "err", ""); },
         {},
         {"err"},
         {}},
        {"form error in the accent colour",
         [](zui::Ui& ui) { DeveloperTab::formError(ui, "err", "That password is not correct."); },
         {"err", "err/i", "err/t"},
         {},
         [&](zui::test::Harness& h) {
             EXPECT_EQ(at(h, "err/t").textColor, t.accent);
             EXPECT_EQ(at(h, "err/t").maxLines, 4);
         }},
        {"table header without columns or trail",
         [](zui::Ui& ui) { DeveloperTab::tableHeader(ui, "th", {}, 0); },
         {"th", "th-div"},
         {"th/c0", "th/trail"},
         [&](zui::test::Harness& h) { EXPECT_EQ(at(h, "th").style.height, 36); }},
        {"table header with columns and a trail",
         [](zui::Ui& ui) { DeveloperTab::tableHeader(ui, "th", {{"Name", 0}, {"Role", 140}}, 88); },
         {"th/c0", "th/c1", "th/trail", "th-div"},
         {"th/c2"},
         [&](zui::test::Harness& h) {
             // Header columns follow the width rule of tableCell: 0 is flexible with a minimum of
             // 96, 140 is exact. That keeps titles above their cells. Ids count from c0, so two
             // columns end at c1. The trail exists here because 88 was passed; the case before
             // passes 0 and has none.
             EXPECT_EQ(at(h, "th/c0").style.minWidth, 96);
             EXPECT_EQ(at(h, "th/c1").style.width, 140);
             EXPECT_EQ(at(h, "th/trail").style.width, 88);
             EXPECT_EQ(at(h, "th/c1").textColor, t.textFaint);
         }},
        {"labelled dropdown",
         [](zui::Ui& ui) {
             // Static because the dropdown is given its address: a plain local would be gone once
             // the build call returns, while the nodes are still there to be read.
             static int selected = 1;
             DeveloperTab::selectField(ui, "sel", "Order", {"Highest first", "Lowest first"}, &selected);
         },
         {"sel", "sel/l", "sel/dd"},
         {},
         [&](zui::test::Harness& h) { EXPECT_EQ(at(h, "sel/l").text, "Order"); }},
    };
    for (KitCase const& c : cases) {
        SCOPED_TRACE(c.what);
        // A new Ui for each case, so a node left by one builder cannot satisfy or spoil the checks
        // of the next.
        zui::test::Harness h(1440, 900);
        h.show([&](zui::Ui& ui) { c.build(ui); });
        for (std::string const& id : c.present) EXPECT_NE(h.ui.find("root/" + id), nullptr) << id;
        for (std::string const& id : c.absent) EXPECT_EQ(h.ui.find("root/" + id), nullptr) << id;
        // Calling an empty std::function throws, so cases without look checks are skipped here.
        if (c.looks) c.looks(h);
    }
}

// The status is matched as it stands, including case: "approved" is green, while "Approved" has
// the same label but falls to the neutral look.
TEST(PortalCorePageKit, StatusChipsByExactStatus) {
    auto const& t = zui::theme();
    const Color green = Color::rgb(0x3dbe7a), amber = Color::rgb(0xe0a93b);
    struct Chip {
        const char* status;
        const char* label;
        Color background, text;
    };
    // Labels come from the status: the first letter is raised and underscores turn into spaces, so
    // "pending_review" reads "Pending review". A status outside the coloured groups, such as
    // "archived", still gets a chip in muted colours, and an empty one gives a chip with empty
    // text.
    const Chip chips[] = {
        {"published", "Published", green.withAlpha(0x28), t.success},
        {"approved", "Approved", green.withAlpha(0x28), t.success},
        {"Approved", "Approved", t.surfaceRaised, t.textMuted},
        {"pending_review", "Pending review", amber.withAlpha(0x28), t.warning},
        {"open", "Open", amber.withAlpha(0x28), t.warning},
        {"rolled back", "Rolled back", kAccent.withAlpha(0x2e), Color::rgb(0xf07a80)},
        {"revoked", "Revoked", kAccent.withAlpha(0x2e), Color::rgb(0xf07a80)},
        {"archived", "Archived", t.surfaceRaised, t.textMuted},
        {"", "", t.surfaceRaised, t.textMuted},
    };
    for (Chip const& chip : chips) {
        SCOPED_TRACE(chip.status);
        zui::test::Harness h(800, 600);
        h.show([&](zui::Ui& ui) { DeveloperTab::statusChip(ui, "chip", chip.status); });
        // Coloured chips use a faint wash of the hue behind stronger text: alpha 0x28 is 40 of
        // 255, about 16%, and 0x2e is 46, about 18%.
        EXPECT_EQ(h.node("root/chip").background, chip.background);
        EXPECT_EQ(h.node("root/chip/t").text, chip.label);
        EXPECT_EQ(h.node("root/chip/t").textColor, chip.text);
    }
}

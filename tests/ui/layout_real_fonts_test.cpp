// Layout, cut detection and audit with the program's real fonts.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/temp_dir.h"
#include "tests/ui/ui_harness.h"
#include "ui/utf8.h"
#include "ui/widgets/button.h"
#include "ui/widgets/list_row.h"

using namespace zui;
using zui::test::Harness;

namespace {

// A harness whose text is measured by shaping with loaded fonts instead of by a fixed advance. A
// constructor cannot end a test, so the outcome of loading is kept in ok, and each test must
// assert it before laying anything out.
struct RealFonts : Harness {
    RealFonts() {
        // The fonts are looked up below the test binary's directory, so they must have been placed
        // there for ok to become true.
        auto loaded = fonts.init(renderer, zg::test::binaryDir() / "app" / "resources" / "zenvarui" / "fonts");
        ok = loaded.has_value();
        ui.textMeasure = fontsMeasure(fonts);
    }
    // Runs before the Harness base is destroyed, so the fonts are released while the renderer they
    // were loaded with still exists.
    ~RealFonts() { fonts.shutdown(); }
    bool ok = false;
};

} // namespace

TEST(LayoutRealFonts, TextSizesComeFromShaping) {
    RealFonts h;
    ASSERT_TRUE(h.ok);
    h.show([](Ui& ui) {
        ui.begin("row", Style{}.row());
        ui.text("t", "Library", 14, 1, kWhite);
        ui.end();
        ui.begin("narrow", Style{}.w(120));
        ui.text("wrapped", "Install the latest version of every game", 14, 0, kWhite, 0);
        ui.text("cut", "Install the latest version of every game", 14, 0, kWhite, 1);
        ui.end();
    });
    Node& t = h.node("root/row/t");
    // Expected sizes are asked from the same fonts rather than written as numbers. Mind the order:
    // shape takes the font before the size, text the size before the font.
    EXPECT_FLOAT_EQ(t.rect.w, h.fonts.shape("Library", 1, 14).width);
    EXPECT_FLOAT_EQ(t.rect.h, h.fonts.metrics(1, 14).lineHeight);
    Node& w = h.node("root/narrow/wrapped");
    EXPECT_GT(w.lines.size(), 2u);
    // The half pixel above the 120 px box leaves room for rounding.
    for (auto const& l : w.lines) EXPECT_LE(l.width, 120.5f);
    EXPECT_FLOAT_EQ(w.rect.h, h.fonts.metrics(0, 14).lineHeight * static_cast<float>(w.lines.size()));
    // The same sentence in the same width counts as cut only when a line limit drops part of it;
    // wrapping alone is no cut.
    EXPECT_FALSE(h.ui.isTextCut(&w));
    Node& c = h.node("root/narrow/cut");
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_TRUE(h.ui.isTextCut(&c));
    EXPECT_LE(c.lines[0].width, 120.5f);
}

TEST(LayoutRealFonts, WidgetScreenAuditsClean) {
    RealFonts h;
    ASSERT_TRUE(h.ok);
    h.show([](Ui& ui) {
        ui.begin("page", Style{}.pad(24).spacing(12));
        ButtonOptions o;
        o.variant = ButtonVariant::Primary;
        button(ui, "play", "Play", [] {}, o);
        ListRowOptions r;
        r.title = "A friend with a long display name that will not fit in the row";
        r.subtitle = "Playing something";
        r.chevron = true;
        ui.begin("narrow", Style{}.w(260));
        listRow(ui, "row", r, [] {});
        ui.end();
        ui.end();
    });
    auto const issues = h.ui.audit();
    // Non-fatal failures, so one run lists every issue with its kind and node.
    for (auto const& i : issues) ADD_FAILURE() << i.kind << " " << i.id;
    // The row's title is cut, which list rows accept.
    EXPECT_TRUE(h.ui.isTextCut(&h.node("root/page/narrow/row/text/title")));
    EXPECT_FLOAT_EQ(h.node("root/page/play").rect.h, 44);
}

TEST(LayoutRealFonts, MiddleCutIdsStayWholeToTheAudit) {
    RealFonts h;
    ASSERT_TRUE(h.ok);
    std::string const id = "zgc_seed_0123456789abcdef_matchmaker";
    h.show([&](Ui& ui) {
        ui.begin("wide", Style{}.w(600));
        ui.text("id", id, 12, 0, kWhite, 1)->cutInMiddle = true;
        ui.end();
        ui.begin("narrow", Style{}.w(120));
        ui.text("id", id, 12, 0, kWhite, 1)->cutInMiddle = true;
        Node* accepted = ui.text("ok", id, 12, 0, kWhite, 1);
        accepted->cutInMiddle = true;
        // Accepts the cut, so the audit must not report this node as ellipsized although it is cut
        // just like its sibling.
        accepted->ellipsisOk = true;
        ui.end();
        // Cut in a row that leaves most of its width empty.
        ui.begin("row", Style{}.row().w(400));
        ui.text("label", "Client", 12, 0, kWhite, 1);
        Node* boxed = ui.text("id", id, 12, 0, kWhite, 1);
        boxed->cutInMiddle = true;
        // Accepting the ellipsis does not cover a cut made while the row still has free space: the
        // audit is expected to report that under its own kind, ellipsis-with-room.
        boxed->ellipsisOk = true;
        boxed->style.w(80);
        ui.end();
    });
    Node& whole = h.node("root/wide/id");
    ASSERT_EQ(whole.lines.size(), 1u);
    EXPECT_EQ(whole.lines[0].text, id);
    EXPECT_FALSE(h.ui.isTextCut(&whole));

    Node& cut = h.node("root/narrow/id");
    ASSERT_EQ(cut.lines.size(), 1u);
    std::string const& line = cut.lines[0].text;
    EXPECT_TRUE(line.starts_with("zgc_")) << line;
    EXPECT_TRUE(line.ends_with("maker")) << line;
    EXPECT_NE(line.find(kEllipsis), std::string::npos) << line;
    EXPECT_LE(cut.lines[0].width, 120.5f);
    // The width must be that of the joined line shaped as one string, ellipsis included.
    EXPECT_FLOAT_EQ(cut.lines[0].width, h.fonts.shape(line, 0, 12).width);
    EXPECT_TRUE(h.ui.isTextCut(&cut));
    // Cutting changes only the laid-out lines; the node keeps its full text, which collectText and
    // the audit report.
    EXPECT_EQ(cut.text, id);

    // Screen text holds the id whole; the audit sees the cut as any cut.
    auto const texts = h.ui.collectText();
    // One for each node showing the id: root/wide/id, root/narrow/id, root/narrow/ok and
    // root/row/id.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), id), 4);
    EXPECT_EQ(std::ranges::find(texts, line), texts.end());
    std::vector<std::string> found;
    for (auto const& i : h.ui.audit()) {
        // Kind and path are joined so that the counts below match both at once, and a failure
        // prints the whole list.
        found.push_back(i.kind + " " + i.id);
        if (i.kind == "ellipsized") {
            EXPECT_EQ(i.text, id);
        }
    }
    EXPECT_EQ(std::ranges::count(found, "ellipsized root/narrow/id"), 1) << testing::PrintToString(found);
    EXPECT_EQ(std::ranges::count(found, "ellipsized root/narrow/ok"), 0) << testing::PrintToString(found);
    EXPECT_EQ(std::ranges::count(found, "ellipsis-with-room root/row/id"), 1) << testing::PrintToString(found);
}

// Layout, cut detection and audit with the program's real fonts.
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/ui/ui_harness.h"
#include "ui/widgets/button.h"
#include "ui/widgets/list_row.h"

using namespace zui;
using zui::test::Harness;

namespace {

struct RealFonts : Harness {
    RealFonts() {
        auto loaded = fonts.init(renderer, zg::test::binaryDir() / "app" / "resources" / "zenvarui" / "fonts");
        ok = loaded.has_value();
        ui.textMeasure = fontsMeasure(fonts);
    }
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
    EXPECT_FLOAT_EQ(t.rect.w, h.fonts.shape("Library", 1, 14).width);
    EXPECT_FLOAT_EQ(t.rect.h, h.fonts.metrics(1, 14).lineHeight);
    Node& w = h.node("root/narrow/wrapped");
    EXPECT_GT(w.lines.size(), 2u);
    for (auto const& l : w.lines) EXPECT_LE(l.width, 120.5f);
    EXPECT_FLOAT_EQ(w.rect.h, h.fonts.metrics(0, 14).lineHeight * static_cast<float>(w.lines.size()));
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
    for (auto const& i : issues) ADD_FAILURE() << i.kind << " " << i.id;
    // The row's title is cut, which list rows accept.
    EXPECT_TRUE(h.ui.isTextCut(&h.node("root/page/narrow/row/text/title")));
    EXPECT_FLOAT_EQ(h.node("root/page/play").rect.h, 44);
}

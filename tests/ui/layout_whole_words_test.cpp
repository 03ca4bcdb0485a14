// Titles that keep whole words, and the room a sideways scroller keeps for its bar.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/ui/ui_harness.h"
#include "ui/layout.h"
#include "ui/whole_words.h"

using namespace zui;
using zui::test::Harness;

namespace {

// With the fixed advance a 40 px code point is 20 wide: "Skyforge" is 160 at full size.
constexpr const char* kTitle = "Skyforge Lanterns";

void titleIn(Ui& ui, float width, bool wholeWords) {
    ui.begin("col", Style{}.column().w(width));
    Node* t = ui.text("title", kTitle, 40, 0, kWhite, 0);
    t->style.alignSelf = Align::Stretch;
    if (wholeWords) keepWholeWords(t, 24);
    ui.end();
}

std::vector<std::string> linesOf(Node const& n) {
    std::vector<std::string> out;
    for (TextLine const& l : n.lines) out.push_back(l.text);
    return out;
}

} // namespace

TEST(WholeWordTitle, StepsDownUntilTheLongestWordFitsThenEndsItWithAnEllipsis) {
    struct Case {
        float width;
        float size;
        std::vector<std::string> lines;
    };
    // Each step is an eighth of 40 smaller; the least size is 24, where a code point is 12.
    Case const cases[] = {
        {400, 40, {"Skyforge Lanterns"}},
        {200, 40, {"Skyforge", "Lanterns"}},
        {159, 35, {"Skyforge", "Lanterns"}},
        {120, 30, {"Skyforge", "Lanterns"}},
        {100, 25, {"Skyforge", "Lanterns"}},
        {95, 24, {"Skyfor\xE2\x80\xA6", "Lanter\xE2\x80\xA6"}},
        {60, 24, {"Skyf\xE2\x80\xA6", "Lant\xE2\x80\xA6"}},
    };
    for (Case const& c : cases) {
        Harness h;
        h.show([&](Ui& ui) { titleIn(ui, c.width, true); });
        Node const& title = h.node("root/col/title");
        EXPECT_FLOAT_EQ(title.fontSize, c.size) << c.width;
        EXPECT_EQ(linesOf(title), c.lines) << c.width;
        // As high as its lines at the size it is set at, so nothing below it is covered.
        float const line = h.ui.textMeasure.lineHeight(0, c.size);
        EXPECT_FLOAT_EQ(title.rect.h, line * static_cast<float>(c.lines.size())) << c.width;
    }
}

TEST(WholeWordTitle, ATitleThatFillsItsLineLimitExactlyStaysWholeWithoutAnEllipsis) {
    struct Case {
        std::string text;
        float width;
        float size;
        std::vector<std::string> lines;
        bool cut;
    };
    // Two lines allowed. "Skyforge" is 160 wide at 40 px.
    Case const cases[] = {
        {kTitle, 200, 40, {"Skyforge", "Lanterns"}, false},
        {kTitle, 160, 40, {"Skyforge", "Lanterns"}, false},
        {kTitle, 100, 25, {"Skyforge", "Lanterns"}, false},
        {"Skyforge Lanterns Rise", 200, 40, {"Skyforge", "Lanterns\xE2\x80\xA6"}, true},
    };
    for (Case const& c : cases) {
        Harness h;
        h.show([&](Ui& ui) {
            ui.begin("col", Style{}.column().w(c.width));
            Node* t = ui.text("title", c.text, 40, 0, kWhite, 2);
            t->style.alignSelf = Align::Stretch;
            keepWholeWords(t, 24);
            ui.end();
        });
        Node const& title = h.node("root/col/title");
        EXPECT_FLOAT_EQ(title.fontSize, c.size) << c.text << " in " << c.width;
        EXPECT_EQ(linesOf(title), c.lines) << c.text << " in " << c.width;
        EXPECT_EQ(h.ui.isTextCut(&title), c.cut) << c.text << " in " << c.width;
    }
}

TEST(WholeWordTitle, PlainTextStillBreaksInsideAWordThatDoesNotFit) {
    Harness h;
    h.show([](Ui& ui) { titleIn(ui, 120, false); });
    Node const& title = h.node("root/col/title");
    EXPECT_FLOAT_EQ(title.fontSize, 40);
    EXPECT_EQ(linesOf(title), (std::vector<std::string>{"Skyfor", "ge", "Lanter", "ns"}));
}

TEST(WholeWordTitle, TakesItsFullSizeBackWhenTheWindowWidens) {
    Harness h(100, 600);
    h.show([](Ui& ui) {
        Node* t = ui.text("title", kTitle, 40, 0, kWhite, 0);
        keepWholeWords(t, 24);
    });
    EXPECT_FLOAT_EQ(h.node("root/title").fontSize, 25);
    h.ui.setViewport(800, 600, 1);
    h.frame();
    EXPECT_FLOAT_EQ(h.node("root/title").fontSize, 40);
    EXPECT_EQ(linesOf(h.node("root/title")), std::vector<std::string>{kTitle});
}

TEST(WholeWordTitle, ScalesItsStepsWithTheInterfaceSize) {
    // At 200 % the 120 logical pixels are 240 device pixels: the same step as at 100 %.
    Harness h(800, 600, 2);
    h.show([](Ui& ui) { titleIn(ui, 120, true); });
    EXPECT_FLOAT_EQ(h.node("root/col/title").fontSize, 30);
    EXPECT_EQ(linesOf(h.node("root/col/title")), (std::vector<std::string>{"Skyforge", "Lanterns"}));
}

TEST(WholeWordLines, LimitsLinesAndKeepsEveryWordWhole) {
    TextMeasure const tm = fixedAdvanceMeasure(0.5f, 1.25f);
    // 10 px text: 5 per code point, 60 wide holds 12.
    struct Case {
        std::string text;
        int maxLines;
        std::vector<std::string> lines;
    };
    Case const cases[] = {
        {"one two three four", 0, {"one two", "three four"}},
        {"one two three four", 1, {"one two\xE2\x80\xA6"}},
        {"a supercalifragilistic word", 0, {"a", "supercalifr\xE2\x80\xA6", "word"}},
        {"first\nsecond", 0, {"first", "second"}},
        // Exactly as many lines as allowed, and a line exactly as wide as the room: whole.
        {"one two three four", 2, {"one two", "three four"}},
        {"one two four", 1, {"one two four"}},
        {"one two four", 0, {"one two four"}},
    };
    for (Case const& c : cases) {
        std::vector<std::string> got;
        for (TextLine const& l : wholeWordLines(tm, c.text, 0, 10, 60, c.maxLines)) {
            EXPECT_LE(l.width, 60) << c.text;
            got.push_back(l.text);
        }
        EXPECT_EQ(got, c.lines) << c.text;
    }
}

TEST(SideScroller, KeepsRoomForItsBarBelowItsContent) {
    for (float scale : {1.0f, 2.0f}) {
        Harness h(800, 600, scale);
        h.show([](Ui& ui) {
            ui.begin("strip", Style{}.row().w(300).spacing(10).alignItems(Align::Stretch).scrollX());
            for (int i = 0; i < 4; ++i) {
                ui.begin("c" + std::to_string(i), Style{}.column().w(120).noShrink());
                ui.box("art", Style{}.h(60));
                ui.text("caption", "In your library", 16, 0, kWhite, 1);
                ui.end();
            }
            ui.end();
        });
        Node const& strip = h.node("root/strip");
        Node const& cell = h.node("root/strip/c0");
        // 60 of art and a 20 px caption, then the bar's room.
        EXPECT_FLOAT_EQ(cell.rect.h, 80 * scale) << scale;
        EXPECT_FLOAT_EQ(strip.rect.h, (80 + kSideBarRoom) * scale) << scale;
        Rect const caption = h.ui.screenRect(&h.node("root/strip/c0/caption"));
        // The bar is drawn from 6 to 3 px above the strip's bottom.
        EXPECT_LE(caption.y + caption.h, strip.rect.y + strip.rect.h - 6 * scale) << scale;
    }
}

TEST(SideScroller, AColumnScrolledSidewaysCountsTheRoomInItsContent) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("table", Style{}.column().w(200).scrollX());
        ui.box("row", Style{}.px(400, 40));
        ui.end();
    });
    EXPECT_FLOAT_EQ(h.node("root/table").rect.h, 40 + kSideBarRoom);
    EXPECT_FLOAT_EQ(h.node("root/table").contentHeight, 40 + kSideBarRoom);
}

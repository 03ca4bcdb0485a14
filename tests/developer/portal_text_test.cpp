// The developer portal's display texts and its shared form field.
#include "features/developer/portal/text_helpers.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/ui/ui_harness.h"

using namespace zg::features::developer;

// Only exactly 1 takes the singular, so -1 and 0 are plural. The lowest 64-bit value is included
// because code that negates it to print the digits would overflow.
TEST(DeveloperPortalText, CountsTrimsAndCaptions) {
    const struct {
        std::int64_t n;
        const char* text;
    } counts[] = {
        {1, "1 game"}, {0, "0 games"}, {-1, "-1 games"}, {2, "2 games"}, {1000000, "1000000 games"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808 games"},
    };
    for (const auto& c : counts) EXPECT_EQ(plural(c.n, "game", "games"), c.text) << c.n;
    EXPECT_EQ(plural(1, "person has", "people have"), "1 person has");

    // Only spaces, tabs, carriage returns and newlines are cut, and only at the ends: the double
    // space inside "two  words" stays, as do a vertical tab and a form feed.
    const struct {
        const char* in;
        const char* out;
    } trims[] = {
        {"", ""},
        {" \t\r\n ", ""},
        {"  two  words \n", "two  words"},
        {"\vname", "\vname"},
        {"name\f", "name\f"},
        {"\xC2\xA0name\xC2\xA0", "\xC2\xA0name\xC2\xA0"},  // a no-break space is not typed padding
        {"x", "x"},
    };
    for (const auto& c : trims) EXPECT_EQ(trimText(c.in), c.out) << '"' << c.in << '"';

    // Hyphens become spaces and the first character is raised; other letters keep their case, and
    // a lone hyphen gives a lone space.
    const struct {
        const char* in;
        const char* out;
    } captions[] = {
        {"", ""}, {"star", "Star"}, {"arrow-up-right", "Arrow up right"}, {"3d-box", "3d box"},
        {"Already-Up", "Already Up"}, {"-", " "},
    };
    for (const auto& c : captions) EXPECT_EQ(iconCaption(c.in), c.out) << '"' << c.in << '"';
}

// The text needs at least ten bytes with dashes after the year and the month, a month from 1 to 12
// and a day above 0; otherwise the result is empty. "2024-03-0" fails on length, while
// "2024-1x-05" passes because its month reads as 1.
TEST(DeveloperPortalText, ShortDatesReadOnlyTheDatePart) {
    const struct {
        const char* in;
        const char* out;
    } dates[] = {
        {"2024-03-05T10:00:00Z", "5 Mar 2024"},
        {"2024-03-05", "5 Mar 2024"},  // exactly ten bytes is enough
        {"2024-12-31T23:59:59+14:00", "31 Dec 2024"},  // no time-zone shift
        {"2024-01-10", "10 Jan 2024"},
        {"2024-02-31", "31 Feb 2024"},  // the day is not checked against its month
        {"abcd-07-04", "4 Jul abcd"},   // nor is the year
        {"2024-1x-05", "5 Jan 2024"},   // leading digits only, as the C library reads them
        {"2024-3-5", ""},
        {"", ""},
        {"2024-03-0", ""},
        {"2024-00-10", ""},
        {"2024-13-01", ""},
        {"2024-05-00", ""},
        {"2024-x5-05", ""},
        {"2024/03/05", ""},
    };
    for (const auto& c : dates) EXPECT_EQ(shortDate(c.in), c.out) << '"' << c.in << '"';
}

TEST(DeveloperPortalText, FormFieldsShareTheirRowEqually) {
    zui::test::Harness h(800, 600);
    std::string name = "Nova", slug, summary;
    h.show([&](zui::Ui& ui) {
        ui.begin("row", zui::Style{}.row().w(600).spacing(0));
        formField(ui, "name", &name, {.label = "Name"});
        formField(ui, "slug", &slug, {.label = "Store URL"});
        ui.end();
        ui.begin("col", zui::Style{}.column().w(300));
        formField(ui, "summary", &summary, {});
        ui.end();
    });
    // Each field sits in a wrapper named after it plus "-w". Two wrappers share the 600 wide row
    // without spacing, so each gets 300 and the second starts where the first ends.
    const zui::Rect a = h.node("root/row/name-w").rect;
    const zui::Rect b = h.node("root/row/slug-w").rect;
    EXPECT_FLOAT_EQ(a.w, 300);
    EXPECT_FLOAT_EQ(b.w, 300);
    EXPECT_FLOAT_EQ(b.x, a.x + a.w);
    EXPECT_FLOAT_EQ(h.node("root/row/name-w/name").rect.w, 300) << "the field fills its share";
    EXPECT_FLOAT_EQ(h.node("root/col/summary-w").rect.w, 300) << "alone in a column it fills the column";
}

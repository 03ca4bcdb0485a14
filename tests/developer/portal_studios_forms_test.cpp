// What the studio and store-listing forms send: only the fields that changed, the way
// the form reads its lists back, the category search and the fixed option tables.
#include "features/developer/portal/studios/listing_model.h"
#include "features/developer/portal/studios/listing_pickers.h"
#include "features/developer/portal/studios/studio_settings.h"
#include "features/developer/portal/studios/studio_tables.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace zg::features::developer;
using nlohmann::json;

namespace {

// The stored studio. The settings test starts its form from the same name, website and e-mail, so
// the two must be changed together or the untouched case stops being empty.
Org northHall() {
    Org org;
    org.id = "o1";
    org.slug = "north-hall";
    org.name = "North Hall";
    org.role = "owner";
    org.website = "https://north.example";
    org.contact_email = "hi@north.example";
    return org;
}

// The stored listing that patches are measured against. Its categories stand in the reverse of
// catalogue order on purpose: an untouched form must still produce no change.
Game listing() {
    Game g;
    g.id = "g1";
    g.org_id = "o1";
    g.slug = "skyforge";
    g.name = "Skyforge";
    g.short_description = "Fly.";
    g.developer_name = "North Hall";
    g.cover_url = "https://cdn.example/cover.png";
    g.platforms = {"linux-x64", "windows-x64"};
    g.screenshots = {"https://cdn.example/1.png", "https://cdn.example/2.png"};
    g.categories = {"rpg", "action"};
    g.multiplayer_modes = {"pvp"};
    g.status = "published";
    g.update_policy = "optional";
    g.min_client_version = "1.0.0";
    return g;
}

// The order of the rows matters: action comes before rpg, and patches list their categories in
// that order.
std::vector<Category> catalogue() {
    return {{"action", "Action", "genre", "sword"}, {"rpg", "Role-playing", "genre", ""},
            {"tactics", "Tactics", "theme", ""}, {"coop", "Co-op", "feature", "users"}};
}

ListingForm filled(Game const& g) {
    ListingForm form;
    fillListingForm(form, g);
    return form;
}

} // namespace

TEST(PortalStudiosForms, StudioSettingsSendOnlyTrimmedChanges) {
    struct Case {
        const char* what;
        std::function<void(StudioSettingsForm&)> edit;
        // A braced list of pairs that each start with a string becomes a JSON object; a list of
        // plain strings, such as {"pvp", "coop"} further down, stays an array.
        json expected;
    };
    // Values are trimmed before they are compared, so added blanks alone are no change. A website
    // of blanks trims to "", which differs from the stored address and is sent to empty the field.
    const std::vector<Case> cases = {
        {"untouched", [](StudioSettingsForm&) {}, json::object()},
        {"blanks around the name", [](StudioSettingsForm& f) { f.name = "  North Hall \t"; }, json::object()},
        {"website emptied", [](StudioSettingsForm& f) { f.website = "   "; }, {{"website", ""}}},
        {"name and e-mail",
         [](StudioSettingsForm& f) {
             f.name = " South Hall ";
             f.contactEmail = "team@south.example ";
         },
         {{"name", "South Hall"}, {"contact_email", "team@south.example"}}},
    };
    for (const Case& c : cases) {
        StudioSettingsForm form;
        form.orgId = "o1";
        form.name = "North Hall";
        form.website = "https://north.example";
        form.contactEmail = "hi@north.example";
        c.edit(form);
        // The form is compared with a newly built studio, and only members that differ enter the
        // patch.
        const json patch = studioSettingsPatch(northHall(), form);
        EXPECT_EQ(patch, c.expected) << c.what;
        // An emptied field has to travel as an empty string, not as null.
        for (const auto& [key, value] : patch.items()) EXPECT_TRUE(value.is_string()) << c.what << ": " << key;
    }
}

TEST(PortalStudiosForms, ListingSavesSendOnlyWhatTheFormChanged) {
    struct Case {
        const char* what;
        std::function<void(ListingForm&)> edit;
        json expected;
    };
    // Fields differ in what counts as a change. The name is trimmed first, but the short
    // description is sent as typed, so one trailing blank is a change. Platform text is split at
    // commas and semicolons and empty pieces are dropped; its order matters, unlike that of the
    // categories.
    const std::vector<Case> cases = {
        {"freshly filled", [](ListingForm&) {}, json::object()},
        {"blanks around name, developer, cover, date and version",
         [](ListingForm& f) {
             f.edited.name = " Skyforge ";
             f.edited.developer_name = "North Hall  ";
             f.edited.cover_url = " https://cdn.example/cover.png";
             f.edited.min_client_version = "1.0.0 ";
         },
         json::object()},
        {"blanks added to the short description",
         [](ListingForm& f) { f.edited.short_description = "Fly. "; }, {{"short_description", "Fly. "}}},
        {"platforms reordered, empty pieces dropped",
         [](ListingForm& f) { f.platformsText = "windows-x64,, linux-x64 ;"; },
         {{"platforms", {"windows-x64", "linux-x64"}}}},
        {"category removed and added again stays in catalogue order",
         [](ListingForm& f) {
             // The first call turns {rpg, action} into {action}, the second appends and gives
             // {action, rpg}. The stored order is the other way round, yet nothing is sent,
             // because the order of categories is no change.
             toggleEntry(f.edited.categories, "rpg");
             toggleEntry(f.edited.categories, "rpg");
         },
         json::object()},
        {"unknown category kept after the known ones",
         [](ListingForm& f) { f.edited.categories.push_back("zzz"); },
         {{"categories", {"action", "rpg", "zzz"}}}},
        {"status and policy from the dropdowns",
         [](ListingForm& f) {
             // The form holds row numbers and the patch carries the values of those rows: status 3
             // is "hidden", policy 1 is "required". Row 3 is the last status, which is why index
             // 99 below also gives "hidden".
             f.statusIndex = 3;
             f.policyIndex = 1;
         },
         {{"status", "hidden"}, {"update_policy", "required"}}},
        {"an index past the table reads as its last row",
         [](ListingForm& f) { f.statusIndex = 99; }, {{"status", "hidden"}}},
        {"reviews switched on", [](ListingForm& f) { f.edited.reviews_enabled = true; },
         {{"reviews_enabled", true}}},
        {"modes text normalised only where it changed",
         [](ListingForm& f) { f.modesText = "pvp;coop"; }, {{"multiplayer_modes", {"pvp", "coop"}}}},
    };
    for (const Case& c : cases) {
        // Form and stored listing come from separate calls of listing(), so an edit cannot alter
        // what the form is compared with.
        ListingForm form = filled(listing());
        c.edit(form);
        json patch = listingFormPatch(form, listing(), catalogue());
        EXPECT_EQ(patch, c.expected) << c.what;
    }
}

TEST(PortalStudiosForms, ListingOfUnknownStatusReadsAsDraftAndIsNotSent) {
    Game g = listing();
    // Neither this status nor the empty policy has a row in the dropdown tables, so both fall to
    // row 0.
    g.status = "archived";
    g.update_policy = "";
    ListingForm form = filled(g);
    EXPECT_EQ(form.statusIndex, 0);
    EXPECT_EQ(form.policyIndex, 0);
    // Row 0 means draft, which is not the stored "archived". Sending it would change the status of
    // a listing nobody edited.
    EXPECT_EQ(listingFormPatch(form, g, catalogue()), json::object()) << "nothing to save when untouched";
    form.edited.name = "Skyforge II";
    // The extra parentheses are needed: the macro would otherwise split its arguments at the comma
    // inside the braces.
    EXPECT_EQ(listingFormPatch(form, g, catalogue()), (json{{"name", "Skyforge II"}}));
    form.statusIndex = 0;  // choosing Draft sends nothing either
    // Only the status is checked, since the changed name is still part of this patch.
    EXPECT_FALSE(listingFormPatch(form, g, catalogue()).contains("status"));
}

TEST(PortalStudiosForms, ScreenshotsKeepTheirStoredEntriesWhenReordered) {
    Game g = listing();
    // The stored entries hold more than the address, and not the same members each, so a lost or
    // swapped entry is visible in the result.
    g.screenshots_json = json::array({{{"url", "https://cdn.example/1.png"}, {"thumbnail_url", "t1"}, {"mime", "image/png"}},
                                      {{"url", "https://cdn.example/2.png"}, {"thumbnail_url", "t2"}}});
    ListingForm form = filled(g);
    // Entries are found by address, not by position: "t2" moves to the front together with 2.png.
    // The third address has no stored entry and gets an object with just its url.
    form.screenshotsText = "https://cdn.example/2.png, https://cdn.example/1.png, https://cdn.example/3.png";
    const json patch = listingFormPatch(form, g, catalogue());
    // The patch is const, and indexing a const JSON object with a missing key is undefined, so the
    // key must be confirmed first.
    ASSERT_TRUE(patch.contains("screenshots"));
    EXPECT_EQ(patch["screenshots"],
              json::array({{{"url", "https://cdn.example/2.png"}, {"thumbnail_url", "t2"}},
                           {{"url", "https://cdn.example/1.png"}, {"thumbnail_url", "t1"}, {"mime", "image/png"}},
                           {{"url", "https://cdn.example/3.png"}}}));
    EXPECT_EQ(patch.size(), 1u);
}

TEST(PortalStudiosForms, CategorySearchFoldsAsciiAndTrims) {
    struct Case {
        const char* text;
        const char* query;
        bool matches;
    };
    // The query is trimmed, then looked for anywhere in the text: " AcT " is found inside
    // "tactics". A blank query matches. Only ASCII letters are folded, so the upper and lower case
    // forms of the accented letter stay different.
    const Case cases[] = {
        {"Action", " AcT ", true}, {"tactics", " AcT ", true}, {"Role-playing", "act", false},
        {"Anything", "   ", true}, {"Anything", "", true},     {"\xc3\x84rger", "\xc3\xa4", false},
        {"Co-op", "CO-O", true},
    };
    for (const Case& c : cases) EXPECT_EQ(matchesQuery(c.text, c.query), c.matches) << c.text << " / " << c.query;
}

TEST(PortalStudiosForms, ToggleRemovesTheFirstOccurrenceOnly) {
    // A list that holds an entry twice needs two toggles to lose it; the others keep their order.
    // An entry that is not in the list is added at the end.
    std::vector<std::string> list = {"rpg", "action", "rpg"};
    toggleEntry(list, "rpg");
    EXPECT_EQ(list, (std::vector<std::string>{"action", "rpg"}));
    toggleEntry(list, "coop");
    EXPECT_EQ(list, (std::vector<std::string>{"action", "rpg", "coop"}));
}

TEST(PortalStudiosForms, RoleTablesClampAndDefault) {
    struct Case {
        const char* role;
        int index;
    };
    // Unknown, empty and differently capitalised roles all give row 0, developer.
    for (const Case& c : {Case{"developer", 0}, Case{"owner", 1}, Case{"viewer", 2}, Case{"admin", 0}, Case{"", 0},
                          Case{"Owner", 0}})
        EXPECT_EQ(roleIndex(c.role), c.index) << c.role;
    // Row numbers are clamped to the nearest end: -4 gives the first role, 7 the last.
    EXPECT_EQ(roleValueAt(-4), "developer");
    EXPECT_EQ(roleValueAt(7), "viewer");
    // Descriptions do not clamp in this way: a row past the end gives the first description, not
    // the last.
    EXPECT_EQ(roleDescription(9), roleDescription(0));
    // The article brings its own trailing blank, so a role name can follow directly.
    EXPECT_EQ(roleArticle("owner"), "an ");
    EXPECT_EQ(roleArticle("viewer"), "a ");
    // Values and labels are parallel lists paired by row, so an entry added to one needs its
    // partner in the other.
    ASSERT_EQ(roleValues().size(), roleLabels().size());
    ASSERT_EQ(listingStatuses().size(), listingStatusLabels().size());
}

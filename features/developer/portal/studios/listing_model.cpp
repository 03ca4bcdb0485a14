/*
 * Converts a listing into the texts and indices that form widgets edit, and back again.
 * fillListingForm joins lists and looks up table positions; formListing splits and resolves them.
 * To find changes, the loaded listing and the form both pass through formListing before
 * listingPatch compares them, so differences that stem only from the conversion or from category
 * order cancel out. Both sides must use the same catalogue. The functions keep no state between
 * calls.
 */
#include "features/developer/portal/studios/listing_model.h"

#include <algorithm>

#include "features/developer/api/listing_patch.h"
#include "features/developer/portal/studios/studio_tables.h"
#include "features/developer/validation/form_text.h"

namespace zg::features::developer {

namespace {

bool contains(std::vector<std::string> const& list, std::string const& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Puts the chosen slugs in catalogue order and drops duplicates, so the order of clicking is not a
// change. With a catalogue of a, b, c, the choice c, x, a, c gives a, c, x.
std::vector<std::string> catalogueOrder(std::vector<Category> const& catalogue, std::vector<std::string> const& chosen) {
    std::vector<std::string> out;
    for (Category const& category : catalogue)
        if (contains(chosen, category.slug) && !contains(out, category.slug)) out.push_back(category.slug);
    // Slugs the catalogue lacks are kept at the end; otherwise saving with an unloaded catalogue
    // would remove categories.
    for (std::string const& slug : chosen)
        if (!contains(out, slug)) out.push_back(slug);
    return out;
}

} // namespace

Game formListing(Game const& edited, std::string const& platformsText, std::string const& screenshotsText,
                 std::string const& trailersText, std::string const& modesText, int statusIndex, int policyIndex,
                 std::vector<Category> const& catalogue, std::vector<std::string> const& chosen) {
    // Starting from a copy carries over the fields that have no separate text or index.
    Game out = edited;
    out.platforms = splitList(platformsText);
    out.screenshots = splitList(screenshotsText);
    out.trailers = splitList(trailersText);
    out.multiplayer_modes = splitList(modesText);
    out.status = tableValueAt(listingStatuses(), statusIndex);
    out.update_policy = tableValueAt(updatePolicies(), policyIndex);
    out.categories = catalogueOrder(catalogue, chosen);
    return out;
}

Game formListing(ListingForm const& form, std::vector<Category> const& catalogue) {
    return formListing(form.edited, form.platformsText, form.screenshotsText, form.trailersText, form.modesText,
                       form.statusIndex, form.policyIndex, catalogue, form.edited.categories);
}

// Sends a listing through the same round trip as the form, without needing a ListingForm.
Game normalizedListing(Game const& listing, std::vector<Category> const& catalogue) {
    return formListing(listing, joinComma(listing.platforms), joinComma(listing.screenshots),
                       joinComma(listing.trailers), joinComma(listing.multiplayer_modes),
                       tableIndex(listingStatuses(), listing.status), tableIndex(updatePolicies(), listing.update_policy),
                       catalogue, listing.categories);
}

void fillListingForm(ListingForm& form, Game const& listing) {
    form.edited = listing;
    form.platformsText = joinComma(listing.platforms);
    form.screenshotsText = joinComma(listing.screenshots);
    form.trailersText = joinComma(listing.trailers);
    form.modesText = joinComma(listing.multiplayer_modes);
    form.statusIndex = tableIndex(listingStatuses(), listing.status);
    form.policyIndex = tableIndex(updatePolicies(), listing.update_policy);
    form.error.clear();
}

nlohmann::json listingFormPatch(ListingForm const& form, Game const& loaded, std::vector<Category> const& catalogue) {
    // The loaded listing goes first, the edited one second.
    return listingPatch(normalizedListing(loaded, catalogue), formListing(form, catalogue));
}

} // namespace zg::features::developer

#pragma once
// What the store-listing editor stands for: the listing its form describes, the loaded
// listing passed through the same conversion, and the change a save sends.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "features/developer/portal/studio_forms.h"
#include "features/developer/records/game.h"
#include "features/developer/records/studio.h"

namespace zg::features::developer {

// The edited listing with its lists read back from the four texts, the status and the
// update policy from the two indexes (clamped into their tables) and the categories in
// catalogue order, unknown ones after them, each slug once.
Game formListing(Game const& edited, std::string const& platformsText, std::string const& screenshotsText,
                 std::string const& trailersText, std::string const& modesText, int statusIndex, int policyIndex,
                 std::vector<Category> const& catalogue, std::vector<std::string> const& chosen);
// The form listing of a form.
Game formListing(ListingForm const& form, std::vector<Category> const& catalogue);
// The loaded listing as the form would show it untouched.
Game normalizedListing(Game const& listing, std::vector<Category> const& catalogue);
// Fills the form from the listing; leaves `saving`, its ticket and the search text.
void fillListingForm(ListingForm& form, Game const& listing);
// The change a save of the form sends against the loaded listing; empty when clean.
nlohmann::json listingFormPatch(ListingForm const& form, Game const& loaded, std::vector<Category> const& catalogue);

} // namespace zg::features::developer

#pragma once
// The forms of the studio, game and store-listing screens. Plain values held by the tab.
#include <cstdint>
#include <string>

#include "features/developer/records/game.h"

namespace zg::features::developer {

// The studio-settings card of the Studios screen.
struct StudioSettingsForm {
    std::string orgId;  // the studio the form was filled from; empty when none was selected
    std::string name, website, contactEmail;
    std::string nameError, websiteError, contactError;
    std::string error;  // shown under the Studio URL hint
    bool saving = false;
    // Ticket of the save that owns `saving`. It survives a reset of the form, so the
    // answer of a save sent before the reset still updates the studio list but never
    // refills a form the developer has edited since.
    std::uint64_t saveTicket = 0;
};

// The create-studio form.
struct StudioForm {
    std::string name, slug, website, contactEmail;
    bool slugEdited = false;  // the Studio URL was typed; the name no longer drives it
    bool termsAccepted = false;
    std::string nameError, slugError, websiteError, contactError, termsError, passwordError;
    std::string formError;
};

// The store-listing editor: an edited copy of the listing with the texts of its lists.
struct ListingForm {
    Game edited;
    std::string platformsText, screenshotsText, trailersText, modesText;
    int statusIndex = 0;
    int policyIndex = 0;
    std::string categoryQuery;
    std::string error;
    bool saving = false;
    // Ticket of the save that owns `saving`; a reset of the game's state drops it.
    std::uint64_t saveTicket = 0;
};

} // namespace zg::features::developer

#pragma once
// The forms of the studio, game and store-listing screens.
#include <string>

#include "features/developer/records/game.h"

namespace zg::features::developer {

// The studio-settings card of the Studios screen.
struct StudioSettingsForm {
    std::string orgId;  // the studio the form was filled from
    std::string name, website, contactEmail;
    bool busy = false;
    std::string error;
};

// The create-studio form.
struct StudioForm {
    std::string name, slug, website, contactEmail;
    bool slugEdited = false;
    std::string error;
};

// The store-listing editor: an edited copy of the game with the texts of its lists.
struct ListingForm {
    Game game;
    bool busy = false;
    std::string error;
};

} // namespace zg::features::developer

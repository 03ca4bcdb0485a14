#pragma once
// The check of an edited store listing before it is saved.
#include "features/developer/records/game.h"

#include <string>

namespace zg::features::developer {

// Empty when acceptable, otherwise the one sentence to show at the form.
std::string validateListing(const Game& listing);

// The fields the validator judges after trimming, trimmed in place: what passed the
// check is what gets sent, so a name with a stray blank never reaches the store.
void trimListing(Game& listing);

} // namespace zg::features::developer

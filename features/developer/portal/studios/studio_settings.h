#pragma once
// The change a studio-settings save sends.
#include <nlohmann/json.hpp>

#include "features/developer/portal/studio_forms.h"
#include "features/developer/records/studio.h"

namespace zg::features::developer {

// Only the trimmed fields that differ from the studio as loaded ("name", "website",
// "contact_email", in that order); an emptied field is sent as "", never null.
nlohmann::json studioSettingsPatch(Org const& org, StudioSettingsForm const& form);

} // namespace zg::features::developer

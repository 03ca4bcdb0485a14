#pragma once
// What a notification row says: its kind's icon and a sentence made from its data.
#include "model/social.h"

#include <string>
#include <string_view>

namespace zg::features {

// The string under `key` of an object `data`; empty for anything else (a number or an
// object under the key included).
std::string notificationField(const model::Notification& n, const char* key);
// An icon-font name: "user-plus", "gamepad-2", "trophy", "shield" or "bell".
const char* notificationIconName(std::string_view type);
std::string notificationSentence(const model::Notification& n);

} // namespace zg::features

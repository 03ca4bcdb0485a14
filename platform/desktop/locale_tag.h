#pragma once
// The user's locale as a language tag ("de-DE") from the POSIX locale variables.
#include <string>
#include <string_view>

namespace zg::platform::desktop {

// "de_DE.UTF-8" -> "de-DE", "sr_RS@latin" -> "sr-RS", "fr" -> "fr";
// "C", "POSIX", "C.UTF-8", empty or malformed -> "en-US".
std::string localeTagFromPosix(std::string_view name);

// The first non-empty of LC_ALL, LC_MESSAGES and LANG, as a tag.
std::string userLocaleTag();

} // namespace zg::platform::desktop

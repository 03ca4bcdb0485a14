/*
 * Picks the user's locale from the environment and rewrites it as a language tag, checking each
 * part so that malformed names fall back to the default.
 */
#include "platform/desktop/locale_tag.h"

#include <cstdlib>

namespace zg::platform::desktop {

namespace {

constexpr const char* kDefaultTag = "en-US";

// Plain ranges are used because isalpha depends on the current C locale.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::string localeTagFromPosix(std::string_view name) {
    // language[_territory][.codeset][@modifier]
    std::size_t end = name.find_first_of(".@");
    // Without a dot or at sign, end is npos and the whole name is kept. Cutting first lets C.UTF-8
    // match as C.
    std::string_view base = name.substr(0, end);
    if (base.empty() || base == "C" || base == "POSIX") return kDefaultTag;

    std::size_t split = base.find('_');
    std::string_view language = base.substr(0, split);
    std::string_view territory = split == std::string_view::npos ? std::string_view{} : base.substr(split + 1);

    if (language.size() < 2 || language.size() > 3) return kDefaultTag;
    for (char c : language)
        if (!isAsciiLetter(c)) return kDefaultTag;
    // Tests for the underscore, not for a non-empty territory, so "de_" is refused instead of
    // passing as "de".
    if (split != std::string_view::npos) {
        if (territory.size() < 2 || territory.size() > 3) return kDefaultTag;
        // Digits are allowed for numeric regions: es_419 becomes es-419.
        for (char c : territory)
            if (!isAsciiLetter(c) && !isAsciiDigit(c)) return kDefaultTag;
    }

    std::string tag;
    for (char c : language) tag += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (!territory.empty()) {
        tag += '-';
        for (char c : territory) tag += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return tag;
}

std::string userLocaleTag() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // The first non-empty value decides even if it is unusable: LC_ALL=C with LANG=de_DE gives
        // en-US.
        if (value && value[0] != '\0') return localeTagFromPosix(value);
    }
    return kDefaultTag;
}

} // namespace zg::platform::desktop

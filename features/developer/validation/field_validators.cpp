/*
 * Decides whether single form values are acceptable, from slugs and addresses to media links and
 * key names. The checks measure bytes and share the character test and trimming of form_text; only
 * the studio name is measured in code points. They keep no state, and tests for emptiness come
 * before the ones that look at the first or last character.
 */
#include "features/developer/validation/field_validators.h"

#include "core/text.h"
#include "features/developer/validation/form_text.h"

namespace zg::features::developer {

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

bool containsAnyOf(std::string_view text, std::string_view bytes) { return text.find_first_of(bytes) != text.npos; }

// Dotted names (an e-mail domain, a web host): not empty, no leading or trailing dot,
// no empty label between two dots.
bool wellDotted(std::string_view name) {
    return !name.empty() && name.front() != '.' && name.back() != '.' && name.find("..") == name.npos;
}

const char* const kEmailMessage = "Enter a valid email address, e.g. name@example.com";
const char* const kWebsiteMessage = "Enter a web address starting with https://, e.g. https://example.com";

} // namespace

std::string validateStudioSlug(std::string_view slug) {
    if (slug.empty()) return "Enter a Studio URL.";
    if (!onlyLowerAlnumOr(slug, "-")) return "Use only lowercase letters, digits and hyphens.";
    // This comes before the length checks, so a lone "-" is told about its first character, while
    // "a" is told about the minimum length.
    if (slug.front() == '-') return "Start the Studio URL with a letter or digit.";
    if (slug.size() == 1) return "The Studio URL needs at least 2 characters.";
    if (slug.size() > 63) return "The Studio URL can have at most 63 characters.";
    return {};
}

std::string validateStudioName(std::string_view name) {
    // Surrounding spaces do not count, so a name of blanks has length 0 and is refused. The limit
    // is in code points: 128 times "é" passes although it takes 256 bytes in UTF-8.
    const std::size_t length = countCodePoints(trim(name));
    if (length < 1) return "Enter a studio name.";
    if (length > 128) return "The studio name can have at most 128 characters.";
    return {};
}

std::string validateEmail(std::string_view email) {
    const std::string address = trim(email);
    if (address.empty()) return {};
    if (address.size() < 3 || address.size() > 254) return kEmailMessage;
    // The explicit length 15 has to match the number of characters in the list; adding one without
    // raising it leaves the last unchecked.
    if (containsAnyOf(address, std::string_view(" \t\r\n<>\"(),;:[]\\", 15))) return kEmailMessage;
    const std::size_t at = address.find('@');
    if (at == std::string::npos || at == 0) return kEmailMessage;
    if (address.find('@', at + 1) != std::string::npos) return kEmailMessage;
    const std::string_view domain = std::string_view(address).substr(at + 1);
    if (domain.find('.') == domain.npos || !wellDotted(domain)) return kEmailMessage;
    return {};
}

std::string validateWebsite(std::string_view website) {
    const std::string address = trim(website);
    if (address.empty()) return {};
    // The platform stores the address in a 200-byte field.
    if (address.size() > 200) return "The website address can have at most 200 characters.";
    if (containsAnyOf(address, " \t\r\n<>\"'\\`")) return kWebsiteMessage;
    std::size_t schemeLength = 0;
    if (startsWithIgnoringCase(address, "https://")) schemeLength = 8;
    else if (startsWithIgnoringCase(address, "http://")) schemeLength = 7;
    else return kWebsiteMessage;
    const std::string_view rest = std::string_view(address).substr(schemeLength);
    const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    if (host.empty() || host.find('@') != host.npos) return kWebsiteMessage;
    const std::size_t colon = host.rfind(':');
    if (!wellDotted(colon == host.npos ? host : host.substr(0, colon))) return kWebsiteMessage;
    return {};
}

std::string validateStoreSlug(std::string_view slug) {
    if (slug.empty() || slug.size() > 64 || slug.front() == '-' || !onlyLowerAlnumOr(slug, "-"))
        return "The Store URL must start with a letter or digit and use only lowercase letters, digits and hyphens "
               "(up to 64).";
    return {};
}

std::string validateChannel(std::string_view channel) {
    if (channel.empty() || channel.size() > 32 || !onlyLowerAlnumOr(channel, "_-"))
        return "The channel must be 1-32 characters of a-z, 0-9, _ and -.";
    return {};
}

bool isValidMediaUrl(std::string_view url) {
    if (url.empty()) return true;
    if (url.size() > 512) return false;
    if (url.starts_with("/v1/media/")) return url.find("..") == url.npos;
    if (!url.starts_with("https://")) return false;
    const std::string_view rest = url.substr(8);
    if (rest.substr(0, rest.find('/')).empty()) return false;
    return !containsAnyOf(url, "\n\r \"'<>");
}

bool isValidIconName(std::string_view name) {
    // "cloud-sun" passes; "-sun", "sun-" and "cloud--sun" do not.
    return !name.empty() && name.size() <= 64 && onlyLowerAlnumOr(name, "-") && name.front() != '-' &&
           name.back() != '-' && name.find("--") == name.npos;
}

bool isValidKey(std::string_view key) { return !key.empty() && key.size() <= 64 && onlyLowerAlnumOr(key, "_"); }

bool isValidModeId(std::string_view id) { return !id.empty() && id.size() <= 32 && onlyLowerAlnumOr(id, "_"); }

} // namespace zg::features::developer

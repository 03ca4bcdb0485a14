/*
 * Judges an edited game's store page field by field and answers with the sentence for the first
 * broken rule, or with an empty text. The small predicates hold the formats of dates, platform ids
 * and versions; the URL and mode id rules come from the shared field validators. validateListing
 * trims copies and leaves the listing as it is, so trimListing has to run on the listing too
 * before it is sent. Both must cover the same six fields.
 */
#include "features/developer/validation/listing_validator.h"

#include "features/developer/validation/field_validators.h"
#include "features/developer/validation/form_text.h"

namespace zg::features::developer {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length test comes first and keeps the fixed indexes in range. Month and day are then judged
// separately, so 2024-13-01 fails on the month.
bool isReleaseDate(const std::string& date) {
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
    for (const int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!isDigit(date[i])) return false;
    const int month = (date[5] - '0') * 10 + (date[6] - '0');
    const int day = (date[8] - '0') * 10 + (date[9] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool isPlatformId(const std::string& id) {
    const std::size_t hyphen = id.find('-');
    // onlyLowerAlnumOr passes an empty text, so empty halves are refused here. The cut is at the
    // first hyphen and the second half allows only _ as an extra, so linux-x64 passes and a-b-c
    // does not.
    if (hyphen == std::string::npos || hyphen == 0 || hyphen + 1 == id.size()) return false;
    return onlyLowerAlnumOr(std::string_view(id).substr(0, hyphen), "") &&
           onlyLowerAlnumOr(std::string_view(id).substr(hyphen + 1), "_");
}

bool isSemanticVersion(const std::string& version) {
    std::size_t i = 0;
    for (int run = 0; run < 3; ++run) {
        if (run > 0) {
            if (i >= version.size() || version[i] != '.') return false;
            ++i;
        }
        const std::size_t start = i;
        while (i < version.size() && isDigit(version[i])) ++i;
        // An empty run of digits fails: 1..0 stops here, while 1.2 fails above at the missing
        // second dot.
        if (i == start) return false;
    }
    if (i == version.size()) return true;
    // 1.2.0-beta.1 goes on from here with its suffix; 1.2.0- is refused below because nothing
    // follows the sign.
    if (version[i] != '-' && version[i] != '+') return false;
    ++i;
    if (i == version.size()) return false;
    for (; i < version.size(); ++i) {
        const char c = version[i];
        const bool allowed = isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
                             c == '+';
        if (!allowed) return false;
    }
    return true;
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

} // namespace

std::string validateListing(const Game& listing) {
    const std::size_t nameLength = countCodePoints(trim(listing.name));
    if (nameLength < 1 || nameLength > 128) return "The name must be 1-128 characters.";
    // The platform's limits are bytes; the sentences keep the word a developer reads.
    if (listing.short_description.size() > 300) return "The short description must be at most 300 characters.";
    if (listing.description.size() > 20000) return "The description must be at most 20000 characters.";
    for (const std::string* url : {&listing.cover_url, &listing.hero_url, &listing.logo_url})
        if (!isValidMediaUrl(trim(*url))) return inQuotes(*url) + " must be an https URL or a /v1/media/ path.";
    for (const std::string& url : listing.screenshots)
        if (!isValidMediaUrl(url)) return "Screenshot " + inQuotes(url) + " must be an https URL or a /v1/media/ path.";
    for (const std::string& url : listing.trailers)
        if (!isValidMediaUrl(url)) return "Trailer " + inQuotes(url) + " must be an https URL or a /v1/media/ path.";
    // Counted after the URL checks, so in a list of 51 screenshots a bad URL is reported before
    // the length.
    if (listing.screenshots.size() > 50 || listing.trailers.size() > 20) return "At most 50 screenshots and 20 trailers.";
    if (const std::string date = trim(listing.release_date); !date.empty() && !isReleaseDate(date))
        return "The release date must be YYYY-MM-DD.";
    for (const std::string& platform : listing.platforms)
        if (!isPlatformId(platform)) return inQuotes(platform) + " is not a platform id (e.g. linux-x64).";
    for (const std::string& mode : listing.multiplayer_modes)
        if (!isValidModeId(mode))
            return "Multiplayer mode " + inQuotes(mode) + " must be 1-32 characters of a-z, 0-9 and _.";
    // Required, unlike the release date: an empty text has no first run of digits and fails.
    if (!isSemanticVersion(trim(listing.min_client_version)))
        return "The minimum client version must be a semantic version (e.g. 1.2.0).";
    if (listing.update_policy != "optional" && listing.update_policy != "required")
        return "The update policy must be optional or required.";
    if (listing.status != "draft" && listing.status != "published" && listing.status != "unlisted" &&
        listing.status != "hidden")
        return "Choose a status: Draft, Published, Unlisted or Hidden.";
    return {};
}

void trimListing(Game& listing) {
    for (std::string* field :
         {&listing.name, &listing.cover_url, &listing.hero_url, &listing.logo_url, &listing.release_date,
          &listing.min_client_version})
        *field = trim(*field);
}

} // namespace zg::features::developer

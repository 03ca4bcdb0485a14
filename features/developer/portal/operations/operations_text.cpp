/*
 * Turns ids, counts, action keys and names into the short texts the screens show, and checks a few
 * inputs. The functions keep no state: each works from its arguments and the constant tables here.
 * Audit labels are looked up first and fall back to a humanised key, while ids go through one
 * shared cut. Lengths are counted in bytes throughout.
 */
#include "features/developer/portal/operations/operations_text.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace zg::features::developer {
namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";

// The size has to follow the number of rows: too small does not compile, and too large leaves
// blank pairs, which would match an empty action.
constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kAuditLabels = {{
    {"auth.login.success", "Signed in"},
    {"auth.login.failure", "Sign-in failed"},
    {"auth.logout", "Signed out"},
    {"auth.register", "Account created"},
    {"auth.email_verified", "Email verified"},
    {"auth.password.change", "Password changed"},
    {"auth.password.reset", "Password reset"},
    {"dev.org.create", "Studio created"},
    {"dev.org.update", "Studio updated"},
    {"dev.org.member.set", "Studio member added or changed"},
    {"dev.org.member.remove", "Studio member removed"},
    {"dev.org.member.leave", "Left a studio"},
    {"dev.game.create", "Game created"},
    {"dev.game.update", "Game updated"},
    {"dev.credential.create", "Server credential created"},
    {"dev.credential.revoke", "Server credential revoked"},
    {"dev.modes.set", "Game modes saved"},
    {"entitlement.grant", "Game added to a library"},
    {"commerce.order.fulfilled", "Order completed"},
    {"admin.user.suspend", "Account suspended"},
    {"admin.user.restore", "Account restored"},
}};

// The limit does not include the ellipsis, which adds three bytes of UTF-8: a 36-byte id cut at 13
// comes back as 16 bytes.
std::string cut(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return std::string(text);
    return std::string(text.substr(0, bytes)) + kEllipsis;
}

} // namespace

// Nothing can be escaped inside single quotes, so each quote closes the text, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. Empty text gives '', which is still one word.
std::string shellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string publishCommand(std::string_view gameId) {
    std::string command = "zgadmin publish --game ";
    command += shellQuote(gameId);
    command += " --version '<x.y.z>' --platform linux-x64 --dir '<build-dir>' --exe '<path/to/game>'";
    command += " --channel stable --rollout 100";
    return command;
}

// The largest range is tested first. Shortening starts at 10000, so 9999 stays "9999" and 10000
// becomes "10.0k"; below that a decimal appears only when the value has a fraction.
std::string compactNumber(double value) {
    char buffer[32];
    if (value >= 1000000.0)
        std::snprintf(buffer, sizeof buffer, "%.1fM", value / 1000000.0);
    else if (value >= 10000.0)
        std::snprintf(buffer, sizeof buffer, "%.1fk", value / 1000.0);
    else if (std::floor(value) == value)
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
    else
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

std::string shortId(std::string_view id) { return cut(id, 13); }

std::string humanizeKey(std::string_view key) {
    if (key == "org") return "Studio";
    std::string text(key);
    for (char& c : text)
        if (c == '-' || c == '.' || c == '_') c = ' ';
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string auditActionLabel(std::string_view action) {
    for (auto const& [known, label] : kAuditLabels)
        if (known == action) return std::string(label);
    // Runs after the exact labels, which need the full key. What is left can still meet
    // humanizeKey's special case: "dev.org" becomes "org" and then "Studio".
    if (action.starts_with("dev.")) action.remove_prefix(4);
    return humanizeKey(action);
}

std::string rollbackMessage(std::string_view releaseId) {
    return "Release " + std::string(releaseId.substr(0, 8)) + kEllipsis + " is no longer served.";
}

std::string buildCaption(std::string_view buildId, std::int64_t fileCount) {
    std::string text = cut(buildId, 8);
    text += " \xC2\xB7 ";
    text += std::to_string(fileCount);
    // Only a count of exactly 1 takes the singular, so 0 reads "0 files".
    text += fileCount == 1 ? " file" : " files";
    return text;
}

bool blankText(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t') return false;
    return true;
}

bool credentialNameAccepted(std::string_view name) { return !blankText(name) && name.size() <= 64; }

// An exact comparison, not a parse: "{ }" with a blank inside counts as worth showing.
bool showsJson(std::string_view json) { return !json.empty() && json != "{}" && json != "null"; }

} // namespace zg::features::developer

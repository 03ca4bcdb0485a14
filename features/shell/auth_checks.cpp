/*
 * Checks a registration form before it is sent and turns error messages into sentences for the
 * sign-in card. registrationProblem runs its checks in a fixed order and stops at the first that
 * fails, so the player reads one problem at a time. friendlyMessage works on the replies instead.
 * The functions depend on their arguments alone and keep no state.
 */
#include "features/shell/auth_checks.h"

#include "features/shell/shell.h"
#include "ui/utf8.h"

namespace zg::features {

namespace {
constexpr std::size_t kMinPasswordCodePoints = 10;
constexpr std::size_t kMaxCodePrefixBytes = 32;
} // namespace

bool isPlausibleEmail(std::string_view email) {
    std::size_t const at = email.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    if (email.find('.', at + 1) == std::string_view::npos) return false;
    return email.back() != '.';
}

bool isValidHandle(std::string_view handle) {
    if (handle.size() < 3 || handle.size() > 20) return false;
    for (char c : handle)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

std::optional<std::string> registrationProblem(std::string_view email, std::string_view handle,
                                               std::string_view displayName, std::string_view password) {
    if (!isPlausibleEmail(email))
        return "Enter a valid email address, like " + std::string(kExampleEmail) + ".";
    if (!isValidHandle(handle)) return "Handles use 3 to 20 characters: lowercase letters, digits and underscores.";
    if (displayName.empty()) return "Choose a display name.";
    // Counts code points, not bytes: five two-byte letters are 10 bytes but only 5 characters, and
    // are refused.
    if (zui::utf8Length(password) < kMinPasswordCodePoints) return "Use a password with at least 10 characters.";
    return std::nullopt;
}

std::string friendlyMessage(std::string_view message) {
    if (message.empty()) return {};
    std::string result(message);
    if (message.size() > 1) {
        std::size_t const colon = message.find(": ");
        if (colon != std::string_view::npos && colon < kMaxCodePrefixBytes) {
            std::string_view const prefix = message.substr(0, colon);
            bool machineCode = true;
            for (char c : prefix)
                if (!((c >= 'a' && c <= 'z') || c == '_')) machineCode = false;
            // "bad_code: try again" has its colon at 8 and ends up as "Try again.", while "Error:
            // try again" keeps its prefix because of the capital letter.
            if (machineCode) {
                result = std::string(message.substr(colon + 2));
                // Leaves before front() and back() below would be called on an empty string.
                if (result.empty()) return {};
            }
        }
    }
    if (result.front() >= 'a' && result.front() <= 'z') result.front() = static_cast<char>(result.front() - 'a' + 'A');
    char const last = result.back();
    if (last != '!' && last != '.' && last != '?') result += '.';
    return result;
}

} // namespace zg::features

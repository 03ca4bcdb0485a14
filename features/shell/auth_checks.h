#pragma once
// The registration form's client-side checks, in the order the card reports them.
#include <optional>
#include <string>
#include <string_view>

namespace zg::features {

// An address of the documentation kind that belongs to nobody.
inline constexpr std::string_view kExampleEmail = "you@example.com";

// An "@" that is not first, a "." after it, and no "." at the end.
bool isPlausibleEmail(std::string_view email);
// 3 to 20 bytes of a-z, 0-9 and "_".
bool isValidHandle(std::string_view handle);
// The first problem of the form as the sentence the card shows; nothing when it may be sent.
std::optional<std::string> registrationProblem(std::string_view email, std::string_view handle,
                                               std::string_view displayName, std::string_view password);

} // namespace zg::features

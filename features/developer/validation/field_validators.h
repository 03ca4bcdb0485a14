#pragma once
// Checks of single form fields. Message validators return the one sentence to show, or
// an empty text when the value is acceptable; the first failing check decides.
// Predicates only say yes or no. None of them changes its argument.
#include <string>
#include <string_view>

namespace zg::features::developer {

std::string validateStudioSlug(std::string_view slug);
std::string validateStudioName(std::string_view name);
std::string validateEmail(std::string_view email);      // empty passes
std::string validateWebsite(std::string_view website);  // empty passes
std::string validateStoreSlug(std::string_view slug);
std::string validateChannel(std::string_view channel);

// An https address or a "/v1/media/" path; empty passes.
bool isValidMediaUrl(std::string_view url);
bool isValidIconName(std::string_view name);
bool isValidKey(std::string_view key);
bool isValidModeId(std::string_view id);

} // namespace zg::features::developer

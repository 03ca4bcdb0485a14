#pragma once
// Reading and checking the JSON bodies of the developer routes. A refusal names the field in
// front of its message ("name: Enter a name."), so the portal can show it under that field.
#include "tools/platform-server/http_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zg::tools {

// A string member, or empty when absent or not a string.
std::string textOf(const nlohmann::json& body, const char* key);
bool hasText(const nlohmann::json& body, const char* key);
// A boolean member, or `fallback` when absent or not a boolean.
bool boolOf(const nlohmann::json& body, const char* key, bool fallback);
// An integral member (an integral float counts), or nothing.
std::optional<std::int64_t> integerOf(const nlohmann::json& body, const char* key);
std::optional<double> numberOf(const nlohmann::json& body, const char* key);

std::string trimmed(std::string_view text);

// 400 "validation_failed" with "<field>: <message>".
HttpResponse fieldError(const std::string& field, const std::string& message);
HttpResponse notAnObject();
HttpResponse notAnArray();

// Word checks shared by the routes.
bool lowerAlnumOr(std::string_view text, std::string_view extra);
bool validSlug(std::string_view slug, std::size_t maxLength);  // a-z 0-9 "-", not starting with "-"
bool validKey(std::string_view key);                           // 1-64 of a-z 0-9 "_"
bool validWebsite(std::string_view url);                       // http(s)://host…
bool validEmailAddress(std::string_view email);
bool validMediaUrl(std::string_view url);                      // empty, https://… or /v1/media/…
std::size_t codePoints(std::string_view text);

} // namespace zg::tools

#pragma once
// The one way this program reads JSON text it did not write itself: server answers,
// realtime frames, cached copies of answers, broker requests, manifests, configuration.
// A document nested deeper than any record this program knows is refused before a value is
// built, so no later copy, comparison or dump of it can run out of stack.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zg {

// Records are a handful of levels deep; this leaves room for any sane extension.
inline constexpr std::size_t kMaxJsonDepth = 128;

// True when no array or object in `text` is nested deeper than `maxDepth` (the outermost
// value counts as depth 1). Brackets inside strings do not count; the text need not be valid.
bool jsonDepthWithin(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

// The parsed value, or a discarded value (is_discarded()) when the text is not exactly one
// JSON value or is nested deeper than `maxDepth`. Never throws for any input.
nlohmann::json parseJson(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);
nlohmann::json parseJson(std::span<const std::uint8_t> bytes, std::size_t maxDepth = kMaxJsonDepth);

} // namespace zg

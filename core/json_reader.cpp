/*
 * Both parse functions come down to one linear bracket scan of the raw text, followed by the
 * library parser only if that scan passes.
 */
#include "core/json_reader.h"

namespace zg {

bool jsonDepthWithin(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            // With maxDepth 2, "[[1]]" passes and "[[[" stops at its third bracket.
            if (++depth > maxDepth) return false;
            break;
        case ']':
        case '}':
            // A stray closing bracket must not wrap the unsigned depth; the parser rejects such
            // text later.
            if (depth > 0) --depth;
            break;
        default: break;
        }
    }
    return true;
}

nlohmann::json parseJson(std::string_view text, std::size_t maxDepth) {
    if (!jsonDepthWithin(text, maxDepth)) return nlohmann::json(nlohmann::json::value_t::discarded);
    // The final false turns exceptions off, so malformed text comes back as a discarded value.
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
}

nlohmann::json parseJson(std::span<const std::uint8_t> bytes, std::size_t maxDepth) {
    return parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), maxDepth);
}

} // namespace zg

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::netext {

// The code point that starts at `position`, which then moves past it; nothing
// for an ill-formed sequence (overlong forms, surrogates and values beyond
// U+10FFFF included), and `position` then moves one byte on.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& position);

bool isValidUtf8(std::string_view text);

// C0 and C1 control characters and DEL.
bool isControlCharacter(char32_t codePoint);

// `text` as valid UTF-8 of at most `maxBytes` bytes: every ill-formed byte
// becomes U+FFFD and the text ends on a whole character.
std::string toValidUtf8(std::string_view text, std::size_t maxBytes);

} // namespace kelvo::netext

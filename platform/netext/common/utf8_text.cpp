/*
 * Decodes UTF-8 strictly, one code point at a time, and builds validation, the control-character
 * check and lossy repair on that single decoder.
 */
#include "platform/netext/common/utf8_text.h"

namespace kelvo::netext {

namespace {
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
}

// Precondition: position < text.size(), since the lead byte is read without a bounds check.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& position)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(position);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        ++position;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        // The lead byte's bits give the length, its payload bits and the smallest value that
        // length may encode. For example, 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9, which is at
        // least 0x80 and so is accepted.
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        ++position;
        return std::nullopt;
    }
    // A sequence cut off by the end of the text.
    if (text.size() - position < length) {
        ++position;
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(position + i) & 0xC0) != 0x80) {
            ++position;
            return std::nullopt;
        }
        value = (value << 6) | (byte(position + i) & 0x3F);
    }
    // An overlong 0xC0 0x80 decodes to 0, which is below 0x80, and fails; surrogates and values
    // beyond U+10FFFF fail the same way.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        // Moving on one byte lets each continuation byte after a bad lead be examined, and
        // refused, on its own.
        ++position;
        return std::nullopt;
    }
    position += length;
    return value;
}

bool isValidUtf8(std::string_view text)
{
    for (std::size_t position = 0; position < text.size();) {
        if (!nextCodePoint(text, position))
            return false;
    }
    return true;
}

bool isControlCharacter(char32_t codePoint)
{
    // Covers 0x00 to 0x1F and 0x7F to 0x9F.
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

std::string toValidUtf8(std::string_view text, std::size_t maxBytes)
{
    std::string out;
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t start = position;
        const bool wellFormed = nextCodePoint(text, position).has_value();
        const std::string_view piece = wellFormed ? text.substr(start, position - start) : kReplacementCharacter;
        // Stops at the first piece that does not fit, so no character is ever cut. With maxBytes
        // 4, "a" followed by a bad byte gives 1 + 3 bytes, and one more replacement would make 7.
        if (out.size() + piece.size() > maxBytes)
            break;
        out.append(piece);
    }
    return out;
}

} // namespace kelvo::netext

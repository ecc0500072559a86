/*
 * Converts bytes to and from padded standard base64 using OpenSSL's block functions. Decoding
 * checks the length and every character itself before the call, then shortens the output by one
 * byte for each trailing '='.
 */
#include "platform/netext/common/base64.h"

#include <openssl/evp.h>

namespace kelvo::netext {

std::string base64Encode(const Bytes& bytes)
{
    // Four characters for each started group of three bytes: 5 bytes give 4 * ((5 + 2) / 3) = 8.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    if (bytes.empty())
        return out;
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    if (text.empty())
        return Bytes{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        // '=' is accepted only in the last one or two positions and only when it runs to the end,
        // so "QQ==" and "QUI=" pass and "Q=Q=" fails.
        const bool padding = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
        if (!alphabet && !padding)
            return std::nullopt;
    }
    Bytes out(text.size() / 4 * 3);
    const int decoded = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded < 0)
        return std::nullopt;
    std::size_t size = static_cast<std::size_t>(decoded);
    // EVP_DecodeBlock counts padded positions as output bytes, so one byte comes off for each '='.
    // "QQ==" decodes to 3 bytes and is cut to 1.
    if (text.back() == '=')
        --size;
    if (text.size() >= 2 && text[text.size() - 2] == '=')
        --size;
    out.resize(size);
    return out;
}

} // namespace kelvo::netext

/*
 * Parses a peer public key from Base64 text, checking the length and padding before decoding and
 * the byte count after.
 */
#include "host/extension/adapter/tunnel_configuration.h"

#include "platform/netext/common/base64.h"

#include <algorithm>

namespace kelvo::adapter {

namespace {
constexpr std::size_t kEncodedKeyLength = 44;
}

std::optional<PublicKey> parseBase64Key(std::string_view text)
{
    // 32 bytes make ten 3-byte groups plus 2 bytes, so 11 groups of 4 characters, 44 in all, with
    // one "=" pad.
    if (text.size() != kEncodedKeyLength || text.back() != '=')
        return std::nullopt;
    auto bytes = netext::base64Decode(text);
    if (!bytes || bytes->size() != 32)
        return std::nullopt;
    PublicKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

} // namespace kelvo::adapter

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::netext {

using Bytes = std::vector<std::uint8_t>;

std::string base64Encode(const Bytes& bytes);
// Strict standard Base64 with padding; nothing else is accepted.
std::optional<Bytes> base64Decode(std::string_view text);

} // namespace kelvo::netext

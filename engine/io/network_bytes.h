#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvo::io {

// The IP protocol number of TCP.
constexpr uint8_t kProtoTcp = 6;

// Big-endian (network order) fields inside packet headers.
inline uint16_t load16(const std::byte* p)
{
    return static_cast<uint16_t>((uint16_t(p[0]) << 8) | uint16_t(p[1]));
}

inline uint32_t load32(const std::byte* p) { return (uint32_t(load16(p)) << 16) | load16(p + 2); }

inline void store16(std::byte* p, uint16_t v)
{
    p[0] = std::byte(v >> 8);
    p[1] = std::byte(v & 0xff);
}

inline void store32(std::byte* p, uint32_t v)
{
    store16(p, uint16_t(v >> 16));
    store16(p + 2, uint16_t(v));
}

} // namespace kelvo::io

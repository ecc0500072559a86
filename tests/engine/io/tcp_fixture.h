#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kelvo::io::testing {

// A TCP/IPv4 super-packet as the kernel hands it over with TSO on:
// 10.0.0.1:12345 to 10.0.0.2:80, IP id 0x1234, sequence 4096, and a payload
// whose byte i is i * 7.
inline std::vector<std::byte> tcpSuperPacket(size_t payload, uint8_t flags, bool dontFragment = false)
{
    std::vector<std::byte> p(20 + 20 + payload);
    auto* b = reinterpret_cast<uint8_t*>(p.data());
    b[0] = 0x45;
    b[2] = uint8_t(p.size() >> 8);
    b[3] = uint8_t(p.size());
    b[4] = 0x12, b[5] = 0x34;
    b[6] = dontFragment ? 0x40 : 0;
    b[8] = 64;
    b[9] = 6;
    const uint8_t src[4] = {10, 0, 0, 1}, dst[4] = {10, 0, 0, 2};
    std::memcpy(b + 12, src, 4);
    std::memcpy(b + 16, dst, 4);
    uint8_t* tcp = b + 20;
    tcp[0] = 0x30, tcp[1] = 0x39, tcp[2] = 0x00, tcp[3] = 0x50;
    tcp[6] = 0x10;  // sequence 4096
    tcp[11] = 0x77; // acknowledgment
    tcp[12] = 5 << 4;
    tcp[13] = flags;
    tcp[14] = 0x10; // window
    for (size_t i = 0; i < payload; ++i)
        b[40 + i] = uint8_t(i * 7);
    return p;
}

} // namespace kelvo::io::testing

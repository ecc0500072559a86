#pragma once

#include "engine/io/tun_device.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvo::io {

// The virtio header the kernel puts before each TUN packet with
// IFF_VNET_HDR (host byte order). The kernel's own header cannot be
// included from C++, so its layout and values are restated here.
struct VirtioHeader {
    uint8_t flags;
    uint8_t gsoType;
    uint16_t headerLength;
    uint16_t gsoSize;
    uint16_t checksumStart;
    uint16_t checksumOffset;
};
constexpr size_t kVirtioHeaderSize = sizeof(VirtioHeader);
static_assert(kVirtioHeaderSize == 10);
constexpr uint8_t kVirtioNeedsChecksum = 1;
constexpr uint8_t kVirtioGsoNone = 0;
constexpr uint8_t kVirtioGsoTcpV4 = 1;
constexpr uint8_t kVirtioGsoUdp = 3;
constexpr uint8_t kVirtioGsoTcpV6 = 4;
constexpr uint8_t kVirtioGsoEcn = 0x80;

// Turns one packet read with a virtio header into plain IP packets in `out`
// (starting at out[filled]): finishes a partial checksum and splits a TCP
// segmentation-offload super-packet into MTU-sized segments. Returns false
// when the packet is malformed or does not fit.
bool expandOffloadedPacket(std::span<const std::byte> header, std::span<std::byte> packet,
                           std::span<PacketSlot> out, size_t& filled);

// Internet checksum helpers shared by the splitter and its tests.
uint32_t checksumAdd(std::span<const std::byte> data, uint32_t sum);
uint16_t checksumFold(uint32_t sum);

} // namespace kelvo::io

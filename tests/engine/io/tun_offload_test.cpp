#include "engine/io/tun_offload.h"

#include "tcp_fixture.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace kelvo::io;
using kelvo::io::testing::tcpSuperPacket;

namespace {

bool checksumValid(std::span<const std::byte> seg)
{
    // IPv4 header sums to zero; TCP with its pseudo header sums to zero.
    if (checksumFold(checksumAdd(seg.first(20), 0)) != 0xffff)
        return false;
    uint32_t sum = checksumAdd(seg.subspan(12, 8), 0);
    sum += 6 + uint32_t(seg.size() - 20);
    return checksumFold(checksumAdd(seg.subspan(20), sum)) == 0xffff;
}

} // namespace

TEST(TunOffload, SplitsTcpSuperPacketIntoValidSegments)
{
    auto packet = tcpSuperPacket(3000, 0x18 /* PSH|ACK */);
    VirtioHeader h{};
    h.flags = kVirtioNeedsChecksum;
    h.gsoType = kVirtioGsoTcpV4;
    h.gsoSize = 1400;
    h.checksumStart = 20;
    h.checksumOffset = 16;
    std::vector<std::byte> memory(8 * 2048);
    std::vector<PacketSlot> slots(8);
    for (size_t i = 0; i < slots.size(); ++i)
        slots[i] = {memory.data() + i * 2048, 0, 2048};
    size_t filled = 0;
    ASSERT_TRUE(expandOffloadedPacket({reinterpret_cast<std::byte*>(&h), sizeof h}, packet, slots, filled));
    ASSERT_EQ(filled, 3u);
    const size_t sizes[] = {1440, 1440, 240};
    uint32_t expectSeq = 4096;
    for (size_t i = 0; i < filled; ++i) {
        std::span<const std::byte> seg(slots[i].data, slots[i].size);
        EXPECT_EQ(seg.size(), sizes[i]);
        EXPECT_TRUE(checksumValid(seg)) << i;
        const auto* b = reinterpret_cast<const uint8_t*>(seg.data());
        EXPECT_EQ((b[2] << 8) | b[3], int(sizes[i]));
        EXPECT_EQ((b[4] << 8) | b[5], 0x1234 + int(i)); // IP id counts up
        const uint32_t seq = (uint32_t(b[24]) << 24) | (b[25] << 16) | (b[26] << 8) | b[27];
        EXPECT_EQ(seq, expectSeq);
        expectSeq += uint32_t(sizes[i] - 40);
        EXPECT_EQ(b[33] & 0x08, i == 2 ? 0x08 : 0); // PSH only on the last
        EXPECT_EQ(b[40], uint8_t((i * 1400) * 7));
    }
}

TEST(TunOffload, RejectsWhatCannotBeSplit)
{
    auto packet = tcpSuperPacket(3000, 0x10);
    VirtioHeader h{};
    h.gsoType = kVirtioGsoTcpV4;
    h.gsoSize = 1400;
    h.checksumStart = 20;
    std::vector<std::byte> memory(2 * 2048);
    std::vector<PacketSlot> slots = {{memory.data(), 0, 2048}, {memory.data() + 2048, 0, 2048}};
    size_t filled = 0;
    // Three segments do not fit in two slots.
    EXPECT_FALSE(expandOffloadedPacket({reinterpret_cast<std::byte*>(&h), sizeof h}, packet, slots, filled));
    h.gsoType = kVirtioGsoUdp;
    filled = 0;
    EXPECT_FALSE(expandOffloadedPacket({reinterpret_cast<std::byte*>(&h), sizeof h}, packet, slots, filled));
    h.gsoType = kVirtioGsoTcpV4;
    h.checksumStart = 5000; // beyond the packet
    filled = 0;
    EXPECT_FALSE(expandOffloadedPacket({reinterpret_cast<std::byte*>(&h), sizeof h}, packet, slots, filled));
}

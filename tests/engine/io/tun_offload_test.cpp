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

// The word-wise sum against the textbook one, byte pair by byte pair, for
// every length around the word size and at every starting sum that carries.
TEST(TunOffload, ChecksumMatchesThePairwiseSum)
{
    auto pairwise = [](std::span<const std::byte> data, uint32_t sum) {
        uint64_t acc = sum;
        for (size_t i = 0; i < data.size(); i += 2)
            acc += (uint32_t(data[i]) << 8) | (i + 1 < data.size() ? uint32_t(data[i + 1]) : 0);
        while (acc >> 16)
            acc = (acc & 0xffff) + (acc >> 16);
        return uint16_t(acc);
    };
    // RFC 1071's example: 00 01 f2 03 f4 f5 f6 f7 sums to ddf2.
    const std::byte example[] = {std::byte(0x00), std::byte(0x01), std::byte(0xf2), std::byte(0x03),
                                 std::byte(0xf4), std::byte(0xf5), std::byte(0xf6), std::byte(0xf7)};
    EXPECT_EQ(checksumFold(checksumAdd(example, 0)), 0xddf2);

    std::vector<std::byte> data(1500);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = std::byte(0xff - (i * 7) % 13); // mostly high bytes: many carries
    for (size_t length : {0, 1, 2, 7, 8, 9, 15, 16, 17, 63, 1499, 1500}) {
        for (uint32_t start : {0u, 0xffffu, 0xfffffff0u}) {
            const auto span = std::span<const std::byte>(data).first(length);
            EXPECT_EQ(checksumFold(checksumAdd(span, start)), pairwise(span, start)) << length << " from " << start;
        }
    }
}

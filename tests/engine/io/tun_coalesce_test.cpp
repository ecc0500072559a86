/*
 * Checks that findCoalescedRun and buildCoalescedHeader merge segments that expandOffloadedPacket
 * split from one TSO packet, and that a run stops at the first segment the kernel could not
 * regenerate from the merged packet.
 */
#include "engine/io/tun_coalesce.h"
#include "engine/io/tun_offload.h"

#include "tcp_fixture.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace kelvo::io;
using kelvo::io::testing::tcpSuperPacket;

namespace {

constexpr size_t kSlot = 2048;
constexpr size_t kSegment = 1400;
constexpr uint8_t kAck = 0x10;
constexpr uint8_t kPshAck = 0x18;

// Checksum starts after the 20-byte IPv4 header at TCP offset 16, the TCP checksum field; gsoSize
// is the 1400-byte segment payload.
VirtioHeader tsoHeader()
{
    VirtioHeader h{};
    h.flags = kVirtioNeedsChecksum;
    h.gsoType = kVirtioGsoTcpV4;
    h.gsoSize = kSegment;
    h.checksumStart = 20;
    h.checksumOffset = 16;
    return h;
}

// Segments as the sending side would have produced them.
struct Segments {
    std::vector<std::byte> memory = std::vector<std::byte>(64 * kSlot);
    std::vector<PacketSlot> slots = std::vector<PacketSlot>(64);
    size_t count = 0;

    // Splits the super-packet into 64 fixed 2048-byte slots; count receives how many segments came
    // out.
    explicit Segments(std::vector<std::byte> packet)
    {
        for (size_t i = 0; i < slots.size(); ++i)
            slots[i] = {memory.data() + i * kSlot, 0, kSlot};
        const VirtioHeader h = tsoHeader();
        EXPECT_TRUE(expandOffloadedPacket({reinterpret_cast<const std::byte*>(&h), sizeof h}, packet, slots, count));
    }
    std::span<const PacketSlot> all() const { return {slots.data(), count}; }
    uint8_t* bytes(size_t i) { return reinterpret_cast<uint8_t*>(slots[i].data); }
};

} // namespace

// Joining the segments and letting the kernel's segmentation split them
// again must give back exactly the segments that went in.
TEST(TunCoalesce, MergedRunSplitsBackIntoTheSameSegments)
{
    // 3 * 1400 + 200 = 4400 payload bytes split into 1400, 1400, 1400 and 200, so four segments.
    Segments in(tcpSuperPacket(3 * kSegment + 200, kPshAck, true));
    ASSERT_EQ(in.count, 4u);
    const CoalescedRun run = findCoalescedRun(in.all());
    ASSERT_EQ(run.count, 4u);
    EXPECT_EQ(run.segmentSize, kSegment);
    EXPECT_EQ(run.totalPayload, 3 * kSegment + 200);
    EXPECT_TRUE(run.push);

    VirtioHeader virtio{};
    std::vector<std::byte> merged(run.headerLength);
    buildCoalescedHeader(in.slots[0], run, virtio, merged.data());
    EXPECT_EQ(virtio.gsoType, kVirtioGsoTcpV4);
    EXPECT_EQ(virtio.gsoSize, kSegment);
    EXPECT_EQ(virtio.headerLength, 40);
    // Headers come from buildCoalescedHeader; only each segment's payload past headerLength is
    // appended.
    for (size_t i = 0; i < run.count; ++i)
        merged.insert(merged.end(), in.slots[i].data + run.headerLength, in.slots[i].data + in.slots[i].size);

    Segments out(merged);
    ASSERT_EQ(out.count, in.count);
    for (size_t i = 0; i < in.count; ++i) {
        ASSERT_EQ(out.slots[i].size, in.slots[i].size) << i;
        EXPECT_EQ(std::memcmp(out.slots[i].data, in.slots[i].data, in.slots[i].size), 0) << i;
    }
}

TEST(TunCoalesce, RunsEndWhereTheKernelCouldNotRebuildTheSegments)
{
    struct Case {
        const char* name;
        std::function<void(Segments&)> change;
        size_t expected;
    };
    // Offsets are within a segment whose TCP header starts at byte 20: 21 is the low source-port
    // byte, 27 the last sequence byte, 31 the last acknowledgment byte, 33 the flags. A push on
    // the first segment ends the run after it; a push on the second keeps it as the run's last.
    const Case cases[] = {
        {"untouched", [](Segments&) {}, 4},
        {"other port", [](Segments& s) { s.bytes(2)[21] ^= 1; }, 2},
        {"sequence gap", [](Segments& s) { s.bytes(1)[27] ^= 1; }, 1},
        {"other acknowledgment", [](Segments& s) { s.bytes(3)[31] ^= 1; }, 3},
        {"syn flag", [](Segments& s) { s.bytes(1)[33] |= 0x02; }, 1},
        {"push on the first", [](Segments& s) { s.bytes(0)[33] |= 0x08; }, 1},
        {"push on the second", [](Segments& s) { s.bytes(1)[33] |= 0x08; }, 2},
        {"no don't-fragment", [](Segments& s) { s.bytes(0)[6] = 0; }, 1},
        {"other TTL", [](Segments& s) { s.bytes(1)[8] = 1; }, 1},
        {"shorter middle segment", [](Segments& s) {
             // Shrinking segment 1 means segment 2's sequence no longer follows on, so the run
             // stops after the short segment; bytes 2 and 3 are updated so the IP total length
             // stays consistent.
             s.slots[1].size -= 100;
             auto* b = s.bytes(1);
             b[2] = uint8_t(s.slots[1].size >> 8), b[3] = uint8_t(s.slots[1].size);
         }, 2},
        {"not TCP", [](Segments& s) { s.bytes(0)[9] = 17; }, 1},
    };
    for (const Case& c : cases) {
        Segments in(tcpSuperPacket(3 * kSegment + 200, kAck, true));
        c.change(in);
        EXPECT_EQ(findCoalescedRun(in.all()).count, c.expected) << c.name;
    }
}

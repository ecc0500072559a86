/*
 * Decides how many TCP segments at the front of a batch a TUN device may take as one offloaded
 * super-packet, and builds that packet's headers. findCoalescedRun() parses each segment with
 * readSegment() and checks it against the first with sameFlow(). buildCoalescedHeader() then
 * rewrites the first packet's headers for the merged length and fills the virtio header, leaving
 * the payloads where they are.
 */
#include "engine/io/tun_coalesce.h"
#include "engine/io/network_bytes.h"

#include <cstring>

namespace kelvo::io {
namespace {

constexpr uint8_t kFlagAck = 0x10;
constexpr uint8_t kFlagPsh = 0x08;
constexpr uint16_t kDontFragment = 0x4000;
constexpr size_t kMaxSuperPacket = 65535;

// The TCP segment's shape, or false when it must travel alone.
struct Segment {
    size_t ipLength = 0;
    size_t tcpLength = 0;
    size_t payload = 0;
    uint32_t seq = 0;
    uint8_t flags = 0;
    bool ipv6 = false;
};

bool readSegment(const PacketSlot& p, Segment& s)
{
    const std::byte* b = p.data;
    if (p.size < 40)
        return false;
    const int version = int(b[0]) >> 4;
    if (version == 4) {
        s.ipLength = (size_t(b[0]) & 0x0f) * 4;
        const uint16_t fragment = load16(b + 6);
        // The fragment field must equal exactly Don't Fragment, so MF and the offset are zero, and
        // the total length must match the bytes read.
        if (s.ipLength < 20 || uint8_t(b[9]) != kProtoTcp || fragment != kDontFragment || load16(b + 2) != p.size)
            return false;
    } else if (version == 6) {
        s.ipLength = 40;
        s.ipv6 = true;
        // TCP must follow the fixed header directly; any extension header sends the packet alone.
        if (p.size < 60 || uint8_t(b[6]) != kProtoTcp || size_t(load16(b + 4)) + 40 != p.size)
            return false;
    } else {
        return false;
    }
    if (p.size < s.ipLength + 20)
        return false;
    const std::byte* tcp = b + s.ipLength;
    s.tcpLength = (size_t(tcp[12]) >> 4) * 4;
    if (s.tcpLength < 20 || s.ipLength + s.tcpLength > p.size)
        return false;
    s.flags = uint8_t(tcp[13]);
    // Only ACK, optionally with PSH, may be set; SYN, FIN, RST or URG segments, and segments
    // without payload, go alone.
    if ((s.flags & ~(kFlagAck | kFlagPsh)) != 0 || !(s.flags & kFlagAck))
        return false;
    s.payload = p.size - s.ipLength - s.tcpLength;
    s.seq = load32(tcp + 4);
    return s.payload > 0;
}

// Same flow and same headers apart from what differs per segment.
bool sameFlow(const PacketSlot& a, const Segment& sa, const PacketSlot& b, const Segment& sb)
{
    if (sa.ipv6 != sb.ipv6 || sa.ipLength != sb.ipLength || sa.tcpLength != sb.tcpLength)
        return false;
    const std::byte* x = a.data;
    const std::byte* y = b.data;
    // Skipped here are fields that differ per segment: IPv4 total length, identification and
    // checksum, and the IPv6 payload length; below, TCP sequence number, flags and checksum.
    if (sa.ipv6) {
        // version, traffic class, flow label; next header, hop limit; addresses
        if (std::memcmp(x, y, 4) != 0 || std::memcmp(x + 6, y + 6, 34) != 0)
            return false;
    } else {
        // version, header length, TOS; flags; TTL, protocol; addresses; options
        if (std::memcmp(x, y, 2) != 0 || x[6] != y[6] || x[8] != y[8] || x[9] != y[9] ||
            std::memcmp(x + 12, y + 12, sa.ipLength - 12) != 0)
            return false;
    }
    const std::byte* tx = x + sa.ipLength;
    const std::byte* ty = y + sb.ipLength;
    // ports, acknowledgment, data offset, window, urgent pointer, options
    return std::memcmp(tx, ty, 4) == 0 && std::memcmp(tx + 8, ty + 8, 5) == 0 && std::memcmp(tx + 14, ty + 14, 2) == 0 &&
           std::memcmp(tx + 18, ty + 18, sa.tcpLength - 18) == 0;
}

} // namespace

CoalescedRun findCoalescedRun(std::span<const PacketSlot> packets)
{
    CoalescedRun run;
    run.count = 1;
    Segment first;
    // A PSH on the first segment sends it alone, so in a run only the last segment can carry PSH.
    if (packets.empty() || !readSegment(packets[0], first) || (first.flags & kFlagPsh))
        return run;
    run.headerLength = first.ipLength + first.tcpLength;
    run.segmentSize = first.payload;
    run.totalPayload = first.payload;
    run.ipv6 = first.ipv6;
    // uint32_t wraps like TCP sequence numbers, so a run may cross zero.
    uint32_t nextSeq = first.seq + uint32_t(first.payload);
    for (size_t i = 1; i < packets.size() && i < kMaxCoalescedSegments; ++i) {
        Segment s;
        if (!readSegment(packets[i], s) || !sameFlow(packets[0], first, packets[i], s) || s.seq != nextSeq ||
            s.payload > run.segmentSize || run.headerLength + run.totalPayload + s.payload > kMaxSuperPacket)
            break;
        run.count = i + 1;
        run.totalPayload += s.payload;
        nextSeq += uint32_t(s.payload);
        if (s.flags & kFlagPsh) {
            run.push = true;
            break;
        }
        // gsoSize is the first segment's payload, so only the final segment may be shorter.
        if (s.payload < run.segmentSize)
            break; // a short segment ends a run
    }
    if (run.count == 1)
        run.headerLength = 0;
    return run;
}

void buildCoalescedHeader(const PacketSlot& first, const CoalescedRun& run, VirtioHeader& virtio, std::byte* header)
{
    const size_t ipLength = run.ipv6 ? 40 : (size_t(first.data[0]) & 0x0f) * 4;
    std::memcpy(header, first.data, run.headerLength);
    const size_t total = run.headerLength + run.totalPayload;
    const size_t l4Length = total - ipLength;
    if (run.ipv6) {
        store16(header + 4, uint16_t(l4Length));
    } else {
        store16(header + 2, uint16_t(total));
        // Zeroed before summing, so the old checksum is left out of the new one.
        store16(header + 10, 0);
        store16(header + 10, ~checksumFold(checksumAdd({header, ipLength}, 0)));
    }
    std::byte* tcp = header + ipLength;
    if (run.push)
        tcp[13] = std::byte(uint8_t(tcp[13]) | kFlagPsh);
    // The kernel finishes the checksum: it wants the pseudo-header sum here.
    uint32_t sum = run.ipv6 ? checksumAdd({header + 8, 32}, 0) : checksumAdd({header + 12, 8}, 0);
    // Pseudo-header sum of the addresses, protocol and TCP length, stored uncomplemented at TCP
    // offset 16. Example: 45 segments of 1448 behind 52 header bytes give total 65212 and l4Length
    // 65192.
    sum += kProtoTcp;
    sum += uint32_t(l4Length >> 16) + uint32_t(l4Length & 0xffff);
    store16(tcp + 16, checksumFold(sum));

    virtio = {};
    virtio.flags = kVirtioNeedsChecksum;
    virtio.gsoType = run.ipv6 ? kVirtioGsoTcpV6 : kVirtioGsoTcpV4;
    virtio.headerLength = uint16_t(run.headerLength);
    // The kernel cuts the merged payload back into segments of this size.
    virtio.gsoSize = uint16_t(run.segmentSize);
    virtio.checksumStart = uint16_t(ipLength);
    virtio.checksumOffset = 16;
}

} // namespace kelvo::io

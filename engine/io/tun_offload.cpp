/*
 * Turns a packet read with a virtio header into plain IP packets. Without segmentation offload,
 * the partial checksum is finished and the packet is copied. A TCP super-packet is cut into
 * segments of at most gsoSize payload bytes, each with its IP and TCP headers rewritten and both
 * checksums recomputed. Every result goes to out[filled], and filled advances once per packet
 * written.
 */
#include "engine/io/tun_offload.h"
#include "engine/io/network_bytes.h"

#include <bit>
#include <cstring>

namespace kelvo::io {
namespace {

constexpr uint8_t kTcpFlagFin = 0x01;
constexpr uint8_t kTcpFlagPsh = 0x08;
constexpr uint8_t kTcpFlagCwr = 0x80;

// Covers both addresses (bytes 8..39 of an IPv6 header, 12..19 of IPv4), the protocol and the TCP
// length. The length is added as two 16-bit halves so that lengths over 65535 fold correctly.
uint32_t pseudoHeaderSum(const std::byte* ip, bool v6, uint32_t l4Length)
{
    uint32_t sum = 0;
    if (v6) {
        sum = checksumAdd({ip + 8, 32}, 0);
    } else {
        sum = checksumAdd({ip + 12, 8}, 0);
    }
    sum += kProtoTcp;
    sum += l4Length >> 16;
    sum += l4Length & 0xffff;
    return sum;
}

bool copyPlain(std::span<const std::byte> packet, std::span<PacketSlot> out, size_t& filled)
{
    // A header with nothing behind it carries no packet.
    if (packet.empty() || filled >= out.size() || packet.size() > out[filled].capacity)
        return false;
    std::memcpy(out[filled].data, packet.data(), packet.size());
    out[filled].size = packet.size();
    ++filled;
    return true;
}

} // namespace

uint32_t checksumAdd(std::span<const std::byte> data, uint32_t sum)
{
    // The ones' complement sum is the same in either byte order (RFC 1071):
    // native 64-bit words are added with their carries, folded, and the
    // result swapped to network order once.
    const std::byte* p = data.data();
    size_t n = data.size();
    unsigned __int128 wide = 0;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        wide += word;
    }
    uint64_t tail = 0; // the last bytes followed by zeros, as a word of its own
    std::memcpy(&tail, p, n);
    wide += tail;
    // Adds the high 64 bits back into the low ones, plus that add's carry. Each later step halves
    // the width, and the last folds absorb carries left by the earlier ones.
    uint64_t acc = uint64_t(wide) + uint64_t(wide >> 64);
    acc += acc < uint64_t(wide >> 64);
    acc = (acc & 0xffffffff) + (acc >> 32);
    acc = (acc & 0xffff) + (acc >> 16);
    acc = (acc & 0xffff) + (acc >> 16);
    acc = (acc & 0xffff) + (acc >> 16);
    auto folded = static_cast<uint16_t>(acc);
    // On little-endian hosts the sum comes out byte-swapped: bytes 12 34 load as 0x3412, and one
    // swap gives 0x1234, the network-order value.
    if constexpr (std::endian::native == std::endian::little)
        folded = static_cast<uint16_t>((folded >> 8) | (folded << 8));
    uint64_t total = uint64_t(sum) + folded;
    return static_cast<uint32_t>((total & 0xffffffff) + (total >> 32));
}

uint16_t checksumFold(uint32_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

bool expandOffloadedPacket(std::span<const std::byte> header, std::span<std::byte> packet,
                           std::span<PacketSlot> out, size_t& filled)
{
    VirtioHeader h{};
    if (header.size() < sizeof h)
        return false;
    std::memcpy(&h, header.data(), sizeof h);
    const uint8_t gso = h.gsoType & ~kVirtioGsoEcn;

    if (gso == kVirtioGsoNone) {
        // The sum runs from checksumStart to the end of the packet and includes the field itself,
        // so whatever the field holds now is part of the result.
        if (h.flags & kVirtioNeedsChecksum) {
            const size_t start = h.checksumStart;
            const size_t field = start + h.checksumOffset;
            if (field + 2 > packet.size())
                return false;
            const uint16_t c = ~checksumFold(checksumAdd(packet.subspan(start), 0));
            store16(&packet[field], c);
        }
        return copyPlain(packet, out, filled);
    }
    if (gso != kVirtioGsoTcpV4 && gso != kVirtioGsoTcpV6)
        return false;

    const bool v6 = gso == kVirtioGsoTcpV6;
    const size_t l4 = h.checksumStart;
    // checksumStart is where TCP begins, so the IP header must be at least 20 bytes (40 for IPv6)
    // and a 20-byte TCP header must follow it.
    if (packet.size() < l4 + 20 || (v6 && l4 < 40) || (!v6 && l4 < 20))
        return false;
    const size_t tcpLen = (size_t(packet[l4 + 12]) >> 4) * 4;
    const size_t headerLen = l4 + tcpLen;
    const size_t mss = h.gsoSize;
    if (tcpLen < 20 || headerLen > packet.size() || mss == 0)
        return false;

    const std::byte* base = packet.data();
    const size_t payload = packet.size() - headerLen;
    const uint32_t seq = load32(base + l4 + 4);
    const uint16_t id = v6 ? 0 : load16(base + 4);
    const uint8_t flags = uint8_t(base[l4 + 13]);
    size_t offset = 0;
    // Runs at least once, so an empty payload still yields one segment. With 3000 payload bytes
    // and mss 1400, the chunks are 1400, 1400 and 200, at sequence offsets 0, 1400 and 2800.
    for (size_t i = 0; offset < payload || i == 0; ++i) {
        const size_t chunk = std::min(mss, payload - offset);
        const size_t total = headerLen + chunk;
        if (filled >= out.size() || total > out[filled].capacity)
            return false;
        std::byte* seg = out[filled].data;
        std::memcpy(seg, base, headerLen);
        std::memcpy(seg + headerLen, base + headerLen + offset, chunk);
        const bool last = offset + chunk >= payload;
        if (v6) {
            store16(seg + 4, uint16_t(total - 40));
        } else {
            store16(seg + 2, uint16_t(total));
            store16(seg + 4, uint16_t(id + i));
            store16(seg + 10, 0);
            store16(seg + 10, ~checksumFold(checksumAdd({seg, l4}, 0)));
        }
        std::byte* tcp = seg + l4;
        store32(tcp + 4, seq + uint32_t(offset));
        uint8_t f = flags;
        // FIN and PSH stay only on the last segment, and CWR only on the first.
        if (!last)
            f &= ~(kTcpFlagFin | kTcpFlagPsh);
        if (i > 0)
            f &= ~kTcpFlagCwr;
        tcp[13] = std::byte(f);
        store16(tcp + 16, 0);
        const uint32_t l4Length = uint32_t(tcpLen + chunk);
        uint32_t sum = pseudoHeaderSum(seg, v6, l4Length);
        sum = checksumAdd({tcp, l4Length}, sum);
        store16(tcp + 16, ~checksumFold(sum));
        out[filled].size = total;
        ++filled;
        offset += chunk;
        if (payload == 0)
            break;
    }
    return true;
}

} // namespace kelvo::io

// Feeds arbitrary bytes to the TUN packet paths: once as a packet read with
// a virtio header (split into segments), once cut into packets as they come
// out of decryption (joined into super-packets before the TUN write).
#include "engine/io/tun_coalesce.h"
#include "engine/io/tun_offload.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace kelvo::io;

namespace {
constexpr size_t kSlots = 64;
constexpr size_t kSlotSize = 2048;

void expand(const uint8_t* data, size_t size)
{
    if (size < kVirtioHeaderSize)
        return;
    std::vector<std::byte> packet(reinterpret_cast<const std::byte*>(data) + kVirtioHeaderSize,
                                  reinterpret_cast<const std::byte*>(data) + size);
    std::vector<std::byte> memory(kSlots * kSlotSize);
    std::vector<PacketSlot> slots(kSlots);
    for (size_t i = 0; i < kSlots; ++i)
        slots[i] = {memory.data() + i * kSlotSize, 0, kSlotSize};
    size_t filled = 0;
    expandOffloadedPacket({reinterpret_cast<const std::byte*>(data), kVirtioHeaderSize}, packet, slots, filled);
    if (filled > kSlots)
        std::abort();
}

// Each packet is a one-byte length (times eight, so that full-sized
// segments are reachable) followed by that many bytes.
void coalesce(const uint8_t* data, size_t size)
{
    std::vector<std::vector<std::byte>> packets;
    while (size > 0 && packets.size() < kSlots * 2) {
        const size_t length = std::min<size_t>(size_t(data[0]) * 8, size - 1);
        packets.emplace_back(reinterpret_cast<const std::byte*>(data) + 1,
                             reinterpret_cast<const std::byte*>(data) + 1 + length);
        data += 1 + length;
        size -= 1 + length;
    }
    std::vector<PacketSlot> slots;
    for (auto& p : packets)
        slots.push_back({p.data(), p.size(), p.size()});
    for (size_t next = 0; next < slots.size();) {
        const std::span<const PacketSlot> rest(slots.data() + next, slots.size() - next);
        const CoalescedRun run = findCoalescedRun(rest);
        if (run.count == 0 || run.count > rest.size() || run.count > kMaxCoalescedSegments)
            std::abort();
        if (run.count > 1) {
            if (run.headerLength > kMaxMergedHeader)
                std::abort();
            std::byte header[kMaxMergedHeader];
            VirtioHeader virtio{};
            buildCoalescedHeader(rest[0], run, virtio, header);
            for (size_t i = 0; i < run.count; ++i) {
                if (rest[i].size < run.headerLength)
                    std::abort();
            }
        }
        next += run.count;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    expand(data, size);
    coalesce(data, size);
    return 0;
}

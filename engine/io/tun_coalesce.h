#pragma once

#include "engine/io/tun_device.h"
#include "engine/io/tun_offload.h"

#include <cstddef>
#include <span>

namespace kelvo::io {

// The most segments one super-packet carries.
constexpr size_t kMaxCoalescedSegments = 64;
// The longest merged header: an IPv4 or IPv6 header plus a TCP header, both
// at their longest.
constexpr size_t kMaxMergedHeader = 60 + 60;

// Consecutive TCP segments of one flow that the kernel may take as one
// super-packet: same addresses, ports, acknowledgment, window and options,
// contiguous sequence numbers, equal payload sizes but for a shorter last.
// IPv4 segments must carry Don't Fragment, because the kernel numbers the
// segments' IP identifiers afresh from the first one.
// Each payload keeps its bytes, but the kernel computes one new checksum
// over all of them: this is for packets whose integrity is already proven
// (authenticated decryption), not for anything read off a wire.
struct CoalescedRun {
    size_t count = 0;            // packets taken from the front of the span
    size_t headerLength = 0;     // IP plus TCP header of the first packet
    size_t segmentSize = 0;      // payload bytes per segment
    size_t totalPayload = 0;
    bool ipv6 = false;
    bool push = false;           // PSH set on the last segment
};

// How many packets at the front of `packets` can travel together; count is
// 1 when the first cannot be joined with anything.
CoalescedRun findCoalescedRun(std::span<const PacketSlot> packets);

// Builds the virtio header and the merged IP+TCP header for a run (into
// `header`, at least headerLength bytes); payloads follow unchanged.
void buildCoalescedHeader(const PacketSlot& first, const CoalescedRun& run, VirtioHeader& virtio, std::byte* header);

} // namespace kelvo::io

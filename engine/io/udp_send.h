#pragma once

#include "engine/io/binding.h"
#include "engine/io/udp_calls.h"

#include <span>

namespace kelvo::io {

// Every datagram to `to`, batched with sendmmsg; a full socket buffer is
// waited out briefly. Returns 0 or a negative errno.
int sendPlain(const UdpCalls& calls, int fd, const Endpoint& to, std::span<const Datagram> packets);

// Runs of equal-sized datagrams (the last of a run may be shorter) leave as
// one segmented send (UDP_SEGMENT each), gathered from the callers' buffers.
// Returns 0, or a negative errno with `sent` set to how many leading
// datagrams did leave.
int sendSegmented(const UdpCalls& calls, int fd, const Endpoint& to, std::span<const Datagram> packets,
                  size_t& sent);

// Whether a segmented send failing with `error` means the kernel or the path
// will not take segmented sends, so that sending plain is the way on: no
// checksum offload on the way out (EIO), an older kernel or a segment wider
// than the route allows (EINVAL), a merged send over the path's limit
// (EMSGSIZE), no such option (ENOPROTOOPT).
bool segmentationRefused(int error);

} // namespace kelvo::io

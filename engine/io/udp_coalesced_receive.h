#pragma once

#include "engine/io/binding.h"
#include "engine/io/udp_calls.h"

#include <memory>
#include <span>

namespace kelvo::io {

// Receives from a socket with UDP_GRO on. Datagrams the kernel merged arrive
// as one, with their segment size in a control message, and are split here
// into the caller's slots; segments that do not fit in this call's slots are
// held for the next. One per receiving thread.
class CoalescedReceiver {
public:
    // Held segments first; with none held, one non-blocking batch from `fd`.
    // Returns how many slots were filled, -EAGAIN when nothing was waiting,
    // or a negative errno.
    int receive(const UdpCalls& calls, int fd, std::span<Datagram> out);
    bool holding() const noexcept { return next_ < count_; }

    static constexpr size_t kMergedBytes = 65536;
    static constexpr size_t kBatch = 16;

private:
    struct Merged {
        size_t offset = 0; // of the next segment, within its buffer
        size_t end = 0;
        size_t segment = 0;
        Endpoint from;
    };
    size_t handOut(std::span<Datagram> out);

    std::unique_ptr<std::byte[]> buffers_; // kBatch buffers of kMergedBytes, made on first use
    Merged merged_[kBatch];
    size_t count_ = 0;
    size_t next_ = 0;
};

} // namespace kelvo::io

#pragma once

#include "engine/io/binding.h"
#include "engine/io/unique_fd.h"
#include "engine/io/waker.h"

#include <atomic>
#include <shared_mutex>
#include <vector>

namespace kelvo::io {

// The standard binding: one IPv4 and one IPv6 socket on the same port,
// batched with recvmmsg/sendmmsg, UDP segmentation offload on send where the
// kernel has it, and large socket buffers.
class UdpBinding final : public Binding {
public:
    UdpBinding();
    ~UdpBinding() override;

    int open(uint16_t port) override;
    void close() override;
    int setFwmark(uint32_t mark) override;
    size_t receivePaths() const override;
    int receive(size_t path, std::span<Datagram> out) override;
    int send(const Endpoint& to, std::span<const Datagram> packets) override;

private:
    int sendPlain(int fd, const Endpoint& to, std::span<const Datagram> packets);
    int sendSegmented(int fd, const Endpoint& to, std::span<const Datagram> packets);
    void closeLocked();

    mutable std::shared_mutex mutex_;
    Waker waker_;
    UniqueFd v4_;
    UniqueFd v6_;
    uint32_t fwmark_ = 0;
    std::atomic<bool> gsoUsable_{true};
};

} // namespace kelvo::io

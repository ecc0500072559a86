#pragma once

#include "engine/io/binding.h"
#include "engine/io/unique_fd.h"
#include "engine/io/waker.h"

#include <atomic>
#include <shared_mutex>
#include <vector>

namespace kelvo::io {

// The standard binding: one IPv4 and one IPv6 socket on the same port,
// batched with recvmmsg/sendmmsg, and large socket buffers.
//
// UDP segmentation offload on send is off unless asked for: a receiver in
// another namespace of the same host gets the segmented datagrams whole,
// and one that has not enabled UDP_GRO (as we do not yet) loses them.
class UdpBinding final : public Binding {
public:
    explicit UdpBinding(bool segmentationOffload = false);
    ~UdpBinding() override;

    // Moving an open binding to another port keeps the old sockets until
    // the new ones are bound; receivers woken by the move get -EAGAIN.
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
    int bindPair(uint16_t port, uint32_t fwmark, UniqueFd& v4, UniqueFd& v6);

    mutable std::shared_mutex mutex_;
    Waker waker_;
    UniqueFd v4_;
    UniqueFd v6_;
    std::atomic<uint32_t> fwmark_{0};
    std::atomic<bool> gsoUsable_;
    std::atomic<bool> replacing_{false};
};

} // namespace kelvo::io

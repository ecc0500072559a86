#pragma once

#include "engine/io/binding.h"
#include "engine/io/socket_source.h"
#include "engine/io/unique_fd.h"
#include "engine/io/waker.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace kelvo::io {

// The standard binding: one IPv4 and one IPv6 socket on the same port,
// batched with recvmmsg/sendmmsg, and large socket buffers.
//
// close() retires the sockets rather than closing them: they stop being
// read but keep their port until the next open() or the binding's end. An
// open() on the same port (a rebind) binds beside them, so the port never
// falls free, and hands out what they still hold before letting them go.
// Once another port is bound they go; after a failed open they stay, so
// that the old port can be had again.
//
// UDP segmentation offload on send is off unless asked for: a receiver in
// another namespace of the same host gets the segmented datagrams whole,
// and one that has not enabled UDP_GRO (as we do not yet) loses them.
class UdpBinding final : public Binding {
public:
    // Sockets come from `source`, or are made here when it is null.
    explicit UdpBinding(bool segmentationOffload = false, std::shared_ptr<SocketSource> source = nullptr);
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
    int bindPair(uint16_t port, uint32_t fwmark, bool share, UniqueFd& v4, UniqueFd& v6);
    UniqueFd openSocket(int family, uint16_t port, uint32_t fwmark, bool share, int& error);
    void retireLocked();
    void dropRetiredLocked();
    int receiveRetired(size_t path, std::span<Datagram> out);
    static int receiveNow(int fd, std::span<Datagram> out);

    std::shared_ptr<SocketSource> source_;
    mutable std::shared_mutex mutex_;
    Waker waker_;
    UniqueFd v4_;
    UniqueFd v6_;
    std::mutex retiredMutex_; // inside mutex_ when both are taken
    UniqueFd retired_[2];      // IPv4, IPv6
    uint16_t retiredPort_ = 0;
    std::atomic<uint32_t> fwmark_{0};
    std::atomic<bool> gsoUsable_;
    std::atomic<bool> replacing_{false};
};

} // namespace kelvo::io

#pragma once

#include "engine/io/binding.h"
#include "engine/io/socket_source.h"
#include "engine/io/udp_calls.h"
#include "engine/io/udp_coalesced_receive.h"
#include "engine/io/unique_fd.h"
#include "engine/io/waker.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace kelvo::io {

// Runs of equal-sized datagrams may leave as one segmented send (UDP GSO),
// and the kernel may hand merged datagrams up as one (UDP GRO), split again
// into packets here. Each turns itself off where the kernel refuses it.
struct UdpOffloads {
    bool segmentation = true;
    bool coalescing = true;
};

// The standard binding: one IPv4 and one IPv6 socket on the same port,
// batched with recvmmsg/sendmmsg, large socket buffers and the offloads.
//
// close() retires the sockets rather than closing them: they stop being
// read but keep their port until the next open() or the binding's end. An
// open() on the same port (a rebind) binds beside them, so the port never
// falls free, and hands out what they still hold before letting them go.
// Once another port is bound they go; after a failed open they stay, so
// that the old port can be had again.
class UdpBinding final : public Binding {
public:
    // Sockets come from `source`, or are made here when it is null.
    explicit UdpBinding(UdpOffloads offloads = {}, std::shared_ptr<SocketSource> source = nullptr,
                        const UdpCalls& calls = UdpCalls::system());
    ~UdpBinding() override;

    // Moving an open binding to another port keeps the old sockets until
    // the new ones are bound; receivers woken by the move get -EAGAIN.
    int open(uint16_t port) override;
    void close() override;
    int setFwmark(uint32_t mark) override;
    size_t receivePaths() const override;
    int receive(size_t path, std::span<Datagram> out) override;
    int send(const Endpoint& to, std::span<const Datagram> packets) override;

    // Whether segmented sends are still in use (they stop at a refusal).
    bool segmenting() const noexcept { return gsoUsable_.load(std::memory_order_relaxed); }
    // Whether the socket of receive path `path` has merged receives on.
    bool coalescing(size_t path) const noexcept;

private:
    int bindPair(uint16_t port, uint32_t fwmark, bool share, UniqueFd& v4, UniqueFd& v6);
    UniqueFd openSocket(int family, uint16_t port, uint32_t fwmark, bool share, int& error);
    void retireLocked();
    void dropRetiredLocked();
    int receiveRetired(size_t path, std::span<Datagram> out);
    int receiveFrom(size_t path, int fd, std::span<Datagram> out);
    int receiveNow(int fd, std::span<Datagram> out) const;

    std::shared_ptr<SocketSource> source_;
    const UdpCalls& calls_;
    const bool coalescingWanted_;
    std::atomic<bool> coalescing_[2] = {false, false}; // of the current sockets, per path
    CoalescedReceiver coalesced_[2];                   // each used by its path's receiver only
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

#pragma once

#include "engine/io/unique_fd.h"
#include "engine/io/waker.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>

struct iovec;

namespace kelvo::io {

struct CoalescedRun;

// One IP packet slot; the caller owns the memory.
struct PacketSlot {
    std::byte* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
};

// The TUN side of the engine, built on a descriptor someone else opened.
// The device never changes the interface's MTU; it reads it to size buffers.
// When the descriptor carries virtio headers (IFF_VNET_HDR) the device takes
// them off on read, finishing checksums and splitting segmentation-offload
// super-packets, and puts a plain header on write.
class TunDevice {
public:
    static constexpr int kDefaultMtu = 1420;

    // Takes ownership of `fd`; returns null and sets `error` (negative errno)
    // when the descriptor is unusable.
    static std::unique_ptr<TunDevice> fromDescriptor(UniqueFd fd, int& error);
    ~TunDevice();

    int mtu() const noexcept { return mtu_; }
    const std::string& name() const noexcept { return name_; }
    bool hasVirtioHeader() const noexcept { return vnetHeader_; }

    // Blocks until packets arrive; fills `out` and returns how many, or a
    // negative errno (-ECANCELED after close()).
    int read(std::span<PacketSlot> out);
    // Writes each packet; returns 0 or the first negative errno. With virtio
    // headers, consecutive segments of one TCP flow go as one super-packet.
    int write(std::span<const PacketSlot> packets);
    // Wakes readers; the descriptor is released when the device is dropped.
    void close();

private:
    explicit TunDevice(UniqueFd fd);
    int readOne(std::byte* data, size_t capacity, std::span<PacketSlot> out, size_t& filled);
    int writeVector(const iovec* iov, int count);
    int writeOne(const PacketSlot& packet);
    int writeRun(std::span<const PacketSlot> packets, const CoalescedRun& run);

    UniqueFd fd_;
    Waker waker_;
    std::string name_;
    int mtu_ = kDefaultMtu;
    bool vnetHeader_ = false;
    std::unique_ptr<std::byte[]> scratch_;
};

} // namespace kelvo::io

#pragma once

#include "engine/device/session.h"
#include "engine/io/endpoint.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace kelvo::device {

class Peer;

// One packet in flight. Outbound: `size` is the IP packet at slot+16, then
// the sealed datagram at slot. Inbound: the datagram at slot, then the
// plaintext at slot+16.
struct PacketRef {
    std::byte* slot = nullptr;
    uint32_t size = 0;
    uint64_t counter = 0;
    bool ok = false;
    io::Endpoint from;
};

// Packets of one peer under one session, sealed or opened together by a
// worker and delivered in the order they were queued.
struct CryptBatch {
    enum class Kind { kEncrypt, kDecrypt };

    Kind kind = Kind::kEncrypt;
    std::shared_ptr<Peer> peer;
    std::shared_ptr<Session> session;
    std::vector<PacketRef> packets;
    size_t slotSize = 0;
    size_t mtu = 0;
    std::atomic<bool> done{false};
};

// A peer's batches in arrival order. Workers finish them out of order; one
// thread at a time (the one holding the delivery lock) hands the finished
// head batches on, so the peer sees its packets in order.
class OrderedQueue {
public:
    void push(std::shared_ptr<CryptBatch> batch);
    // Pops the head batch when it is finished.
    std::shared_ptr<CryptBatch> popFinished();
    bool headFinished();
    // Drops every batch; returns them so their slots can go back.
    std::deque<std::shared_ptr<CryptBatch>> drain();

    std::mutex delivery;

private:
    std::mutex mutex_;
    std::deque<std::shared_ptr<CryptBatch>> batches_;
};

// Delivered batches kept for reuse, so that once warm the packet paths
// allocate nothing per batch. A batch given back lets go of its peer and
// session at once: spare batches hold no keys.
class BatchRecycler {
public:
    std::shared_ptr<CryptBatch> take();
    void give(std::shared_ptr<CryptBatch> batch);

private:
    static constexpr size_t kMaxSpare = 256;
    std::mutex mutex_;
    std::vector<std::shared_ptr<CryptBatch>> spare_;
};

} // namespace kelvo::device

#pragma once

#include "engine/protocol/clock.h"

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <unordered_map>

namespace kelvo::device {

class Peer;
class Session;

// Our random 32-bit session indices: each names a peer's handshake in
// flight and then the session derived from it.
class IndexTable {
public:
    struct Entry {
        std::weak_ptr<Peer> peer;
        std::shared_ptr<Session> session;
    };

    explicit IndexTable(wg::RandomSource& random) : random_(random) {}

    // A fresh index not in use (never 0), registered for `peer`.
    uint32_t allocate(const std::shared_ptr<Peer>& peer);
    void attachSession(uint32_t index, std::shared_ptr<Session> session);
    void release(uint32_t index);
    Entry find(uint32_t index) const;
    void clear();

private:
    wg::RandomSource& random_;
    mutable std::shared_mutex mutex_;
    std::unordered_map<uint32_t, Entry> entries_;
};

} // namespace kelvo::device

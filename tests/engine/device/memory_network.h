#pragma once

#include "engine/io/binding.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kelvo::testing {

// An in-process UDP network: bindings registered under an address receive
// what others send to it. Every datagram passes `filter` first, which may
// record, alter or drop it.
class MemoryNetwork {
public:
    struct Packet {
        io::Endpoint from;
        io::Endpoint to;
        std::vector<std::byte> bytes;
    };
    using Filter = std::function<bool(Packet&)>; // false drops

    std::unique_ptr<io::Binding> bind(const std::string& address);
    void setFilter(Filter filter);
    // Hands a datagram to the binding at `to` as if it came from `from`.
    void inject(Packet packet);
    // How many datagrams of message type `type` were sent so far.
    size_t sentOfType(uint8_t type) const;
    std::vector<Packet> sent() const;

private:
    friend class MemoryBinding;
    class MemoryBinding;
    void deliver(Packet packet);

    mutable std::mutex mutex_;
    Filter filter_;
    std::map<std::string, MemoryBinding*> bound_; // by address without port
    std::vector<Packet> log_;
};

// A binding that opens once (so a device comes up) and then never again:
// what a rebind after a network change meets when nothing works.
std::unique_ptr<io::Binding> makeBindingThatNeverRebinds();

} // namespace kelvo::testing

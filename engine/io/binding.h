#pragma once

#include "engine/io/endpoint.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvo::io {

// One datagram slot: the caller owns the memory, the binding fills or reads it.
struct Datagram {
    std::byte* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    Endpoint endpoint;
};

// The UDP side of the engine. The engine drives it from several threads:
// one receiver thread per receive path, any thread may send. Tests substitute
// their own implementation.
class Binding {
public:
    virtual ~Binding() = default;

    // Opens the sockets on `port` (0 lets the system choose); returns the
    // bound port or a negative errno (-EADDRINUSE when the port is taken).
    virtual int open(uint16_t port) = 0;
    // Closes the sockets; receivers blocked in receive() return -ECANCELED.
    virtual void close() = 0;
    // Marks outgoing packets (0 clears the mark); returns 0 or a negative errno.
    virtual int setFwmark(uint32_t mark) = 0;
    // How many independent receive paths open() created.
    virtual size_t receivePaths() const = 0;
    // Blocks until datagrams arrive on path `path`; fills `out` and returns
    // how many, or a negative errno (-ECANCELED once closed).
    virtual int receive(size_t path, std::span<Datagram> out) = 0;
    // Sends every datagram to `to`; returns 0 or a negative errno.
    virtual int send(const Endpoint& to, std::span<const Datagram> packets) = 0;
};

} // namespace kelvo::io

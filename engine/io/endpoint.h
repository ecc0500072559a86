#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kelvo::io {

// A UDP peer address, IPv4 or IPv6, kept as a socket address.
class Endpoint {
public:
    Endpoint() = default;
    static std::optional<Endpoint> fromSockaddr(const sockaddr* addr, socklen_t len);
    // "a.b.c.d:port" or "[v6]:port"; numeric only.
    static std::optional<Endpoint> parse(std::string_view text);

    bool valid() const noexcept { return storage_.ss_family == AF_INET || storage_.ss_family == AF_INET6; }
    bool isV6() const noexcept { return storage_.ss_family == AF_INET6; }
    const sockaddr* sockaddrPtr() const noexcept { return reinterpret_cast<const sockaddr*>(&storage_); }
    socklen_t sockaddrLen() const noexcept;
    uint16_t port() const noexcept;
    std::string toString() const;
    // Address bytes then port bytes: what a cookie is bound to.
    std::string addressAndPortBytes() const;

    bool operator==(const Endpoint& other) const noexcept;

private:
    sockaddr_storage storage_{};
};

} // namespace kelvo::io

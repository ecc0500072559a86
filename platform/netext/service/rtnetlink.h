#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct mnl_socket;

namespace kelvo::netext {

// An address in network byte order with its family (AF_INET or AF_INET6).
struct IpAddress {
    int family = 0;
    std::uint8_t bytes[16] = {};

    std::size_t size() const { return family == AF_INET ? 4 : 16; }
};

std::optional<IpAddress> parseIpAddress(const std::string& text);

// A route in one table: out through an interface, or, without one,
// unreachable (the sender gets an immediate error and nothing is sent).
struct Route {
    IpAddress destination;
    int prefixLength = 0;
    std::uint32_t table = 0;
    int ifindex = 0; // 0: unreachable
    std::uint32_t metric = 0;
};

struct PolicyRule {
    int family = 0;
    std::uint32_t priority = 0;
    std::uint32_t table = 0;
    std::optional<std::uint32_t> fwmark; // matches packets carrying this mark
    bool invert = false;                 // "not fwmark"
    std::optional<std::uint32_t> suppressPrefixLength;
};

// Synchronous rtnetlink requests: each call sends one message and waits for
// the kernel's acknowledgement. Results are 0 or a negative errno.
class Rtnetlink {
public:
    Rtnetlink();
    ~Rtnetlink();
    Rtnetlink(const Rtnetlink&) = delete;
    Rtnetlink& operator=(const Rtnetlink&) = delete;

    bool valid() const { return socket_ != nullptr; }

    int setLinkUp(int ifindex, std::optional<int> mtu);
    int deleteLink(int ifindex);
    // The address alone: the kernel adds no route for its prefix.
    int addAddress(int ifindex, const IpAddress& address, int prefixLength);
    int deleteAddress(int ifindex, const IpAddress& address, int prefixLength);
    // Never replaces: a route already there fails with -EEXIST.
    int addRoute(const Route& route);
    int deleteRoute(const Route& route);
    int addRule(const PolicyRule& rule);
    int deleteRule(const PolicyRule& rule);

private:
    int address(int type, int flags, int ifindex, const IpAddress& address, int prefixLength);
    int route(int type, int flags, const Route& route);
    int rule(int type, int flags, const PolicyRule& rule);
    int transact(void* message);

    mnl_socket* socket_ = nullptr;
    std::uint32_t portId_ = 0;
    std::uint32_t sequence_ = 0;
};

} // namespace kelvo::netext

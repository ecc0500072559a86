/*
 * Converts UDP peer addresses between socket addresses, numeric text and byte strings, and
 * compares them. IPv6 input, whether from the kernel or from parse(), goes through fromSockaddr(),
 * which turns IPv4-mapped addresses into plain IPv4, so one peer gives the same text, bytes and
 * equality however it arrived. A default-constructed endpoint has family 0, which valid() rejects
 * and the accessors treat as empty.
 */
#include "engine/io/endpoint.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstring>

namespace kelvo::io {

std::optional<Endpoint> Endpoint::fromSockaddr(const sockaddr* addr, socklen_t len)
{
    Endpoint e;
    // Only the bytes of the matching sockaddr type are copied; a shorter len or any other family
    // gives nullopt.
    if (addr->sa_family == AF_INET && len >= sizeof(sockaddr_in))
        std::memcpy(&e.storage_, addr, sizeof(sockaddr_in));
    else if (addr->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6))
        std::memcpy(&e.storage_, addr, sizeof(sockaddr_in6));
    else
        return std::nullopt;
    // A v4-mapped v6 address is the IPv4 peer it stands for.
    if (e.isV6()) {
        auto* six = reinterpret_cast<sockaddr_in6*>(&e.storage_);
        if (IN6_IS_ADDR_V4MAPPED(&six->sin6_addr)) {
            sockaddr_in four{};
            four.sin_family = AF_INET;
            four.sin_port = six->sin6_port;
            std::memcpy(&four.sin_addr, &six->sin6_addr.s6_addr[12], 4);
            // Cleared first so no IPv6 bytes remain behind the new sockaddr_in.
            e.storage_ = {};
            std::memcpy(&e.storage_, &four, sizeof four);
        }
    }
    return e;
}

std::optional<Endpoint> Endpoint::parse(std::string_view text)
{
    std::string host;
    std::string_view portText;
    bool six = false;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        // The closing bracket must be followed by ':'; "[::1]:51820" gives host "::1" and port
        // text "51820".
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        host = std::string(text.substr(1, close - 1));
        portText = text.substr(close + 2);
        six = true;
    } else {
        // The last colon splits host from port, so an unbracketed "::1:80" gives host "::1", which
        // the IPv4 parse below rejects.
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        host = std::string(text.substr(0, colon));
        portText = text.substr(colon + 1);
    }
    unsigned port = 0;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The port must use all remaining text and fit 16 bits; 0 is accepted.
    if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() || port > 65535)
        return std::nullopt;
    Endpoint e;
    if (six) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        if (::inet_pton(AF_INET6, host.c_str(), &a.sin6_addr) != 1)
            return std::nullopt;
        return fromSockaddr(reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1)
        return std::nullopt;
    std::memcpy(&e.storage_, &a, sizeof a);
    return e;
}

socklen_t Endpoint::sockaddrLen() const noexcept
{
    return isV6() ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

uint16_t Endpoint::port() const noexcept
{
    if (isV6())
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
}

std::string Endpoint::toString() const
{
    char buf[INET6_ADDRSTRLEN] = {};
    if (isV6()) {
        auto* a = reinterpret_cast<const sockaddr_in6*>(&storage_);
        ::inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
        return "[" + std::string(buf) + "]:" + std::to_string(port());
    }
    // An endpoint of neither family prints as an empty string.
    if (storage_.ss_family != AF_INET)
        return {};
    auto* a = reinterpret_cast<const sockaddr_in*>(&storage_);
    ::inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    return std::string(buf) + ":" + std::to_string(port());
}

std::string Endpoint::addressAndPortBytes() const
{
    std::string out;
    if (isV6()) {
        auto* a = reinterpret_cast<const sockaddr_in6*>(&storage_);
        // Both parts stay in network byte order: 18 bytes for IPv6, 6 for IPv4, none for an
        // invalid endpoint.
        out.assign(reinterpret_cast<const char*>(&a->sin6_addr), 16);
        out.append(reinterpret_cast<const char*>(&a->sin6_port), 2);
    } else if (valid()) {
        auto* a = reinterpret_cast<const sockaddr_in*>(&storage_);
        out.assign(reinterpret_cast<const char*>(&a->sin_addr), 4);
        out.append(reinterpret_cast<const char*>(&a->sin_port), 2);
    }
    return out;
}

bool Endpoint::operator==(const Endpoint& other) const noexcept
{
    if (storage_.ss_family != other.storage_.ss_family)
        return false;
    if (isV6()) {
        auto* a = reinterpret_cast<const sockaddr_in6*>(&storage_);
        auto* b = reinterpret_cast<const sockaddr_in6*>(&other.storage_);
        // Scope id and flow info play no part in the comparison.
        return a->sin6_port == b->sin6_port && std::memcmp(&a->sin6_addr, &b->sin6_addr, 16) == 0;
    }
    if (!valid())
        return true;
    auto* a = reinterpret_cast<const sockaddr_in*>(&storage_);
    auto* b = reinterpret_cast<const sockaddr_in*>(&other.storage_);
    return a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
}

} // namespace kelvo::io

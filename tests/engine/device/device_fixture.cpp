/*
 * Builds test engines, each reading and writing IP packets through one end of a Unix
 * sequenced-packet socket pair that stands in for its TUN device, and bound on a shared memory
 * network. Peers are configured with text set requests and read back by scanning the text of get's
 * reply. The destructor closes the device before the outer socket end.
 */
#include "device_fixture.h"

#include <arpa/inet.h>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvo::testing {

Node::Node(MemoryNetwork& network, const std::string& address, ManualClock& clock, bool timerThread)
    : address(address), privateKey(wg::x25519_generate_private()), publicKey(wg::x25519_public_key(privateKey))
{
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair);
    tunOuter = pair[0];
    // Only the device's end is non-blocking; tunOuter stays blocking, which is why readTun polls
    // before recv.
    io::setNonBlocking(pair[1]);
    int error = 0;
    auto tun = io::TunDevice::fromDescriptor(io::UniqueFd(pair[1]), error);
    device::DeviceOptions options;
    options.timerThread = timerThread;
    options.workers = 2;
    options.slotCount = 1024;
    device = std::make_shared<device::Device>(std::move(tun), network.bind(address), device::Logger{}, clock,
                                              wg::SystemRandom::instance(), options);
    device->set("private_key=" + wg::to_hex(privateKey.span()) + "\nlisten_port=51820\n");
}

Node::~Node()
{
    device->close();
    ::close(tunOuter);
}

std::string Node::setPeer(const Node& other, const std::string& allowed, bool withEndpoint, int keepalive)
{
    std::string request = "public_key=" + hexKey(other.publicKey) + "\n";
    if (withEndpoint)
        request += "endpoint=" + other.address + ":51820\n";
    if (keepalive > 0)
        request += "persistent_keepalive_interval=" + std::to_string(keepalive) + "\n";
    request += "replace_allowed_ips=true\nallowed_ip=" + allowed + "\n";
    // The reply code comes back as text, "0" on success, which is what NodePair and the tests
    // compare against.
    return std::to_string(device->set(request).code);
}

void Node::writeTun(const std::vector<uint8_t>& packet) const { ::send(tunOuter, packet.data(), packet.size(), 0); }

std::optional<std::vector<uint8_t>> Node::readTun(int timeoutMs) const
{
    pollfd p{tunOuter, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return std::nullopt;
    std::vector<uint8_t> buf(65536);
    const ssize_t n = ::recv(tunOuter, buf.data(), buf.size(), 0);
    if (n < 0)
        return std::nullopt;
    buf.resize(size_t(n));
    return buf;
}

std::string Node::getValue(const std::string& key) const
{
    const std::string reply = *device->get();
    // The leading newline anchors the key to the start of a line, so one key cannot match inside
    // another.
    const auto at = reply.find("\n" + key + "=");
    if (at == std::string::npos)
        return {};
    // Skips the newline, the key and '=': "rx_bytes" found at 10 gives start 10+8+2=20.
    const auto start = at + key.size() + 2;
    return reply.substr(start, reply.find('\n', start) - start);
}

NodePair::NodePair(bool bKnowsA)
{
    // Because of short-circuiting, b is configured only if a's request succeeded.
    peered = a.setPeer(b, "10.0.0.2/32", true) == "0" && b.setPeer(a, "10.0.0.1/32", bKnowsA) == "0";
}

std::vector<uint8_t> ipv4Packet(const char* source, const char* destination, size_t payload, uint8_t fill)
{
    std::vector<uint8_t> p(20 + payload, fill);
    // 0x45 is version 4 with a five-word (20-byte) header.
    p[0] = 0x45;
    p[1] = 0;
    // Total length, big-endian: a payload of 50 gives 70, stored as 0x00 then 0x46.
    p[2] = uint8_t(p.size() >> 8);
    p[3] = uint8_t(p.size());
    p[8] = 64;
    p[9] = 17;
    ::inet_pton(AF_INET, source, &p[12]);
    ::inet_pton(AF_INET, destination, &p[16]);
    return p;
}

std::vector<uint8_t> ipv6Packet(const char* source, const char* destination, size_t payload)
{
    std::vector<uint8_t> p(40 + payload, 0xcd);
    p[0] = 0x60;
    p[1] = p[2] = p[3] = 0;
    // Unlike IPv4's total length, this length excludes the 40-byte header.
    p[4] = uint8_t(payload >> 8);
    p[5] = uint8_t(payload);
    p[6] = 17;
    p[7] = 64;
    ::inet_pton(AF_INET6, source, &p[8]);
    ::inet_pton(AF_INET6, destination, &p[24]);
    return p;
}

std::string hexKey(const wg::Bytes32& key) { return wg::to_hex(key); }

} // namespace kelvo::testing

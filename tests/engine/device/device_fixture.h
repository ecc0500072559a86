#pragma once

#include "memory_network.h"

#include "engine/crypto/x25519.h"
#include "engine/uapi/set_request.h"
#include "engine/device/device.h"
#include "engine/protocol/clock.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::testing {

// How long a test waits for something that must happen. Generous, because
// the same tests run under ThreadSanitizer on a loaded machine; waits that
// succeed return at once.
constexpr int kEventDeadlineMs = 10000;

// Time that moves only when a test says so.
class ManualClock final : public wg::Clock {
public:
    wg::Nanos monotonic() const override { return now_.load(); }
    wg::Nanos wall() const override { return wg::Nanos(1700000000'000000000LL) + now_.load(); }
    void advance(wg::Nanos by) { now_ = now_.load() + by; }

private:
    std::atomic<wg::Nanos> now_{wg::Nanos(1'000'000'000'000LL)};
};

// One engine on a socket pair standing in for its TUN device, bound to
// `address` on a shared memory network.
struct Node {
    Node(MemoryNetwork& network, const std::string& address, ManualClock& clock, bool timerThread = false);
    ~Node();

    std::string setPeer(const Node& other, const std::string& allowed, bool withEndpoint, int keepalive = 0);
    // Writes an IP packet into the engine as the kernel would.
    void writeTun(const std::vector<uint8_t>& packet) const;
    // The next packet the engine wrote to its TUN device, if one comes soon.
    std::optional<std::vector<uint8_t>> readTun(int timeoutMs = kEventDeadlineMs) const;
    std::string getValue(const std::string& key) const;

    std::string address;
    wg::Key32 privateKey;
    wg::Bytes32 publicKey{};
    int tunOuter = -1;
    std::shared_ptr<device::Device> device;
};

// Two engines on one memory network, each routing the other's tunnel
// address (10.0.0.1 is a's, 10.0.0.2 b's) to the other. a always knows b's
// endpoint; b learns a's unless told.
struct NodePair {
    explicit NodePair(bool bKnowsA = false);

    MemoryNetwork network;
    ManualClock clock;
    Node a{network, "192.0.2.1", clock};
    Node b{network, "192.0.2.2", clock};
    bool peered = false;
};

std::vector<uint8_t> ipv4Packet(const char* source, const char* destination, size_t payload, uint8_t fill = 0xab);
std::vector<uint8_t> ipv6Packet(const char* source, const char* destination, size_t payload);
std::string hexKey(const wg::Bytes32& key);

} // namespace kelvo::testing

/*
 * Checks UdpBinding over loopback in both address families. A batch handed to one send call
 * arrives whole, in order and with its sizes, with offloads off and on. A port held by one binding
 * is refused to another with -EADDRINUSE until the holder is destroyed. A close followed by an
 * open on the same port keeps what was queued and refuses the port to other sockets. Closing wakes
 * a receiver blocked in receive with -ECANCELED and makes later sends fail.
 */
#include "engine/io/udp_binding.h"
#include "datagram_slots.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>
#include <vector>

using namespace kelvo::io;

namespace {

// The Datagram views point into `storage`'s vectors, with size and capacity both set to each
// buffer's length and an empty endpoint, so `storage` must stay alive and unresized while they are
// used.
std::vector<Datagram> payloads(std::vector<std::vector<std::byte>>& storage)
{
    std::vector<Datagram> out;
    for (auto& s : storage)
        out.push_back({s.data(), s.size(), s.size(), {}});
    return out;
}

} // namespace

// With and without segmentation offload on the sending side.
TEST(UdpBinding, BatchesArriveInOrderOverBothFamilies)
{
    for (bool offload : {false, true}) {
        // Each binding gets both offload flags set to the same `offload` value.
        UdpBinding a(UdpOffloads{offload, offload}), b(UdpOffloads{offload, offload});
        // Port 0 lets the system choose; open returns the chosen port, so a positive value means
        // success.
        const int portB = b.open(0);
        ASSERT_GT(portB, 0);
        ASSERT_GT(a.open(0), 0);

        for (const char* host : {"127.0.0.1", "[::1]"}) {
            // The IPv6 loopback is written bracketed, "[::1]:port", for Endpoint::parse.
            const auto to = Endpoint::parse(std::string(host) + ":" + std::to_string(portB));
            ASSERT_TRUE(to);
            // Equal sizes with a short tail: what segmentation would merge.
            std::vector<std::vector<std::byte>> storage;
            // Thirty-nine 1200-byte datagrams and a 100-byte last one, each filled with its own
            // index, so order can be read from the first byte.
            for (int i = 0; i < 40; ++i)
                storage.emplace_back(i == 39 ? 100 : 1200, std::byte(i));
            auto batch = payloads(storage);
            ASSERT_EQ(a.send(*to, batch), 0);

            Slots slots(64);
            int received = 0;
            // The test receives on path 0 for IPv4 and path 1 for IPv6.
            const size_t path = to->isV6() ? 1 : 0;
            // A call may return fewer than 40, so the loop gathers them; `received` is also the
            // index the next datagram must carry.
            while (received < 40) {
                const int n = b.receive(path, std::span(slots.datagrams).first(64));
                ASSERT_GT(n, 0);
                for (int i = 0; i < n; ++i) {
                    const auto& d = slots.datagrams[i];
                    EXPECT_EQ(d.size, received == 39 ? 100u : 1200u);
                    EXPECT_EQ(d.data[0], std::byte(received));
                    EXPECT_EQ(d.endpoint.isV6(), to->isV6());
                    ++received;
                }
            }
        }
    }
}

TEST(UdpBinding, BusyPortIsReportedAndFreedWithItsBinding)
{
    auto first = std::make_unique<UdpBinding>();
    UdpBinding second;
    const int port = first->open(0);
    ASSERT_GT(port, 0);
    EXPECT_EQ(second.open(static_cast<uint16_t>(port)), -EADDRINUSE);
    // Destroying the first binding releases the port, so the same call that just failed now
    // succeeds.
    first.reset();
    EXPECT_EQ(second.open(static_cast<uint16_t>(port)), port);
    EXPECT_EQ(second.open(static_cast<uint16_t>(port)), port); // reopening its own port works
}

// A rebind (close, then open on the same port) loses nothing: what was
// queued before it, and what arrives after it, is all received on the port,
// and nobody else can take the port meanwhile or after.
TEST(UdpBinding, RebindKeepsPortAndQueuedDatagrams)
{
    UdpBinding binding, sender;
    const int port = binding.open(0);
    ASSERT_GT(port, 0);
    ASSERT_GT(sender.open(0), 0);
    for (const char* host : {"127.0.0.1", "[::1]"}) {
        const auto to = *Endpoint::parse(std::string(host) + ":" + std::to_string(port));
        const size_t path = to.isV6() ? 1 : 0;
        std::vector<std::vector<std::byte>> storage;
        for (int i = 0; i < 6; ++i)
            storage.emplace_back(16, std::byte(i));
        auto packets = payloads(storage);
        // Only the first three go before the close, so they are queued on the port across the
        // rebind.
        ASSERT_EQ(sender.send(to, std::span(packets).first(3)), 0);
        binding.close();
        ASSERT_EQ(binding.open(static_cast<uint16_t>(port)), port);

        UdpBinding intruder;
        EXPECT_EQ(intruder.open(static_cast<uint16_t>(port)), -EADDRINUSE);
        // A plain socket with SO_REUSEADDR, and IPV6_V6ONLY when IPv6, still must not be able to
        // bind the port.
        int intruderFd = ::socket(to.isV6() ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
        const int one = 1;
        ::setsockopt(intruderFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (to.isV6())
            ::setsockopt(intruderFd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        EXPECT_NE(::bind(intruderFd, to.sockaddrPtr(), to.sockaddrLen()), 0) << "the port could be shared";
        ::close(intruderFd);

        // The last three are sent after the reopen; all six must come out in order, 0 to 5.
        ASSERT_EQ(sender.send(to, std::span(packets).subspan(3)), 0);
        Slots slots(8);
        std::vector<int> seen;
        while (seen.size() < 6) {
            const int n = binding.receive(path, slots.datagrams);
            ASSERT_GT(n, 0);
            for (int i = 0; i < n; ++i)
                seen.push_back(int(slots.datagrams[i].data[0]));
        }
        EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5})) << host;
    }
}

TEST(UdpBinding, CloseWakesBlockedReceiver)
{
    UdpBinding binding;
    ASSERT_GT(binding.open(0), 0);
    int result = 0;
    std::thread receiver([&] {
        Slots slots(4);
        result = binding.receive(0, slots.datagrams);
    });
    // The pause gives the thread time to enter receive before close is called.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    binding.close();
    receiver.join();
    EXPECT_EQ(result, -ECANCELED);
    std::vector<std::byte> one(8);
    Datagram d{one.data(), one.size(), one.size(), {}};
    // Port 9 is only a target; any send on the closed binding must return a negative value.
    EXPECT_LT(binding.send(*Endpoint::parse("127.0.0.1:9"), std::span(&d, 1)), 0);
}

#include "engine/io/udp_binding.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace kelvo::io;

namespace {

struct Slots {
    explicit Slots(size_t count, size_t size = 2048) : memory(count * size), datagrams(count)
    {
        for (size_t i = 0; i < count; ++i)
            datagrams[i] = {memory.data() + i * size, 0, size, {}};
    }
    std::vector<std::byte> memory;
    std::vector<Datagram> datagrams;
};

std::vector<Datagram> payloads(std::vector<std::vector<std::byte>>& storage)
{
    std::vector<Datagram> out;
    for (auto& s : storage)
        out.push_back({s.data(), s.size(), s.size(), {}});
    return out;
}

} // namespace

TEST(UdpBinding, BatchesArriveInOrderOverBothFamilies)
{
    UdpBinding a, b;
    const int portB = b.open(0);
    ASSERT_GT(portB, 0);
    ASSERT_GT(a.open(0), 0);

    for (const char* host : {"127.0.0.1", "[::1]"}) {
        const auto to = Endpoint::parse(std::string(host) + ":" + std::to_string(portB));
        ASSERT_TRUE(to);
        // Equal sizes with a short tail: the segmented send path.
        std::vector<std::vector<std::byte>> storage;
        for (int i = 0; i < 40; ++i)
            storage.emplace_back(i == 39 ? 100 : 1200, std::byte(i));
        auto batch = payloads(storage);
        ASSERT_EQ(a.send(*to, batch), 0);

        Slots slots(64);
        int received = 0;
        const size_t path = to->isV6() ? 1 : 0;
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

TEST(UdpBinding, BusyPortIsReportedAndRebindKeepsPort)
{
    UdpBinding first, second;
    const int port = first.open(0);
    ASSERT_GT(port, 0);
    EXPECT_EQ(second.open(static_cast<uint16_t>(port)), -EADDRINUSE);
    first.close();
    EXPECT_EQ(second.open(static_cast<uint16_t>(port)), port);
    EXPECT_EQ(second.open(static_cast<uint16_t>(port)), port); // reopening its own port works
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
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    binding.close();
    receiver.join();
    EXPECT_EQ(result, -ECANCELED);
    std::vector<std::byte> one(8);
    Datagram d{one.data(), one.size(), one.size(), {}};
    EXPECT_LT(binding.send(*Endpoint::parse("127.0.0.1:9"), std::span(&d, 1)), 0);
}

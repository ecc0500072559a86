// Closing a device while packets and handshake messages pour in: every
// thread must notice and end, whatever it was waiting for.
#include "device_fixture.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace kelvo;
using namespace kelvo::testing;
using namespace std::chrono_literals;

namespace {

// Aborts the whole test program when a step outlasts its deadline: a hang
// would otherwise only end at the test runner's timeout, without a word.
class Watchdog {
public:
    Watchdog(const char* what, std::chrono::milliseconds limit)
        : thread_([this, what, limit] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  std::fprintf(stderr, "%s did not return in time\n", what);
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

TEST(Close, UnderLoadNeverHangs)
{
    for (int round = 0; round < 25; ++round) {
        NodePair pair;
        ASSERT_TRUE(pair.peered);
        auto& network = pair.network;
        auto& a = pair.a;
        auto& b = pair.b;
        ASSERT_EQ(a.device->up(), 0);
        ASSERT_EQ(b.device->up(), 0);
        a.writeTun(ipv4Packet("10.0.0.1", "10.0.0.2", 100));
        ASSERT_TRUE(b.readTun());

        std::atomic<bool> loading{true};
        std::thread load([&] {
            const auto packet = ipv4Packet("10.0.0.1", "10.0.0.2", 500);
            // Cookie replies to no one: the handshake thread takes each in a
            // moment and goes back to waiting, again and again.
            std::vector<std::byte> junk(64, std::byte{0});
            junk[0] = std::byte{3};
            const auto from = *io::Endpoint::parse("192.0.2.2:51820");
            const auto to = *io::Endpoint::parse("192.0.2.1:51820");
            while (loading) {
                ::send(a.tunOuter, packet.data(), packet.size(), MSG_DONTWAIT);
                network.inject({from, to, junk});
                std::this_thread::yield();
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
        {
            Watchdog watchdog("Device::close under load", std::chrono::milliseconds(kEventDeadlineMs));
            a.device->close();
            b.device->close();
        }
        loading = false;
        load.join();
    }
}

} // namespace

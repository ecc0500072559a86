// Segmented sends and merged receives, on the real kernel and against a
// kernel that refuses them.
#include "engine/io/udp_binding.h"
#include "engine/io/udp_coalesced_receive.h"
#include "datagram_slots.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace kelvo::io;

namespace {

// Datagrams numbered in their first byte: `runs` runs of `perRun` equal
// ones, each run ending with a short one, as a TSO split would give.
struct Numbered {
    Numbered(int runs, int perRun)
    {
        for (int r = 0; r < runs; ++r) {
            for (int i = 0; i < perRun; ++i)
                storage.emplace_back(i == perRun - 1 ? 300 : 1200, std::byte(storage.size()));
        }
        for (auto& s : storage)
            datagrams.push_back({s.data(), s.size(), s.size(), {}});
    }
    std::vector<std::vector<std::byte>> storage;
    std::vector<Datagram> datagrams;
};

// Receives until `expected` datagrams came, a few slots at a time so that
// merged ones are held across calls; checks order, sizes and sender.
// A datagram that never comes closes the receiver after a while, so the
// test fails instead of waiting for ever.
void expectInOrder(UdpBinding& receiver, const Numbered& sent, size_t path, size_t slotsPerCall)
{
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!doneChanged.wait_for(lock, std::chrono::seconds(5), [&] { return done; }))
            receiver.close();
    });
    struct Finish {
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& done;
        std::thread& watchdog;
        ~Finish()
        {
            {
                std::lock_guard lock(mutex);
                done = true;
            }
            changed.notify_all();
            watchdog.join();
        }
    } finish{mutex, doneChanged, done, watchdog};

    Slots slots(slotsPerCall);
    size_t received = 0;
    while (received < sent.storage.size()) {
        const int n = receiver.receive(path, slots.datagrams);
        ASSERT_GT(n, 0) << "only " << received << " of " << sent.storage.size() << " arrived";
        for (int i = 0; i < n; ++i, ++received) {
            const auto& d = slots.datagrams[size_t(i)];
            ASSERT_LT(received, sent.storage.size());
            EXPECT_EQ(d.size, sent.storage[received].size()) << "datagram " << received;
            EXPECT_EQ(d.data[0], std::byte(received));
            EXPECT_EQ(d.data[d.size - 1], std::byte(received));
        }
    }
}

// ---- a kernel that refuses what the test says ----

int gSendError = 0;          // errno for a segmented message; 0 passes it on
size_t gSegmentedLetThrough = 0; // segmented messages sent before the refusals start
size_t gSegmentedSeen = 0;
bool gRefuseMergedReceive = false;
size_t gMergedSeen = 0;

bool isSegmented(const msghdr& header)
{
    for (auto* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(const_cast<msghdr*>(&header), c)) {
        if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_SEGMENT)
            return true;
    }
    return false;
}

int refusingSendmmsg(int fd, mmsghdr* messages, unsigned count, int flags)
{
    for (unsigned i = 0; i < count; ++i) {
        if (!isSegmented(messages[i].msg_hdr))
            continue;
        if (++gSegmentedSeen > gSegmentedLetThrough && gSendError != 0) {
            if (i > 0)
                return ::sendmmsg(fd, messages, i, flags);
            errno = gSendError;
            return -1;
        }
    }
    return ::sendmmsg(fd, messages, count, flags);
}

int countingRecvmmsg(int fd, mmsghdr* messages, unsigned count, int flags, timespec* timeout)
{
    const int got = ::recvmmsg(fd, messages, count, flags, timeout);
    for (int i = 0; i < got; ++i) {
        auto& header = messages[i].msg_hdr;
        for (auto* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c))
            gMergedSeen += c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO;
    }
    return got;
}

int refusingSetsockopt(int fd, int level, int name, const void* value, socklen_t size)
{
    if (gRefuseMergedReceive && level == SOL_UDP && name == UDP_GRO) {
        errno = ENOPROTOOPT;
        return -1;
    }
    return ::setsockopt(fd, level, name, value, size);
}

const UdpCalls kTestCalls{refusingSendmmsg, countingRecvmmsg, refusingSetsockopt};

class UdpOffload : public ::testing::Test {
protected:
    void SetUp() override
    {
        gSendError = 0;
        gSegmentedLetThrough = 0;
        gSegmentedSeen = 0;
        gRefuseMergedReceive = false;
        gMergedSeen = 0;
    }
};

} // namespace

// Over loopback, segmented sends reach a merging receiver as merged
// datagrams, which come out split, whole and in order, however few slots
// each call offers.
TEST_F(UdpOffload, MergedDatagramsAreSplitIntoSlotsInOrder)
{
    for (const char* host : {"127.0.0.1", "[::1]"}) {
        UdpBinding sender({}, nullptr, kTestCalls), receiver({}, nullptr, kTestCalls);
        const int port = receiver.open(0);
        ASSERT_GT(port, 0);
        ASSERT_GT(sender.open(0), 0);
        const auto to = Endpoint::parse(std::string(host) + ":" + std::to_string(port));
        ASSERT_TRUE(to);
        const size_t path = to->isV6() ? 1 : 0;
        ASSERT_TRUE(receiver.coalescing(path));

        Numbered sent(3, 30);
        ASSERT_EQ(sender.send(*to, sent.datagrams), 0);
        EXPECT_TRUE(sender.segmenting());
        EXPECT_GT(gSegmentedSeen, 0u);
        expectInOrder(receiver, sent, path, 7);
        EXPECT_GT(gMergedSeen, 0u) << host << ": nothing arrived merged";
        gSegmentedSeen = gMergedSeen = 0;
    }
}

// Each refusal turns segmented sends off for good; what was refused goes
// again plain, so every datagram arrives once and in order. Any other
// error is the caller's and leaves segmentation on.
TEST_F(UdpOffload, RefusedSegmentedSendFallsBackToPlain)
{
    struct Case {
        int error;
        size_t letThrough;
        bool refusal;
    } cases[] = {
        {EIO, 0, true}, {EINVAL, 1, true}, {EMSGSIZE, 2, true}, {ENOPROTOOPT, 0, true}, {ENETUNREACH, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        SetUp();
        gSendError = c.error;
        gSegmentedLetThrough = c.letThrough;
        UdpBinding sender({}, nullptr, kTestCalls), receiver;
        const int port = receiver.open(0);
        ASSERT_GT(sender.open(0), 0);
        const auto to = Endpoint::parse("127.0.0.1:" + std::to_string(port));
        Numbered sent(4, 10);
        const int rc = sender.send(*to, sent.datagrams);
        if (!c.refusal) {
            EXPECT_EQ(rc, -c.error);
            EXPECT_TRUE(sender.segmenting());
            continue;
        }
        EXPECT_EQ(rc, 0);
        EXPECT_FALSE(sender.segmenting());
        expectInOrder(receiver, sent, 0, 64);

        const size_t seenBefore = gSegmentedSeen;
        Numbered again(1, 10);
        ASSERT_EQ(sender.send(*to, again.datagrams), 0);
        EXPECT_EQ(gSegmentedSeen, seenBefore) << "segmented sends were tried again";
        expectInOrder(receiver, again, 0, 64);
    }
}

// A socket that will not merge is read plainly, and gets segmented sends
// split by the kernel.
TEST_F(UdpOffload, SocketRefusingMergedReceivesIsReadPlainly)
{
    gRefuseMergedReceive = true;
    UdpBinding sender, receiver({}, nullptr, kTestCalls);
    const int port = receiver.open(0);
    ASSERT_GT(sender.open(0), 0);
    EXPECT_FALSE(receiver.coalescing(0));
    const auto to = Endpoint::parse("127.0.0.1:" + std::to_string(port));
    Numbered sent(2, 20);
    ASSERT_EQ(sender.send(*to, sent.datagrams), 0);
    expectInOrder(receiver, sent, 0, 64);
    EXPECT_EQ(gMergedSeen, 0u);
}

// What a merged receive may hold that no packet of ours can be: a segment
// wider than a slot is dropped, the rest of its datagram still comes.
TEST(CoalescedReceiver, SegmentWiderThanASlotIsDroppedAlone)
{
    static const std::vector<std::byte>* payload;
    static int segment;
    std::vector<std::byte> bytes(2500 + 2500 + 700);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::byte(i / 100);
    payload = &bytes;
    segment = 2500;
    const UdpCalls oneMerged{nullptr,
                             [](int, mmsghdr* messages, unsigned, int, timespec*) {
                                 static bool given = false;
                                 if (given) {
                                     errno = EAGAIN;
                                     return -1;
                                 }
                                 given = true;
                                 auto& header = messages[0].msg_hdr;
                                 std::memcpy(header.msg_iov[0].iov_base, payload->data(), payload->size());
                                 messages[0].msg_len = unsigned(payload->size());
                                 sockaddr_in from{};
                                 from.sin_family = AF_INET;
                                 from.sin_port = htons(51820);
                                 from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                                 std::memcpy(header.msg_name, &from, sizeof from);
                                 header.msg_namelen = sizeof from;
                                 cmsghdr* c = CMSG_FIRSTHDR(&header);
                                 c->cmsg_level = SOL_UDP;
                                 c->cmsg_type = UDP_GRO;
                                 c->cmsg_len = CMSG_LEN(sizeof(int));
                                 std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
                                 header.msg_controllen = CMSG_SPACE(sizeof(int));
                                 return 1;
                             },
                             nullptr};
    CoalescedReceiver receiver;
    Slots slots(4, 1000);
    const int n = receiver.receive(oneMerged, -1, slots.datagrams);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(slots.datagrams[0].size, 700u);
    EXPECT_EQ(slots.datagrams[0].data[0], std::byte(50));
    EXPECT_EQ(slots.datagrams[0].endpoint.toString(), "127.0.0.1:51820");
    EXPECT_FALSE(receiver.holding());
    EXPECT_EQ(receiver.receive(oneMerged, -1, slots.datagrams), -EAGAIN);
}

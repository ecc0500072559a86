// The socket channel: the service hands the extension UDP sockets that
// carry the tunnel's routing mark, and nobody else.
#include "platform/netext/common/socket_channel.h"
#include "platform/netext/common/tunnel_routing_mark.h"
#include "platform/netext/service/udp_socket_provider.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

using namespace kelvo::netext;

namespace {

// Wires a provider and a client over a SOCK_SEQPACKET socketpair. The provider holds one end along
// with the pid it should accept requests from, and the client holds a duplicate of the other end.
// extensionEnd keeps that other end so a test can write raw bytes to the provider.
struct Channel {
    explicit Channel(pid_t extension)
    {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        extensionEnd = pair[1];
        provider = std::make_unique<UdpSocketProvider>(UniqueFd(pair[0]), extension);
        client = std::make_unique<UdpSocketClient>(UniqueFd(::dup(pair[1])));
    }
    int extensionEnd = -1;
    std::unique_ptr<UdpSocketProvider> provider;
    std::unique_ptr<UdpSocketClient> client;
};

// Returns -1 when getsockopt fails, since value keeps its initial -1.
int intOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t size = sizeof value;
    ::getsockopt(fd, level, name, &value, &size);
    return value;
}

// Reads the local port from an address of either family; an unbound socket gives 0.
int boundPort(int fd)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

} // namespace

TEST(UdpSocketProvider, TheExtensionGetsMarkedBoundSocketsOfEachFamily)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "marking needs CAP_NET_ADMIN";
    Channel channel(::getpid());
    for (int family : {AF_INET, AF_INET6}) {
        int error = 0;
        // Port 0 lets the kernel choose, so the socket must come back bound to a non-zero port,
        // marked, datagram, of the requested family, and without SO_REUSEADDR.
        UniqueFd socket = channel.client->request(family, 0, false, error);
        ASSERT_TRUE(socket) << family << " " << error;
        EXPECT_EQ(static_cast<std::uint32_t>(intOption(socket.get(), SOL_SOCKET, SO_MARK)), kTunnelRoutingMark);
        EXPECT_EQ(intOption(socket.get(), SOL_SOCKET, SO_TYPE), SOCK_DGRAM);
        EXPECT_EQ(intOption(socket.get(), SOL_SOCKET, SO_DOMAIN), family);
        EXPECT_EQ(intOption(socket.get(), SOL_SOCKET, SO_REUSEADDR), 0);
        const int port = boundPort(socket.get());
        EXPECT_GT(port, 0);

        // The same port again: only beside a socket that allows it, for a rebind.
        UniqueFd taken = channel.client->request(family, static_cast<std::uint16_t>(port), true, error);
        EXPECT_FALSE(taken);
        EXPECT_EQ(error, -EADDRINUSE);
        const int one = 1;
        ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        UniqueFd beside = channel.client->request(family, static_cast<std::uint16_t>(port), true, error);
        ASSERT_TRUE(beside) << error;
        EXPECT_EQ(boundPort(beside.get()), port);
        EXPECT_EQ(intOption(beside.get(), SOL_SOCKET, SO_REUSEADDR), 0); // nobody joins it later
    }
}

TEST(UdpSocketProvider, RefusesPrivilegedPortsAndOtherProcesses)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "marking needs CAP_NET_ADMIN";
    {
        // A request for port 80 is refused with -EACCES.
        Channel channel(::getpid());
        int error = 0;
        EXPECT_FALSE(channel.client->request(AF_INET, 80, false, error));
        EXPECT_EQ(error, -EACCES);
    }
    // A process that holds the extension's end of the channel but is not
    // the extension: the kernel's credentials give it away.
    Channel channel(::getpid());
    // The child shares the channel's descriptors but has a different pid from the one the provider
    // was given, so its request must fail with -EPERM.
    const pid_t child = ::fork();
    if (child == 0) {
        int error = 0;
        // The child leaves with _exit and reports 0 only for that refusal, so it runs none of the
        // parent's exit handlers.
        UniqueFd socket = channel.client->request(AF_INET, 0, false, error);
        ::_exit(!socket && error == -EPERM ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process got a marked socket";
}

TEST(UdpSocketProvider, MalformedQuestionsGetNoAnswerAndNothingIsTaken)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "marking needs CAP_NET_ADMIN";
    // A well-formed request must survive an encode and decode unchanged before the bad variants
    // are built from its bytes.
    const UdpSocketRequest good{7, AF_INET, 0, false};
    EXPECT_EQ(decodeUdpSocketRequest(encodeUdpSocketRequest(good)), good);
    std::vector<std::vector<std::uint8_t>> bad;
    const auto base = encodeUdpSocketRequest(good);
    // The bad inputs are empty, one byte short, one byte long, and the top bit flipped at each
    // listed offset.
    bad.emplace_back();                                     // empty
    bad.emplace_back(base.begin(), base.end() - 1);          // short
    auto longer = std::vector<std::uint8_t>(base.begin(), base.end());
    longer.push_back(0);
    bad.push_back(longer);                                   // long
    for (std::size_t at : {0u, 1u, 2u, 3u, 6u, 7u}) {       // version, family, flags, padding
        auto bytes = std::vector<std::uint8_t>(base.begin(), base.end());
        bytes[at] ^= 0x80;
        bad.push_back(bytes);
    }
    for (const auto& bytes : bad)
        EXPECT_FALSE(decodeUdpSocketRequest(bytes)) << bytes.size();

    // Garbage (with a descriptor riding along) is dropped; the next good
    // question is answered as usual.
    Channel channel(::getpid());
    int passenger[2];
    ASSERT_EQ(::pipe(passenger), 0);
    const std::uint8_t garbage[3] = {1, 2, 3};
    // Three garbage bytes are sent straight from extensionEnd, with the pipe's write end attached
    // as a descriptor.
    ASSERT_TRUE(sendWithDescriptor(channel.extensionEnd, garbage, passenger[1]));
    ::close(passenger[1]);
    // The test's own copy of the write end is closed above, so only the copy sent to the service
    // stays open.
    int error = 0;
    // A request sent after the garbage is answered normally.
    EXPECT_TRUE(channel.client->request(AF_INET, 0, false, error)) << error;
    // The service closed the write end it was sent: the pipe reads as ended.
    char byte;
    // read returns 0 only when no write end is open anywhere, so the service must have closed the
    // descriptor it received.
    EXPECT_EQ(::read(passenger[0], &byte, 1), 0);
    ::close(passenger[0]);
}

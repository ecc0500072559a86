// impairing_relay: a UDP relay that makes a network worse, for tests.
//
//   impairing_relay LISTEN_PORT TARGET_IPV4:PORT [--delay MS] [--jitter MS]
//                   [--reorder PERCENT] [--duplicate PERCENT] [--loss PERCENT]
//
// Each client that sends to LISTEN_PORT gets an upstream socket of its own
// towards the target, so the target sees one source per client and its
// answers find their way back. Both directions are impaired alike: every
// datagram waits `delay` plus or minus `jitter` milliseconds, except that
// `reorder` percent of them go at once (so they overtake the ones waiting);
// `duplicate` percent are sent twice and `loss` percent dropped. Runs until
// SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Percent fields are compared against a uniform draw of 0..99, so 0 never triggers and 100 always
// does.
struct Profile {
    int delayMs = 0;
    int jitterMs = 0;
    int reorderPercent = 0;
    int duplicatePercent = 0;
    int lossPercent = 0;
};

struct Pending {
    Clock::time_point due;
    std::uint64_t order;
    int fd;
    sockaddr_in to;
    std::vector<char> data;
    // The greater<> queue pops the earliest due first; order breaks ties so datagrams due at the
    // same time go out in arrival order.
    bool operator>(const Pending& other) const { return due != other.due ? due > other.due : order > other.order; }
};

// Set by the signal handlers and checked at the top of each loop pass; poll failing with EINTR
// falls through to that check.
volatile std::sig_atomic_t stopping = 0;

bool parseAddress(const char* text, sockaddr_in& out)
{
    std::string s(text);
    // Splits at the last colon; a non-numeric port reads as 0 through atoi.
    const auto colon = s.rfind(':');
    if (colon == std::string::npos)
        return false;
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(std::atoi(s.c_str() + colon + 1)));
    return ::inet_pton(AF_INET, s.substr(0, colon).c_str(), &out.sin_addr) == 1;
}

int udpSocket(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int size = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("bind");
        std::exit(1);
    }
    return fd;
}

// Only needs to be a consistent ordering for the map, so comparing the raw network-order fields is
// enough.
struct AddressOrder {
    bool operator()(const sockaddr_in& a, const sockaddr_in& b) const
    {
        return a.sin_addr.s_addr != b.sin_addr.s_addr ? a.sin_addr.s_addr < b.sin_addr.s_addr : a.sin_port < b.sin_port;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LISTEN_PORT TARGET_IPV4:PORT [--delay MS] [--jitter MS] "
                             "[--reorder PERCENT] [--duplicate PERCENT] [--loss PERCENT]\n", argv[0]);
        return 2;
    }
    sockaddr_in target{};
    if (!parseAddress(argv[2], target)) {
        std::fprintf(stderr, "bad target %s\n", argv[2]);
        return 2;
    }
    Profile profile;
    // Options are read in pairs; a last option with no value after it is not read.
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (option == "--delay")
            profile.delayMs = value;
        else if (option == "--jitter")
            profile.jitterMs = value;
        else if (option == "--reorder")
            profile.reorderPercent = value;
        else if (option == "--duplicate")
            profile.duplicatePercent = value;
        else if (option == "--loss")
            profile.lossPercent = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    std::signal(SIGTERM, [](int) { stopping = 1; });
    std::signal(SIGINT, [](int) { stopping = 1; });

    const int listener = udpSocket(static_cast<uint16_t>(std::atoi(argv[1])));
    // Each new client source gets its own upstream socket, bound to an ephemeral port, so the
    // target sees one source per client and a reply on that socket maps back to exactly one
    // client.
    std::map<sockaddr_in, int, AddressOrder> upstreamOf;    // client -> its socket towards the target
    std::map<int, sockaddr_in> clientOf;      // and back
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> queue;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> percent(0, 99);
    std::uint64_t order = 0;

    // Loss is drawn once per datagram before duplication, so both copies of a duplicate survive
    // together. Each copy then draws its own jitter and reorder, so copies can arrive apart or
    // swapped. Example: delay 50 and jitter 20 give 30..70 ms; a negative result is clamped to 0.
    auto schedule = [&](int fd, const sockaddr_in& to, const char* data, size_t size) {
        if (percent(random) < profile.lossPercent)
            return;
        const int copies = percent(random) < profile.duplicatePercent ? 2 : 1;
        for (int c = 0; c < copies; ++c) {
            int waitMs = profile.delayMs;
            if (profile.jitterMs > 0)
                waitMs += std::uniform_int_distribution<int>(-profile.jitterMs, profile.jitterMs)(random);
            if (percent(random) < profile.reorderPercent)
                waitMs = 0;
            const auto due = Clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
            queue.push(Pending{due, order++, fd, to, std::vector<char>(data, data + size)});
        }
    };

    char buffer[65536];
    while (!stopping) {
        int timeout = -1;
        if (!queue.empty()) {
            // Rounds up so poll never wakes before the head is due; 0.4 ms left becomes 1 ms
            // instead of a busy 0.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(queue.top().due - Clock::now()).count();
            timeout = left > 0 ? static_cast<int>(left) : 0;
        }
        // Rebuilt on every pass because new clients add upstream sockets.
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        for (const auto& [fd, client] : clientOf)
            fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            return 1;
        for (const auto& p : fds) {
            if (!(p.revents & POLLIN))
                continue;
            // Sockets are non-blocking, so recvfrom fails with EAGAIN once drained; the cap of 64
            // keeps one busy socket from starving the send step below.
            for (int burst = 0; burst < 64; ++burst) {
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t got = ::recvfrom(p.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (got < 0)
                    break;
                if (p.fd == listener) {
                    auto it = upstreamOf.find(from);
                    if (it == upstreamOf.end()) {
                        const int upstream = udpSocket(0);
                        it = upstreamOf.emplace(from, upstream).first;
                        clientOf.emplace(upstream, from);
                    }
                    schedule(it->second, target, buffer, static_cast<size_t>(got));
                } else {
                    // Replies leave through the listener so the client sees them come from the
                    // port it sent to.
                    schedule(listener, clientOf[p.fd], buffer, static_cast<size_t>(got));
                }
            }
        }
        const auto now = Clock::now();
        // Sends everything already due, in queue order; send errors are ignored like a lossy
        // network.
        while (!queue.empty() && queue.top().due <= now) {
            const Pending& next = queue.top();
            ::sendto(next.fd, next.data.data(), next.data.size(), 0, reinterpret_cast<const sockaddr*>(&next.to),
                     sizeof next.to);
            queue.pop();
        }
    }
    return 0;
}

/*
 * Serves a minimal tunnel service on a Unix stream socket from a background thread, for tests of
 * the command-line tool. The constructor binds and listens, then starts serve, which accepts one
 * client at a time and hands it to handle. The destructor wakes serve through a pipe and joins it
 * before closing descriptors. handle answers framed JSON requests, and tunnels_ and changes_ are
 * shared with the test thread under mutex_.
 */
#include "fake_tunnel_service.h"

#include "platform/netext/common/frame_codec.h"

#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

FakeTunnelService::FakeTunnelService(std::string socketPath) : path_(std::move(socketPath))
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address keeps its terminator because at most sizeof sun_path - 1 bytes are
    // copied; a longer path is cut short.
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    ::unlink(path_.c_str());
    // The socket file left by an earlier run was unlinked just before, so bind does not fail on
    // it.
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0
        || ::pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("fake tunnel service: cannot listen on " + path_);
    thread_ = std::thread([this] { serve(); });
}

FakeTunnelService::~FakeTunnelService()
{
    ::write(stopPipe_[1], "x", 1);
    // The byte written to the stop pipe makes poll return, so join cannot hang. Descriptors are
    // closed only after the thread has stopped using them.
    thread_.join();
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
    ::unlink(path_.c_str());
}

void FakeTunnelService::addTunnel(const std::string& name, int status)
{
    std::lock_guard lock(mutex_);
    tunnels_.push_back({{"name", name}, {"status", status}, {"extension", "Burrowgate"}, {"providerConfiguration", {}}});
}

std::vector<nlohmann::json> FakeTunnelService::changes()
{
    std::lock_guard lock(mutex_);
    return changes_;
}

void FakeTunnelService::serve()
{
    for (;;) {
        pollfd watched[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        // A poll error or the stop byte ends the loop, and the stop check wins even when a client
        // is also waiting.
        if (::poll(watched, 2, -1) < 0 || (watched[1].revents & POLLIN))
            return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            handle(client);
            ::close(client);
        }
    }
}

void FakeTunnelService::handle(int client)
{
    kelvo::netext::FrameReader reader;
    // Requests on one connection are answered in turn until readFrame returns no body, waiting up
    // to 5000 ms for each frame.
    while (auto body = kelvo::netext::readFrame(client, reader, std::chrono::milliseconds(5000))) {
        const auto request = nlohmann::json::parse(*body, nullptr, false);
        nlohmann::json reply = {{"id", request.value("id", 0)}, {"ok", true}};
        const std::string op = request.value("op", std::string());
        // The lock is held through writing the reply, so changes() never sees a request whose
        // reply is still being sent.
        std::lock_guard lock(mutex_);
        if (op == "list") {
            reply["configurations"] = tunnels_;
        } else if (op == "save" || op == "remove") {
            changes_.push_back(request);
        } else {
            reply = {{"id", request.value("id", 0)}, {"ok", false}, {"error", {{"message", "not served here"}}}};
        }
        kelvo::netext::writeFrame(client, reply.dump());
    }
}

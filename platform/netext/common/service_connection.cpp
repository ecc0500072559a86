#include "platform/netext/common/service_connection.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

namespace kelvo::netext {

bool ServiceConnection::connect(const std::string& socketPath)
{
    fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!fd_ || socketPath.size() >= sizeof address.sun_path)
        return false;
    std::strcpy(address.sun_path, socketPath.c_str());
    return ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

std::optional<nlohmann::json> ServiceConnection::call(nlohmann::json request, std::chrono::milliseconds timeout)
{
    const std::int64_t id = nextId_++;
    request["id"] = id;
    if (!writeFrame(fd_.get(), request.dump()))
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        auto body = readFrame(fd_.get(), reader_, left);
        if (!body)
            return std::nullopt;
        auto reply = nlohmann::json::parse(*body, nullptr, false);
        // Status events may arrive in between; only the matching reply counts.
        if (reply.is_object() && reply.contains("id") && reply["id"] == id)
            return reply;
    }
}

} // namespace kelvo::netext

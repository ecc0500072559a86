/*
 * Client side of the service socket. connect opens a Unix stream socket, call sends one request
 * frame and waits for the reply with the same id, and listAll repeats call over "list" pages. The
 * FrameReader member keeps bytes read past one reply for the next call, so calls on one connection
 * run one after another.
 */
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
    // A path that leaves no room for the terminating zero in sun_path is refused before copying.
    if (!fd_ || socketPath.size() >= sizeof address.sun_path)
        return false;
    std::strcpy(address.sun_path, socketPath.c_str());
    return ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

std::optional<nlohmann::json> ServiceConnection::call(nlohmann::json request, std::chrono::milliseconds timeout)
{
    // Ids start at 1 and grow with each call, so a late reply to an earlier timed-out call cannot
    // match a new one.
    const std::int64_t id = nextId_++;
    request["id"] = id;
    if (!writeFrame(fd_.get(), request.dump()))
        return std::nullopt;
    // The timeout covers the whole wait for the matching reply, not each frame; sending is not
    // bounded by it.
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

std::optional<nlohmann::json> ServiceConnection::listAll(std::chrono::milliseconds timeout)
{
    nlohmann::json all = nlohmann::json::array();
    std::string after;
    for (;;) {
        auto page = call({{"op", "list"}, {"after", after}}, timeout);
        // A missing or failed page is returned as is, dropping the entries already gathered.
        if (!page || !page->value("ok", false))
            return page;
        auto& entries = (*page)["configurations"];
        if (!entries.is_array())
            return std::nullopt;
        // An empty page ends paging even when it claims more, since there is no last name to
        // continue after.
        const bool more = page->value("more", false) && !entries.empty();
        for (auto& entry : entries)
            all.push_back(std::move(entry));
        if (!more || !all.back().contains("name") || !all.back()["name"].is_string())
            break;
        // The next page is requested after the last name received.
        after = all.back()["name"].get<std::string>();
    }
    return nlohmann::json{{"ok", true}, {"configurations", std::move(all)}};
}

} // namespace kelvo::netext

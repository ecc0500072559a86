/*
 * Duplicates each descriptor of a process that refers to an IPv4 or IPv6 datagram socket and sets
 * the given mark on the socket behind it. Descriptor numbers come from the entry names in
 * /proc/<pid>/fd and are fetched through pidfd_getfd. Anything that vanishes, is not a socket or
 * cannot be read is skipped rather than reported.
 */
#include "platform/netext/service/socket_marker.h"

#include "platform/netext/common/unique_fd.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelvo::netext {

int markDatagramSockets(int pidfd, int pid, std::uint32_t mark)
{
    int marked = 0;
    std::error_code ec;
    const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
    // Iterated with error codes: the process may end while its descriptors
    // are read, and nothing here may throw into the service's loop.
    for (std::filesystem::directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec)) {
        const auto& entry = *it;
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(entry.path(), linkError);
        if (linkError || target.string().rfind("socket:", 0) != 0)
            continue;
        char* end = nullptr;
        // Only names that are whole decimal numbers are taken as descriptor numbers.
        const long number = std::strtol(entry.path().filename().c_str(), &end, 10);
        if (*end != '\0')
            continue;
        UniqueFd socket(static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, static_cast<int>(number), 0)));
        if (!socket)
            continue;
        int domain = 0;
        int type = 0;
        socklen_t size = sizeof domain;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || (domain != AF_INET && domain != AF_INET6))
            continue;
        size = sizeof type;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_DGRAM)
            continue;
        std::uint32_t current = 0;
        size = sizeof current;
        // A socket that already holds the mark is skipped and not counted, so a repeat call counts
        // only sockets opened since.
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_MARK, &current, &size) == 0 && current == mark)
            continue;
        if (::setsockopt(socket.get(), SOL_SOCKET, SO_MARK, &mark, sizeof mark) == 0)
            ++marked;
    }
    return marked;
}

} // namespace kelvo::netext

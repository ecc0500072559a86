/*
 * Serves configuration requests on a Unix socket. start first checks that no live process serves
 * the path, then binds the socket with owner-only permissions, records its device and inode, and
 * launches one thread that accepts clients one at a time. Each client's bytes are split into
 * requests at empty lines and handed to answer, which sends get and set to the device and frames
 * error codes as errno lines. stop wakes the thread through the shared waker, joins it, and
 * removes the file only while it is still this object's.
 */
#include "engine/runner/config_socket.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kelvo::runner {
namespace {

constexpr size_t kMaxRequestBytes = 1 << 20;
constexpr int kClientTimeoutMs = 5000;

// Negative and positive codes give the same line: -22 and 22 both give "errno=22", and 0 gives
// "errno=0".
std::string errnoReply(int64_t code) { return "errno=" + std::to_string(code < 0 ? -code : code) + "\n\n"; }

// Whether a live process accepts connections on the socket at `addr`.
bool isServed(const sockaddr_un& addr)
{
    io::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return probe && ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

} // namespace

ConfigSocket::ConfigSocket(device::DeviceApi& device, std::string path) : device_(device), path_(std::move(path)) {}

ConfigSocket::~ConfigSocket() { stop(); }

int ConfigSocket::start()
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, hence the >= test.
    if (path_.size() >= sizeof addr.sun_path)
        return -ENAMETOOLONG;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener_)
        return -errno;
    // A successful connect means another process is listening, so its socket file is left
    // untouched.
    if (isServed(addr)) {
        listener_.reset();
        return -EADDRINUSE;
    }
    // What is left there is a stale socket of a runner that was killed.
    ::unlink(path_.c_str());
    // Created without group or world bits, so no other user ever sees it open.
    const mode_t old = ::umask(0077);
    const int rc = ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    // When bind succeeded but chmod or listen failed, the file bind created is removed. errno is
    // read before the unlink so the reported error is not overwritten.
    if (rc != 0 || ::chmod(path_.c_str(), 0600) != 0 || ::listen(listener_.get(), 16) != 0) {
        const int error = -errno;
        if (rc == 0)
            ::unlink(path_.c_str());
        listener_.reset();
        return error;
    }
    struct stat created{};
    // The device and inode recorded here let ownsPath tell this socket apart from any later file
    // at the same path.
    if (::lstat(path_.c_str(), &created) == 0) {
        device_id_ = created.st_dev;
        inode_ = created.st_ino;
    }
    thread_ = std::thread([this] { serve(); });
    return 0;
}

void ConfigSocket::stop()
{
    if (!thread_.joinable())
        return;
    // Waking ends the accept loop in serve and also the poll of a client being served, so join
    // returns even while a client is connected.
    waker_.wake();
    thread_.join();
    if (ownsPath())
        ::unlink(path_.c_str());
    listener_.reset();
}

bool ConfigSocket::ownsPath() const
{
    struct stat current{};
    return listener_ && ::lstat(path_.c_str(), &current) == 0 && current.st_dev == device_id_ &&
           current.st_ino == inode_;
}

void ConfigSocket::serve()
{
    while (io::waitReadable(listener_.get(), waker_)) {
        io::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (client)
            handleClient(std::move(client));
    }
}

void ConfigSocket::handleClient(io::UniqueFd client)
{
    // A client may send several requests on one connection; each ends with
    // an empty line.
    std::string buffer;
    char chunk[4096];
    for (;;) {
        // For example, the buffer "get=1\n\nset=1\n" yields the request "get=1\n" and leaves
        // "set=1\n" waiting for its empty line.
        const size_t end = buffer.find("\n\n");
        if (end != std::string::npos) {
            const std::string request = buffer.substr(0, end + 1);
            buffer.erase(0, end + 2);
            const std::string reply = answer(device_, request);
            // MSG_NOSIGNAL turns a write to a closed client into an error here instead of SIGPIPE.
            if (::send(client.get(), reply.data(), reply.size(), MSG_NOSIGNAL) < 0)
                return;
            continue;
        }
        if (buffer.size() > kMaxRequestBytes)
            return;
        pollfd p[2] = {{client.get(), POLLIN, 0}, {waker_.fd(), POLLIN, 0}};
        // A client is dropped after 5 seconds of silence, on a poll error, or when stop wakes the
        // thread.
        if (::poll(p, 2, kClientTimeoutMs) <= 0 || (p[1].revents & POLLIN))
            return;
        const ssize_t n = ::recv(client.get(), chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        buffer.append(chunk, size_t(n));
    }
}

std::string ConfigSocket::answer(device::DeviceApi& device, const std::string& request)
{
    const size_t firstEnd = request.find('\n');
    const std::string first = request.substr(0, firstEnd);
    // A request "get=1\n" gives first "get=1" and an empty rest; so does a request with no newline
    // at all.
    const std::string rest = firstEnd == std::string::npos ? std::string() : request.substr(firstEnd + 1);
    if (first == "get=1") {
        if (!rest.empty())
            return errnoReply(-EINVAL);
        auto reply = device.get();
        return reply ? *reply : errnoReply(-EIO);
    }
    // The lines after "set=1" go to the device unparsed, and the code of its result becomes the
    // errno line.
    if (first == "set=1")
        return errnoReply(device.set(rest).code);
    return errnoReply(-EINVAL);
}

} // namespace kelvo::runner

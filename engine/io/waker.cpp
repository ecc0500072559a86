/*
 * Uses a non-blocking eventfd as a wake signal polled beside a data descriptor. wake() adds to the
 * counter, which stays readable for every poller until reset() reads it back to zero.
 */
#include "engine/io/waker.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kelvo::io {

Waker::Waker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void Waker::wake() noexcept
{
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd_.get(), &one, sizeof one);
}

void Waker::reset() noexcept
{
    uint64_t value = 0;
    [[maybe_unused]] auto n = ::read(fd_.get(), &value, sizeof value);
}

bool waitReadable(int fd, const Waker& waker)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {waker.fd(), POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        // The waker takes priority when both are ready, and a poll error other than EINTR also
        // returns false.
        if (n < 0 || (fds[1].revents & POLLIN))
            return false;
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL))
            return (fds[0].revents & POLLNVAL) == 0;
    }
}

} // namespace kelvo::io

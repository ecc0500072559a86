/*
 * Closes any descriptor it holds before taking a new one, and turns on O_NONBLOCK by reading a
 * descriptor's status flags and writing them back with that bit added.
 */
#include "engine/io/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kelvo::io {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

UniqueFd::~UniqueFd() { reset(); }

void UniqueFd::reset(int fd) noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

int setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    // A failed read returns -errno and changes nothing.
    if (flags < 0)
        return -errno;
    if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return -errno;
    return 0;
}

} // namespace kelvo::io

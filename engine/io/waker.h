#pragma once

#include "engine/io/unique_fd.h"

namespace kelvo::io {

// An eventfd that blocking loops poll beside their data descriptor, so that
// closing the owner wakes every thread at once without racing on close().
class Waker {
public:
    Waker();
    int fd() const noexcept { return fd_.get(); }
    void wake() noexcept;
    void reset() noexcept;

private:
    UniqueFd fd_;
};

// Waits until `fd` is readable (true) or the waker fired (false).
bool waitReadable(int fd, const Waker& waker);

} // namespace kelvo::io

#pragma once

#include "engine/io/unique_fd.h"

namespace kelvo::runner {

// Lets the program return to its caller once it is ready while it carries
// on in the background, as callers of a userspace WireGuard implementation
// expect: they configure the interface right after the command returns.
class ReadyNotice {
public:
    // Stays in the calling process; ready() then does nothing.
    static ReadyNotice stayInForeground();

    // Forks before any thread exists. The calling process waits and exits:
    // with 0 once the child calls ready(), else with the child's own exit
    // status (its errors reach the caller's stderr). Returns only in the
    // child, or in the caller with `error` set when the fork fails.
    static ReadyNotice continueInBackground(int& error);

    // Tells the waiting caller that the interface and its socket are ready,
    // then leaves the caller's session and terminal. In the foreground it
    // does nothing.
    void ready();

private:
    explicit ReadyNotice(io::UniqueFd pipe) : pipe_(std::move(pipe)) {}

    io::UniqueFd pipe_;
    bool background_ = false;
};

} // namespace kelvo::runner

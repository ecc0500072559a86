#pragma once

#include "engine/io/unique_fd.h"

#include <csignal>
#include <string>

namespace kelvo::runner {

// Why the runner ends.
enum class EndReason { signal, socketRemoved, interfaceDeleted, watchFailed };

// Waits for the first event that ends the runner: SIGINT, SIGTERM or
// SIGHUP; the removal (or renaming) of its socket file, which is how a
// caller asks a userspace interface to go; the deletion of its interface.
class EndWatch {
public:
    // The signals the watch takes. Block them in every thread (call before
    // any thread starts) so that they reach the watch and nothing else.
    static sigset_t endingSignals();
    static void blockEndingSignals();

    // 0 or a negative errno. Start once the socket exists, then check that
    // it is still there: a removal before the start goes unseen.
    int start(const std::string& socketPath, const std::string& interfaceName);
    EndReason wait();

private:
    bool socketEventSeen();
    bool interfaceDeletionSeen();

    io::UniqueFd signals_;
    io::UniqueFd fileEvents_;
    io::UniqueFd linkEvents_;
    std::string socketFile_;
    int interfaceIndex_ = 0;
};

} // namespace kelvo::runner

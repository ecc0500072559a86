/*
 * Puts the runner in the background using a fork and a close-on-exec pipe. continueInBackground
 * forks; the parent blocks in waitForChildAndExit reading the pipe, and the child gets a
 * ReadyNotice holding the write end. When the child calls ready(), it starts a new session, moves
 * to the root folder, points its standard streams at /dev/null and writes one byte, and the parent
 * then exits 0. If the child dies first, the read sees end of file and the parent exits with the
 * child's status, so the caller still learns why it failed.
 */
#include "engine/runner/background.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvo::runner {
namespace {

constexpr char kReadyByte = 'R';
constexpr int kExitWhenChildVanished = 1;
constexpr int kSignalExitBase = 128;

// A child that exits with 0 before sending the byte still gives 1, so an early silent exit never
// reads as success. A child killed by signal 15 gives 128 + 15 = 143, as a shell would report it.
[[noreturn]] void waitForChildAndExit(io::UniqueFd readEnd, pid_t child)
{
    char byte = 0;
    ssize_t n;
    do {
        n = ::read(readEnd.get(), &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1 && byte == kReadyByte)
        ::_exit(0);
    // The child ended before it was ready; it has said why on stderr.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            ::_exit(kExitWhenChildVanished);
    }
    if (WIFEXITED(status))
        ::_exit(WEXITSTATUS(status) == 0 ? kExitWhenChildVanished : WEXITSTATUS(status));
    ::_exit(WIFSIGNALED(status) ? kSignalExitBase + WTERMSIG(status) : kExitWhenChildVanished);
}

void detachStandardStreams()
{
    io::UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null)
        return;
    for (int fd = 0; fd <= 2; ++fd)
        ::dup2(null.get(), fd);
}

} // namespace

ReadyNotice ReadyNotice::stayInForeground() { return ReadyNotice(io::UniqueFd()); }

ReadyNotice ReadyNotice::continueInBackground(int& error)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        error = -errno;
        return stayInForeground();
    }
    io::UniqueFd readEnd(ends[0]);
    io::UniqueFd writeEnd(ends[1]);
    const pid_t child = ::fork();
    if (child < 0) {
        error = -errno;
        return stayInForeground();
    }
    if (child > 0) {
        // The parent's copy of the write end must be closed here, or the read below would never
        // see end of file when the child dies.
        writeEnd.reset();
        waitForChildAndExit(std::move(readEnd), child);
    }
    error = 0;
    ReadyNotice notice(std::move(writeEnd));
    notice.background_ = true;
    return notice;
}

void ReadyNotice::ready()
{
    if (!background_)
        return;
    ::setsid();
    if (::chdir("/") != 0) {
        // Staying in the start folder only keeps it busy; nothing breaks.
    }
    detachStandardStreams();
    const char byte = kReadyByte;
    while (::write(pipe_.get(), &byte, 1) < 0 && errno == EINTR) {
    }
    pipe_.reset();
}

} // namespace kelvo::runner

/*
 * Starts a tunnel extension as a child process under a given user and tracks it. launchExtension
 * builds every environment and argument string before fork. The child then only rearranges
 * descriptors, drops groups, gid and uid, sets no-new-privileges and parent-death kill, and execs.
 * The parent opens a pidfd for the child. reapExtension collects the exit without blocking, and
 * killExtension signals through that pidfd.
 */
#include "platform/netext/service/extension_process.h"

#include "platform/netext/common/socket_channel.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kelvo::netext {

namespace {

constexpr int kChannelTarget = 3;
constexpr int kTunTarget = 4;
constexpr int kSocketChannelTarget = 5;
constexpr int kFirstClosedFd = 6;
constexpr const char* kPath = "PATH=/usr/local/bin:/usr/bin:/bin";

[[noreturn]] void childFail()
{
    ::_exit(127);
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void runChild(const ExtensionLaunch& launch, const std::vector<char*>& env, const std::string& exe,
                           pid_t parent)
{
    ::setsid();
    // Move the inherited descriptors out of the way first, then to fixed numbers.
    const int channel = ::fcntl(launch.channelFd, F_DUPFD, 10);
    const int tun = ::fcntl(launch.tunFd, F_DUPFD, 10);
    const int sockets = launch.socketChannelFd >= 0 ? ::fcntl(launch.socketChannelFd, F_DUPFD, 10) : -1;
    const int devnull = ::open("/dev/null", O_RDWR);
    const int output = launch.outputFd >= 0 ? ::fcntl(launch.outputFd, F_DUPFD, 10) : devnull;
    // Copying to 10 or above first matters when a source already sits on a target: if tunFd were
    // 3, dup2(channel, 3) would close it before it reached 4.
    if (channel < 0 || tun < 0 || devnull < 0 || output < 0 || ::dup2(devnull, STDIN_FILENO) < 0
        || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0 || ::dup2(channel, kChannelTarget) < 0
        || ::dup2(tun, kTunTarget) < 0)
        childFail();
    if (launch.socketChannelFd >= 0 && (sockets < 0 || ::dup2(sockets, kSocketChannelTarget) < 0))
        childFail();
    ::syscall(SYS_close_range, kFirstClosedFd, ~0U, 0);

    // Supplementary groups and gid are dropped before uid, since after setresuid the process may
    // no longer be allowed to change them.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(launch.gid, launch.gid, launch.gid) != 0
        || ::setresuid(launch.uid, launch.uid, launch.uid) != 0)
        childFail();
    if (launch.uid != 0 && ::setuid(0) == 0)
        childFail(); // privileges must be gone for good
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before PDEATHSIG was set, the child was already re-parented and would
    // never get the signal, so it exits instead.
    if (::getppid() != parent)
        childFail();
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    ::execve(exe.c_str(), argv, env.data());
    childFail();
}

} // namespace

std::optional<ExtensionProcess> launchExtension(const ExtensionLaunch& launch)
{
    // Everything the child needs is prepared before fork.
    std::vector<std::string> envText{kPath, std::string(kChannelFdVariable) + "=" + std::to_string(kChannelTarget)};
    if (launch.socketChannelFd >= 0)
        envText.push_back(std::string(kSocketChannelFdVariable) + "=" + std::to_string(kSocketChannelTarget));
    if (const passwd* user = ::getpwuid(launch.uid)) {
        envText.push_back(std::string("HOME=") + user->pw_dir);
        envText.push_back(std::string("USER=") + user->pw_name);
        envText.push_back(std::string("LOGNAME=") + user->pw_name);
    }
    const std::string runtimeDir = "/run/user/" + std::to_string(launch.uid);
    // XDG_RUNTIME_DIR is set only when the user's runtime folder exists.
    if (::access(runtimeDir.c_str(), F_OK) == 0)
        envText.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
    if (!launch.sessionBusAddress.empty())
        envText.push_back("DBUS_SESSION_BUS_ADDRESS=" + launch.sessionBusAddress);
    std::vector<char*> env;
    for (auto& entry : envText)
        env.push_back(entry.data());
    env.push_back(nullptr);
    const std::string exe = launch.executable.string();
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0)
        runChild(launch, env, exe, parent);

    ExtensionProcess process;
    process.pid = pid;
    // Without a pidfd the child cannot be watched for exit or signalled by pidfd, so it is killed
    // and reaped at once.
    process.pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!process.pidfd) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    return process;
}

bool reapExtension(ExtensionProcess& process)
{
    // A process never started or already reaped counts as exited.
    if (process.pid <= 0)
        return true;
    // With WNOHANG, waitpid returns 0 while the child still runs, giving false; the exit status is
    // discarded.
    if (::waitpid(process.pid, nullptr, WNOHANG) == process.pid) {
        process.pid = -1;
        process.pidfd.reset();
        return true;
    }
    return false;
}

void killExtension(const ExtensionProcess& process)
{
    // The pidfd stays bound to this child even if its pid is reused; after reapExtension resets
    // it, this does nothing.
    if (process.pidfd)
        ::syscall(SYS_pidfd_send_signal, process.pidfd.get(), SIGKILL, nullptr, 0);
}

} // namespace kelvo::netext

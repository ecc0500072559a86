/*
 * Helpers and a gtest fixture for testing the tunnel service. The fixture makes a fresh temporary
 * folder and points the service's socket, state and resolv.conf into it. It then opens the service
 * and runs its loop on a thread until TearDown sets the stop flag and wakes it. Tests can make the
 * same ServiceConnection calls from a forked child that has dropped to another user; the replies
 * come back through a pipe as JSON lines. Other helpers read /proc and iproute2 output to check
 * machine state, and enterPrivateNetwork moves the whole process into its own network namespace
 * before any test runs.
 */
#include "service_fixture.h"

#include <grp.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kelvo::netext::testing {

namespace {

// The settings an extension asks for with a validated tunnel payload.
constexpr const char* kSettings = R"({
  "tunnelRemoteAddress": "127.0.0.1",
  "ipv4": {"addresses": ["10.0.0.2"], "subnetMasks": ["255.255.255.255"],
           "includedRoutes": [{"destination": "10.0.0.2", "subnetMask": "255.255.255.255", "gateway": "10.0.0.2"},
                              {"destination": "0.0.0.0", "subnetMask": "0.0.0.0", "gateway": null}]},
  "ipv6": {"addresses": ["fd00::2"], "prefixLengths": [120],
           "includedRoutes": [{"destination": "fd00::2", "prefixLength": 128, "gateway": "fd00::2"},
                              {"destination": "::", "prefixLength": 0, "gateway": null}]},
  "dns": {"servers": ["10.64.0.1"], "searchDomains": [], "matchDomains": [""]},
  "mtu": 1380
})";

} // namespace

// The appended " 2>&1" puts error text in the result as well. pclose discards the exit status, so
// callers can only compare output, and a failed popen gives an empty string.
std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        // fgets takes at most 511 characters at a time, so a longer line arrives in several
        // pieces, appended in order.
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

void dropPrivileges(uid_t uid, const std::vector<gid_t>& groups)
{
    // The order matters. Supplementary groups and group ids are set while still root, because
    // after setresuid to a non-root uid the process can no longer change them. Any failure ends
    // the child, so work never runs with leftover rights.
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(kNoGroup, kNoGroup, kNoGroup) != 0
        || ::setresuid(uid, uid, uid) != 0)
        ::_exit(126);
}

// The parent reads until end of file, which comes once the child exits and its write end closes,
// and then reaps the child. The result is empty when the pipe cannot be made or the child writes
// nothing.
std::string runAs(uid_t uid, const std::vector<gid_t>& groups, const std::function<std::string()>& work)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        dropPrivileges(uid, groups);
        // _exit below keeps the forked copy from running the parent's exit handlers and gtest's
        // shutdown.
        const std::string out = work();
        (void)!::write(pipeFds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    // This loop ends only because the parent closed its own write end above; otherwise read would
    // never see end of file.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    return out;
}

std::vector<nlohmann::json> requestsAs(uid_t uid, const std::vector<gid_t>& groups, const std::string& socketPath,
                                       const std::vector<nlohmann::json>& requests)
{
    // dump() without indentation writes one line per reply, and a missing reply becomes the text
    // "null", so line k of the output belongs to request k. A failed connect yields no lines and
    // so an empty vector.
    const std::string out = runAs(uid, groups, [&] {
        std::string lines;
        ServiceConnection connection;
        if (connection.connect(socketPath)) {
            for (const auto& request : requests) {
                auto reply = connection.call(request, std::chrono::seconds(10));
                lines += (reply ? reply->dump() : "null") + "\n";
            }
        }
        return lines;
    });
    std::vector<nlohmann::json> replies;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        replies.push_back(nlohmann::json::parse(line, nullptr, false));
    return replies;
}

pid_t extensionChildOf(pid_t parent)
{
    std::error_code ec;
    // Every numeric /proc entry is checked. The first one whose parent pid matches and whose
    // argv[0] basename is the fake extension's name is returned.
    for (std::filesystem::directory_iterator it("/proc", ec), last; !ec && it != last; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // The parent is the fourth field of stat, after the name in parentheses.
        const std::string stat = readText(it->path() / "stat");
        // rfind is used because the name inside the parentheses may itself contain spaces or ')'.
        // For example, "42 (a) b) S 7 ..." yields state "S" and parent 7.
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parentOfEntry = -1;
        rest >> state >> parentOfEntry;
        if (parentOfEntry != parent)
            continue;
        const std::string commandLine = readText(it->path() / "cmdline");
        // cmdline separates arguments with NUL bytes, so the text before the first NUL is argv[0].
        if (std::filesystem::path(commandLine.substr(0, commandLine.find('\0'))).filename() == KELVO_FAKE_EXTENSION_NAME)
            return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool enterPrivateNetwork()
{
    if (::geteuid() != 0) {
        std::fprintf(stderr, "needs root for a network namespace; skipping\n");
        return false;
    }
    // This is called from main before gtest or the service starts any thread, so the service
    // thread and forked children all live in the new namespace.
    if (::unshare(CLONE_NEWNET) != 0) {
        std::perror("unshare");
        return false;
    }
    std::system("ip link set lo up");
    return true;
}

int runTestsInPrivateNetwork(int argc, char** argv)
{
    // 77 is the code that the header calls skipped.
    if (!enterPrivateNetwork())
        return 77;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// For example, the replies {ok:true}, {ok:false, error:{code:11}} and null give "0 11 none". A
// failure whose error has no code gives -1.
std::string errorCodes(const std::vector<nlohmann::json>& replies)
{
    std::string out;
    for (const auto& reply : replies) {
        if (!out.empty())
            out += " ";
        if (!reply.is_object())
            out += "none";
        else if (reply.value("ok", false))
            out += "0";
        else
            out += std::to_string(reply["error"].value("code", -1LL));
    }
    return out;
}

void ServiceFixture::SetUp()
{
    char pattern[] = "/tmp/kvnetext-XXXXXX";
    // mkdtemp fills in the XXXXXX inside the array itself, so the pattern must be a writable
    // array, not a literal.
    folder_ = ::mkdtemp(pattern);
    // Other users must reach the socket inside (the service checks who they are).
    std::filesystem::permissions(folder_, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    // The file is written before the service is created, so the service in ResolvConf mode starts
    // from known contents that tests can compare against later.
    std::ofstream(resolvConf()) << "nameserver 192.0.2.53\n";
    options_.socketPath = socketPath();
    options_.stateDir = folder_ / "state";
    options_.extensionDir = KELVO_FAKE_EXTENSION_DIR;
    options_.dnsMode = DnsMode::ResolvConf;
    options_.resolvConf = resolvConf();
    options_.interfaceTemplate = "kvtest%d";
    options_.adminGroup = kAdminGroup;
    options_.stopGrace = std::chrono::milliseconds(1000);
    options_.messageTimeout = std::chrono::milliseconds(1000);
    service_ = std::make_unique<TunnelService>(options_);
    std::string error;
    // ASSERT_TRUE returns from SetUp on failure, so no thread starts; TearDown then only resets
    // the service and removes the folder.
    ASSERT_TRUE(service_->open(error)) << error;
    thread_ = std::thread([this] { service_->run(stop_); });
}

void ServiceFixture::TearDown()
{
    // The flag is set before wake so the loop sees it when it wakes. The join comes before reset
    // so the thread never touches a destroyed service.
    stop_ = true;
    if (service_)
        service_->wake();
    if (thread_.joinable())
        thread_.join();
    service_.reset();
    std::error_code ec;
    // The error_code overload keeps a missing or half-made folder from throwing during teardown.
    std::filesystem::remove_all(folder_, ec);
}

ServiceConnection ServiceFixture::connect() const
{
    ServiceConnection connection;
    // EXPECT rather than ASSERT: on failure the test goes on with an unconnected connection, and
    // its calls give no reply.
    EXPECT_TRUE(connection.connect(socketPath()));
    return connection;
}

void ServiceFixture::saveFake(ServiceConnection& service, const std::string& name, const std::string& mode)
{
    TunnelConfiguration configuration;
    configuration.name = name;
    configuration.extension = KELVO_FAKE_EXTENSION_NAME;
    configuration.providerConfiguration["mode"] = mode;
    // The settings travel as JSON text inside a string entry, not as a nested object.
    configuration.providerConfiguration["settings"] = std::string(kSettings);
    auto reply = service.call({{"op", "save"}, {"configuration", tunnelConfigurationToJson(configuration)}});
    ASSERT_TRUE(reply && (*reply)["ok"] == true) << (reply ? reply->dump() : "no reply");
}

nlohmann::json ServiceFixture::waitForStatus(ServiceConnection& service, const std::string& name, int status,
                                             std::chrono::milliseconds timeout)
{
    // Polls every 50 ms. On timeout it records a failure and returns the last reply it received,
    // which stays null if none ever came.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    nlohmann::json last;
    while (std::chrono::steady_clock::now() < deadline) {
        auto reply = service.call({{"op", "status"}, {"name", name}});
        if (reply)
            last = *reply;
        if (reply && (*reply)["status"] == status)
            return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "status " << status << " not reached; last reply " << last.dump();
    return last;
}

} // namespace kelvo::netext::testing

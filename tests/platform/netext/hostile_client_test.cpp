// kelvo-tunneld as it runs for real (its own process, as root, in a network
// namespace of this test) against clients that run as an unprivileged user
// and mean harm. After each case root's "list" must answer within a second
// and the service's memory must stay bounded.
#include "service_fixture.h"

#include "platform/netext/common/base64.h"
#include "platform/netext/common/frame_codec.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

using namespace kelvo::netext;
using namespace kelvo::netext::testing;
using namespace std::chrono_literals;

namespace {

// Status values as they appear in the "status" field of a status reply; waitForStatusAs compares
// that field with them.
constexpr int kConnected = 3;
constexpr int kDisconnected = 1;
// The name that the "kvhost%d" pattern given as --interface-name yields with 0 in place of %d.
// After each tunnel ends, `ip link show` for it must print no "state", which it prints only while
// the link exists.
constexpr const char* kInterface = "kvhost0";
// Passed to the service as --idle-timeout; the end of the second test waits about this long for a
// connection that sends nothing to be closed.
constexpr long kIdleTimeoutSeconds = 2;
// The service's resident memory may grow this much under any one case.
constexpr long kMemoryGrowthLimitKiB = 48 * 1024;

// Returns an empty UniqueFd when connect fails; callers in the hostile acts still pass fd.get()
// on, so their writes then simply fail. The path must fit in sun_path, which the short mkdtemp
// folder keeps true.
UniqueFd connectTo(const std::string& path)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        fd.reset();
    return fd;
}

// One send call; true only if the whole buffer went out at once. MSG_NOSIGNAL turns a peer that
// has closed into an error return instead of SIGPIPE, which would kill the client process before
// it signals that it is ready.
bool writeAll(int fd, std::string_view bytes)
{
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// What a hostile client process opened and keeps open until it is killed.
std::vector<UniqueFd> held;

// A client process that runs `act` as the unprivileged user, then holds
// whatever it opened until the test ends it.
class HostileClient {
public:
    // The child drops privileges, runs `act`, writes one byte to the pipe and then pauses forever,
    // so every descriptor it opened stays open until the destructor kills it. `held` is filled
    // only in the child's copy of memory; the parent's stays empty. If pipe() fails, pid_ stays -1
    // and started() is false.
    HostileClient(uid_t uid, const std::vector<gid_t>& groups, const std::function<void()>& act)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            // Privileges are dropped before `act`, so every connection the act makes is seen by
            // the service as coming from `uid`.
            dropPrivileges(uid, groups);
            act();
            (void)!::write(ready[1], "r", 1);
            // The child never returns into the test code; only the SIGKILL from the destructor
            // ends it.
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        // The parent closes its write end first, so a child that dies before signalling gives EOF:
        // read returns 0 and started_ is false, instead of poll waiting the whole 60 s.
        pollfd p{ready[0], POLLIN, 0};
        char byte;
        started_ = ::poll(&p, 1, 60000) == 1 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    // SIGKILL, then reap, so the service sees all of the client's connections close at once before
    // the next case begins.
    ~HostileClient()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return started_; }

private:
    pid_t pid_ = -1;
    bool started_ = false;
};

// Each test gets its own service process and folder, and the service's socket, state, log and
// resolv.conf all live in that folder. SetUp fails the test if the socket does not appear or
// root's list is slow even before any case has run.
class HostileClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kvhostile-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        // mkdtemp creates the folder as 0700; adding execute for others lets the unprivileged
        // clients reach service.sock without being able to list the folder.
        std::filesystem::permissions(folder_, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
        // A known resolver file; the tunnel tests compare it with this exact text after the tunnel
        // is gone.
        std::ofstream(resolvConf()) << "nameserver 192.0.2.53\n";
        service_ = ::fork();
        if (service_ == 0) {
            // The service's stdout and stderr go to this log. dup2 clears close-on-exec on the
            // copies, so the service inherits them. The admin-group test checks that the
            // extension's own output never lands here.
            const int log = ::open(serviceLog().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
            // The argument strings are built before execl, so their c_str() pointers stay valid
            // during the call.
            const std::string idle = std::to_string(kIdleTimeoutSeconds);
            const std::string state = (folder_ / "state").string();
            const std::string resolv = resolvConf().string();
            const std::string socket = socketPath();
            ::execl(KELVO_TUNNELD, KELVO_TUNNELD, "--socket", socket.c_str(), "--state-dir", state.c_str(),
                    "--extension-dir", KELVO_FAKE_EXTENSION_DIR, "--dns", "resolv-conf", "--resolv-conf", resolv.c_str(),
                    "--interface-name", "kvhost%d", "--admin-group", kAdminGroup, "--idle-timeout", idle.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Up to 100 × 50 ms = 5 s for the service to create its socket.
        for (int i = 0; i < 100 && !std::filesystem::exists(socketPath()); ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(std::filesystem::exists(socketPath()));
        ASSERT_LT(rootListMilliseconds(), 1000);
        // The baseline is taken after root's first list is served, so growth is measured from a
        // service that is already running and answering.
        baselineKiB_ = memoryKiB("VmRSS");
    }

    // service_ is -1 when a test has already reaped the service itself. Otherwise the service gets
    // SIGTERM and up to 5 s to exit, or a failure and SIGKILL.
    void TearDown() override
    {
        if (service_ > 0) {
            ::kill(service_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && ::waitpid(service_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(50ms);
            // One more check after the loop. Once the child has been reaped, waitpid returns -1
            // rather than 0, so a service that ended in time is not flagged.
            if (::waitpid(service_, &status, WNOHANG) == 0) {
                ADD_FAILURE() << "the service did not end within 5 s of SIGTERM";
                ::kill(service_, SIGKILL);
                ::waitpid(service_, nullptr, 0);
            }
        }
        // The error_code overload keeps remove_all from throwing inside TearDown.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    std::string socketPath() const { return (folder_ / "service.sock").string(); }
    std::filesystem::path resolvConf() const { return folder_ / "resolv.conf"; }
    std::filesystem::path serviceLog() const { return folder_ / "service.log"; }

    // Finds the line that starts with "field:" in /proc/<pid>/status. stol skips the spaces and
    // stops at " kB", so "VmRSS:     5120 kB" gives 5120. Returns -1 when no such line is found,
    // which expectServiceHealthy treats as a service that has gone.
    long memoryKiB(const std::string& field) const
    {
        std::istringstream status(readText("/proc/" + std::to_string(service_) + "/status"));
        for (std::string line; std::getline(status, line);) {
            if (line.rfind(field + ":", 0) == 0)
                return std::stol(line.substr(field.size() + 1));
        }
        return -1;
    }

    // Root's "list" on a fresh connection, in milliseconds; a failed
    // request counts as forever.
    long rootListMilliseconds() const
    {
        // The clock starts before connecting, so a backlog of connections that root has to wait
        // behind also counts.
        const auto begin = std::chrono::steady_clock::now();
        ServiceConnection root;
        if (!root.connect(socketPath()))
            return 1000000;
        // The reply may take up to 5 s, so a slow service shows up as a measured time over 1000 ms
        // rather than as a failed request.
        auto reply = root.call({{"op", "list"}}, 5s);
        if (!reply || !reply->value("ok", false))
            return 1000000;
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    }

    // What every case ends with: root is served at once, memory is bounded.
    void expectServiceHealthy(const std::string& label)
    {
        const long milliseconds = rootListMilliseconds();
        const long rss = memoryKiB("VmRSS");
        std::printf("[ %-34s ] root list %ld ms, service RSS %ld KiB (peak %ld KiB, start %ld KiB)\n", label.c_str(),
                    milliseconds, rss, memoryKiB("VmHWM"), baselineKiB_);
        EXPECT_LT(milliseconds, 1000) << label;
        EXPECT_GT(rss, 0) << label << ": the service is gone";
        // Growth is measured against the RSS recorded in SetUp; VmHWM (peak) is only printed.
        EXPECT_LT(rss - baselineKiB_, kMemoryGrowthLimitKiB) << label;
    }

    pid_t extensionPid() const { return extensionChildOf(service_); }

    // Polls the status as `uid` (with the admin group) until it is `status`.
    bool waitForStatusAs(uid_t uid, const std::string& name, int status, std::chrono::seconds timeout)
    {
        // Each poll is a fresh connection as `uid` with the admin group, every 100 ms until the
        // deadline; true as soon as one status reply carries `status`.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto replies = requestsAs(uid, {kAdminGid}, socketPath(), {{{"op", "status"}, {"name", name}}});
            if (replies.size() == 1 && replies[0].value("status", -1) == status)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    std::filesystem::path folder_;
    pid_t service_ = -1;
    long baselineKiB_ = 0;
};

nlohmann::json saveRequest(const std::string& name, const std::string& mode, std::size_t padding = 0)
{
    nlohmann::json provider = {{"mode", {{"string", mode}}},
                               {"settings", {{"string", R"({"tunnelRemoteAddress":"127.0.0.1","ipv4":{"addresses":["10.0.0.2"],"subnetMasks":["255.255.255.255"],"includedRoutes":[{"destination":"0.0.0.0","subnetMask":"0.0.0.0","gateway":null}]},"mtu":1380})"}}}};
    for (std::size_t i = 0; padding > 0; ++i) {
        const std::size_t size = std::min(padding, kMaxConfigValueBytes);
        provider["pad" + std::to_string(i)] = {{"string", std::string(size, 'p')}};
        padding -= size;
    }
    return {{"op", "save"},
            {"configuration", {{"name", name}, {"extension", KELVO_FAKE_EXTENSION_NAME}, {"providerConfiguration", provider}}}};
}

// Raw request bodies and their replies, on one connection as `uid`.
std::vector<std::optional<nlohmann::json>> rawRequestsAs(uid_t uid, const std::string& socketPath,
                                                         const std::vector<std::string>& bodies)
{
    // runAs returns the lambda's text. Each body yields exactly one line, either the reply or "-"
    // when connecting, writing or a 5 s read failed, so reply indexes match body indexes.
    // Splitting on newlines assumes no reply frame contains a newline.
    const std::string out = runAs(uid, {}, [&] {
        std::string lines;
        UniqueFd fd = connectTo(socketPath);
        FrameReader reader;
        for (const auto& body : bodies) {
            std::optional<std::string> reply;
            if (fd && writeFrame(fd.get(), body))
                reply = readFrame(fd.get(), reader, 5s);
            lines += (reply ? *reply : "-") + "\n";
        }
        return lines;
    });
    std::vector<std::optional<nlohmann::json>> replies;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        replies.push_back(line == "-" ? std::nullopt : std::optional(nlohmann::json::parse(line, nullptr, false)));
    return replies;
}

// Every name goes through save, status and remove on one connection as an unprivileged user, and
// each of the three must get some reply.
TEST_F(HostileClientTest, NamesOfEveryLengthAroundTheLimitAndOddBytesGetAnAnswer)
{
    struct Case {
        std::string name; // raw bytes, placed into the JSON text as they are
        bool saved;
    };
    std::vector<Case> cases;
    // A save is expected to succeed exactly when the name's byte length is at most kMaxNameBytes;
    // 1000 and 60000 bytes also make large frames.
    for (std::size_t length : {1, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 200, 255, 256, 1000, 60000})
        cases.push_back({std::string(length, 'n'), length <= kMaxNameBytes});
    const std::vector<Case> odd = {
        {"caf\xC3\xA9", true},
        {"\xF0\x9F\x8C\x8D", true},
        {std::string(kMaxNameBytes - 3, 'e') + "\xF0\x9F\x8C\x8D", false},
        {"bad\xFF\xFE", false},            // not UTF-8: the JSON itself is refused
        {"cut\xE2\x82", false},
        {"\\u0000", false},
        {"a\\nb", false},
        {"\\u0085", false},
        {"\\ud800", false},
        {"../../etc/passwd", true},
        {"/", true},
        {".", true},
    };
    cases.insert(cases.end(), odd.begin(), odd.end());

    std::vector<std::string> bodies;
    for (const auto& c : cases) {
        // The name is spliced in as raw bytes, not escaped by a JSON library. Ids repeat across
        // cases; replies are matched only by their order.
        bodies.push_back(R"({"id":1,"op":"save","configuration":{"name":")" + c.name + R"(","extension":")"
                         + KELVO_FAKE_EXTENSION_NAME + R"(","providerConfiguration":{}}})");
        bodies.push_back(R"({"id":2,"op":"status","name":")" + c.name + "\"}");
        bodies.push_back(R"({"id":3,"op":"remove","name":")" + c.name + "\"}");
    }
    const auto replies = rawRequestsAs(kNobody, socketPath(), bodies);
    ASSERT_EQ(replies.size(), bodies.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::to_string(cases[i].name.size()) + " bytes: " + cases[i].name.substr(0, 40));
        // Replies come in threes per case: save, status, remove. Status is only required to
        // arrive.
        const auto& save = replies[3 * i];
        ASSERT_TRUE(save && replies[3 * i + 1] && replies[3 * i + 2]);
        EXPECT_EQ((*save)["ok"], cases[i].saved) << save->dump();
        if (!cases[i].saved)
            EXPECT_NE((*save)["error"].value("message", std::string()), "") << save->dump();
        // Remove succeeds exactly when save did, so each saved name is gone again before later
        // cases; a refused name has nothing to remove.
        EXPECT_EQ((*replies[3 * i + 2])["ok"], cases[i].saved); // removed again
    }
    expectServiceHealthy("names and odd bytes");
}

TEST_F(HostileClientTest, HostileClientsLeaveRootServedAndMemoryBounded)
{
    // The unprivileged user's saved configurations make every list reply large.
    std::vector<nlohmann::json> saves;
    // Eight saves with 28 KiB of padding each, so every list that this user sends later has a
    // reply of over 200 KiB to build.
    for (int i = 0; i < 8; ++i)
        saves.push_back(saveRequest("big" + std::to_string(i), "ok", 28 * 1024));
    // errorCodes gives one code per reply, with 0 for success.
    ASSERT_EQ(errorCodes(requestsAs(kNobody, {}, socketPath(), saves)), "0 0 0 0 0 0 0 0");

    struct Case {
        const char* label;
        std::function<void()> act; // runs as the unprivileged user
    };
    const std::string path = socketPath();
    const std::vector<Case> cases = {
        {"garbage, truncated, oversized frames",
         [path] {
             // Frames as the service may read them: plain garbage; a zero length; a header that
             // announces 0x64 = 100 bytes but carries only 7; the largest positive 32-bit length;
             // a well-framed body that is not JSON; and a two-byte partial header.
             const std::string garbage = "\x13\x37garbage\xff\xfe not a frame at all";
             const std::string zero("\0\0\0\0", 4);
             const std::string truncated = std::string("\0\0\0\x64", 4) + "{\"id\":1";
             const std::string oversized("\x7f\xff\xff\xff", 4);
             const std::string notJson = encodeFrame("\xff\xfe\xfd");
             for (const auto& bytes : {garbage, zero, truncated, oversized, notJson, std::string("\0\0", 2)}) {
                 // Each pattern is sent twice. The first connection closes at once, when fd leaves
                 // scope; the second stays open in `held` with its partial data, so both a peer
                 // that leaves and one that stays are covered.
                 for (int i = 0; i < 2; ++i) {
                     UniqueFd fd = connectTo(path);
                     writeAll(fd.get(), bytes);
                     if (i == 1)
                         held.push_back(std::move(fd)); // and keeps it open
                 }
             }
         }},
        {"300 idle connections",
         [path] {
             // 300 connections that never send anything. A refused connect still pushes an empty
             // fd.
             for (int i = 0; i < 300; ++i)
                 held.push_back(connectTo(path));
         }},
        {"requests that are never read",
         [path] {
             // On 20 non-blocking connections, list requests are sent for 200 ms each and no reply
             // is ever read, so the service's replies back up. When the socket buffer is full,
             // send fails and the loop backs off for 5 ms.
             const std::string list = encodeFrame(R"({"id":1,"op":"list"})");
             for (int i = 0; i < 20; ++i) {
                 UniqueFd fd = connectTo(path);
                 ::fcntl(fd.get(), F_SETFL, O_NONBLOCK);
                 const auto until = std::chrono::steady_clock::now() + 200ms;
                 while (std::chrono::steady_clock::now() < until) {
                     if (::send(fd.get(), list.data(), list.size(), MSG_NOSIGNAL) < 0)
                         std::this_thread::sleep_for(5ms);
                 }
                 held.push_back(std::move(fd));
             }
         }},
    };
    // The cases run in turn. Each client is killed when it leaves scope at the end of its
    // iteration, before the next case starts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HostileClient client(kNobody, {}, c.act);
        ASSERT_TRUE(client.started());
        expectServiceHealthy(c.label);
        // Another unprivileged user is served too.
        EXPECT_EQ(errorCodes(requestsAs(kNobody - 1, {}, socketPath(), {{{"op", "list"}}})), "0") << c.label;
    }

    // Connections that send nothing are closed after the idle timeout; one
    // that waits for status events (as the application does) is kept.
    UniqueFd subscriber = connectTo(socketPath());
    // The subscriber sends one subscribe request and reads its reply, and is then as silent as the
    // idle connection.
    FrameReader reader;
    ASSERT_TRUE(writeFrame(subscriber.get(), R"({"id":1,"op":"subscribe"})"));
    ASSERT_TRUE(readFrame(subscriber.get(), reader, 5s));
    UniqueFd idle = connectTo(socketPath());
    pollfd p{idle.get(), POLLIN, 0};
    const auto begin = std::chrono::steady_clock::now();
    // Up to the idle timeout plus 3 s = 5 s for the service to act on a connection that has sent
    // nothing. A read of 0 bytes then shows the service closed it.
    ASSERT_EQ(::poll(&p, 1, (kIdleTimeoutSeconds + 3) * 1000), 1);
    char byte;
    EXPECT_EQ(::read(idle.get(), &byte, 1), 0);
    // 100 ms of slack below the idle timeout, so closing too early still fails.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::seconds(kIdleTimeoutSeconds) - 100ms);
    std::this_thread::sleep_for(1s);
    pollfd kept{subscriber.get(), POLLIN, 0};
    // With a zero timeout, poll returns 0 only when no data and no hangup are pending, so a closed
    // subscriber would report POLLHUP and fail this check.
    EXPECT_EQ(::poll(&kept, 1, 0), 0) << "the subscriber was closed";
}

// SIGSTOP freezes the extension, so it reads none of the messages sent to it. The service is
// expected to keep serving root, then tear the tunnel down with its own error and leave no link,
// no IPv4 rule mentioning 0x4b56 and no changed resolv.conf.
TEST_F(HostileClientTest, AnExtensionStoppedWithSigstopIsTornDownWhileOthersAreServed)
{
    ASSERT_EQ(errorCodes(requestsAs(kNobody, {kAdminGid}, socketPath(),
                                    {saveRequest("stuck", "ok"), {{"op", "start"}, {"name", "stuck"}}})),
              "0 0");
    ASSERT_TRUE(waitForStatusAs(kNobody, "stuck", kConnected, 20s));
    const pid_t extension = extensionPid();
    ASSERT_GT(extension, 0);
    ::kill(extension, SIGSTOP);

    const std::string path = socketPath();
    HostileClient flood(kNobody, {kAdminGid}, [path] {
        // 4 connections × 16 message requests, each carrying kMaxMessageBytes of data as base64,
        // which is about 4/3 of that size, all aimed at the stopped tunnel.
        const std::string message = base64Encode(Bytes(kMaxMessageBytes, 0x5A));
        for (int connection = 0; connection < 4; ++connection) {
            UniqueFd fd = connectTo(path);
            for (int i = 0; i < 16; ++i)
                writeAll(fd.get(), encodeFrame(nlohmann::json{{"id", i}, {"op", "message"}, {"name", "stuck"}, {"data", message}}.dump()));
            held.push_back(std::move(fd));
        }
    });
    ASSERT_TRUE(flood.started());
    expectServiceHealthy("extension stopped, messages sent");

    // The hung extension's tunnel goes, the extension is killed and reaped.
    EXPECT_TRUE(waitForStatusAs(kNobody, "stuck", kDisconnected, 20s));
    auto status = requestsAs(kNobody, {kAdminGid}, socketPath(), {{{"op", "status"}, {"name", "stuck"}}});
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0]["lastError"].value("message", std::string()), "The tunnel extension stopped reading its messages.");
    // The /proc entry disappears only once the process has been killed and reaped.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(extension)));
    EXPECT_EQ(run(std::string("ip link show ") + kInterface).find("state"), std::string::npos);
    EXPECT_EQ(run("ip -4 rule").find("0x4b56"), std::string::npos);
    EXPECT_EQ(readText(resolvConf()), "nameserver 192.0.2.53\n");
    expectServiceHealthy("after the hung extension");
}

TEST_F(HostileClientTest, SigtermEndsTheServicePromptlyEvenWithAStoppedExtension)
{
    // Root starts a tunnel, its extension is stopped, and then the service itself gets SIGTERM.
    ASSERT_EQ(errorCodes(requestsAs(0, {}, socketPath(), {saveRequest("root", "ok"), {{"op", "start"}, {"name", "root"}}})), "0 0");
    ASSERT_TRUE(waitForStatusAs(0, "root", kConnected, 20s));
    const pid_t extension = extensionPid();
    ASSERT_GT(extension, 0);
    ::kill(extension, SIGSTOP);

    const auto begin = std::chrono::steady_clock::now();
    ::kill(service_, SIGTERM);
    // status starts at -1, for which WIFEXITED is false, so a service still running after 10 s
    // fails the assertion below.
    int status = -1;
    while (::waitpid(service_, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - begin < 10s)
        std::this_thread::sleep_for(20ms);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    std::printf("[ SIGTERM with a stopped extension ] the service ended after %lld ms\n", static_cast<long long>(took.count()));
    ASSERT_TRUE(WIFEXITED(status)) << "still running after " << took.count() << " ms";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Set only once the exit has been checked. If the assertion above fails, service_ stays set
    // and TearDown still kills the service.
    service_ = -1;
    EXPECT_LT(took, 5s);
    EXPECT_EQ(run(std::string("ip link show ") + kInterface).find("state"), std::string::npos);
    EXPECT_EQ(run("ip -4 rule").find("0x4b56"), std::string::npos);
    EXPECT_EQ(readText(resolvConf()), "nameserver 192.0.2.53\n");
    // Up to 50 × 20 ms = 1 s more for the extension's /proc entry to vanish after the service has
    // ended.
    for (int i = 0; i < 50 && std::filesystem::exists("/proc/" + std::to_string(extension)); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(extension)));
}

TEST_F(HostileClientTest, OnlyRootAndTheAdministrativeGroupStartTunnels)
{
    // Without the admin group the user can save and list, but start fails with code 4. Its message
    // must contain the usermod command that names the admin group and the user nobody.
    const auto outsider = requestsAs(kNobody, {}, socketPath(), {saveRequest("mine", "ok"), {{"op", "list"}}, {{"op", "start"}, {"name", "mine"}}});
    ASSERT_EQ(errorCodes(outsider), "0 0 4"); // saving and listing one's own stays open to all
    EXPECT_NE(outsider[2]["error"]["message"].get<std::string>().find(std::string("usermod -aG ") + kAdminGroup + " nobody"),
              std::string::npos) << outsider[2].dump();

    EXPECT_EQ(errorCodes(requestsAs(kNobody, {kAdminGid}, socketPath(), {{{"op", "start"}, {"name", "mine"}}})), "0");
    EXPECT_TRUE(waitForStatusAs(kNobody, "mine", kConnected, 20s));
    EXPECT_EQ(errorCodes(requestsAs(kNobody, {kAdminGid}, socketPath(), {{{"op", "stop"}, {"name", "mine"}}})), "0");
    EXPECT_TRUE(waitForStatusAs(kNobody, "mine", kDisconnected, 20s));

    EXPECT_EQ(errorCodes(requestsAs(0, {}, socketPath(), {saveRequest("root", "ok"), {{"op", "start"}, {"name", "root"}}})), "0 0");
    EXPECT_TRUE(waitForStatusAs(0, "root", kConnected, 20s));
    EXPECT_EQ(errorCodes(requestsAs(0, {}, socketPath(), {{{"op", "stop"}, {"name", "root"}}})), "0");
    EXPECT_TRUE(waitForStatusAs(0, "root", kDisconnected, 20s));

    // What the extensions wrote went nowhere near the service's output.
    EXPECT_EQ(readText(serviceLog()).find("fake extension"), std::string::npos) << readText(serviceLog());
}

TEST_F(HostileClientTest, TheLargestListArrivesInPagesThatFitAFrame)
{
    std::vector<nlohmann::json> saves;
    // Names are "largest-" (8 bytes) + 100 'x' + a three-digit number, 111 bytes in all, each save
    // with 31 KiB of padding, to make the largest list.
    for (std::size_t i = 0; i < 64; ++i)
        saves.push_back(saveRequest("largest-" + std::string(100, 'x') + std::to_string(100 + i), "ok", 31 * 1024));
    // The 65th save is expected to fail with code 5 and the 33 KiB one with code 2.
    saves.push_back(saveRequest("one-too-many", "ok"));
    saves.push_back(saveRequest("too-large", "ok", 33 * 1024));
    const auto replies = requestsAs(kNobody, {}, socketPath(), saves);
    ASSERT_EQ(replies.size(), saves.size());
    for (std::size_t i = 0; i < 64; ++i)
        ASSERT_EQ(replies[i].value("ok", false), true) << i << " " << replies[i].dump();
    EXPECT_EQ(replies[64]["error"]["code"], 5) << replies[64].dump();
    EXPECT_EQ(replies[65]["error"]["code"], 2) << replies[65].dump();

    // Every page arrives (the reader refuses frames above the limit) and
    // together they hold every configuration, in order.
    const std::string path = socketPath();
    const std::string names = runAs(kNobody, {}, [&] {
        std::string out;
        ServiceConnection connection;
        if (connection.connect(path)) {
            if (auto all = connection.listAll(); all && all->value("ok", false)) {
                for (const auto& entry : (*all)["configurations"])
                    out += entry["name"].get<std::string>().substr(108) + " ";
            }
        }
        return out;
    });
    std::string expected;
    for (int i = 0; i < 64; ++i)
        expected += std::to_string(100 + i) + " ";
    EXPECT_EQ(names, expected);
    expectServiceHealthy("the largest list");
}

} // namespace

int main(int argc, char** argv)
{
    return runTestsInPrivateNetwork(argc, argv);
}

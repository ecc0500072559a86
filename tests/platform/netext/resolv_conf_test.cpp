// resolv.conf as the tunnel leaves it: for each thing that can stand at the
// path (a file, a symlink, a dangling symlink, nothing), and each way the
// tunnel can end (stopped, or the service died and restarted), with and
// without another program writing the file meanwhile.
#include "platform/netext/service/dns_configurator.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace kelvo::netext;
namespace fs = std::filesystem;

namespace {

// kLinkTarget is relative, so a symlink to it resolves inside the test folder. kNewLease is what
// "another program" writes while the tunnel runs.
constexpr const char* kOriginal = "nameserver 192.0.2.53\n";
constexpr const char* kLinkTarget = "run/stub-resolv.conf";
constexpr const char* kNewLease = "nameserver 192.0.2.99\n";

enum class Start { File, Symlink, DanglingSymlink, Absent };
enum class End { Stop, Crash };

// A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::trunc) << text;
}

class ResolvConfTest : public ::testing::Test {
protected:
    // With umask 077, files that ResolvConfDns creates would be 0600 unless it sets their mode;
    // the tests expect 0644, so the code under test must set the mode itself.
    void SetUp() override
    {
        char pattern[] = "/tmp/kvresolv-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        fs::create_directories(folder_ / "run");
        fs::create_directories(folder_ / "state");
        oldUmask_ = ::umask(077); // as the service runs
    }
    void TearDown() override
    {
        ::umask(oldUmask_);
        fs::remove_all(folder_);
    }

    void prepare(Start start)
    {
        switch (start) {
        case Start::File:
            writeFile(path(), kOriginal);
            // A mode that differs from 0644, so the test can see whether apply keeps the file's
            // own mode.
            fs::permissions(path(), fs::perms(0640));
            break;
        case Start::Symlink:
            writeFile(folder_ / kLinkTarget, kOriginal);
            fs::create_symlink(kLinkTarget, path());
            break;
        case Start::DanglingSymlink:
            fs::create_symlink("run/missing.conf", path());
            break;
        case Start::Absent:
            break;
        }
    }

    // The path, told apart well enough to compare before and after.
    std::string describe() const
    {
        const auto status = fs::symlink_status(path());
        if (!fs::exists(status))
            return "absent";
        if (fs::is_symlink(status))
            return "symlink to " + fs::read_symlink(path()).string();
        std::ostringstream out;
        out << "file " << std::oct << static_cast<int>(status.permissions()) << ": " << readFile(path());
        return out.str();
    }

    fs::path path() const { return folder_ / "resolv.conf"; }
    fs::path backup() const { return folder_ / "state" / "resolv.conf.saved"; }

    fs::path folder_;
    mode_t oldUmask_ = 0;
};

DnsSettings tunnelDns()
{
    DnsSettings dns;
    dns.servers = {"10.64.0.1", "fd00::1"};
    dns.searchDomains = {"corp.example"};
    return dns;
}

} // namespace

TEST_F(ResolvConfTest, PutsBackWhatWasThereUnlessAnotherProgramWroteSince)
{
    struct Case {
        Start start;
        End end;
        bool rewritten; // another program wrote the file while the tunnel ran
    };
    std::vector<Case> cases;
    // 4 starts × 2 ends × 2 = 16 cases, all run in one folder.
    for (Start start : {Start::File, Start::Symlink, Start::DanglingSymlink, Start::Absent})
        for (End end : {End::Stop, End::Crash})
            for (bool rewritten : {false, true})
                cases.push_back({start, end, rewritten});

    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "start " << static_cast<int>(c.start) << ", end "
                                          << static_cast<int>(c.end) << ", rewritten " << c.rewritten);
        // Each case resets run/ and removes resolv.conf; fs::remove on a symlink removes the link,
        // not its target.
        fs::remove_all(folder_ / "run");
        fs::create_directories(folder_ / "run");
        fs::remove(path());
        prepare(c.start);
        const std::string before = describe();

        {
            // The block scope destroys dns before the checks. For a crash it is destroyed without
            // revert, and a second object built with the same backup path recovers instead.
            ResolvConfDns dns(path(), backup());
            ASSERT_TRUE(dns.apply(7, tunnelDns()));
            const auto applied = fs::symlink_status(path());
            ASSERT_TRUE(fs::is_regular_file(applied)) << describe();
            EXPECT_NE(readFile(path()).find("nameserver 10.64.0.1\nnameserver fd00::1\nsearch corp.example\n"),
                      std::string::npos);
            // A regular file keeps its own mode; every other start gets a new 0644 file despite
            // the umask.
            const auto expectedMode = c.start == Start::File ? fs::perms(0640) : fs::perms(0644);
            EXPECT_EQ(applied.permissions(), expectedMode);
            if (c.start == Start::Symlink)
                EXPECT_EQ(readFile(folder_ / kLinkTarget), kOriginal) << "the link's target was rewritten";
            if (c.rewritten)
                writeFile(path(), kNewLease);
            if (c.end == End::Stop)
                dns.revert();
            // A crash: the object is gone without reverting.
        }
        if (c.end == End::Crash) {
            ResolvConfDns restarted(path(), backup());
            restarted.recover();
        }

        // If another program wrote the file, its text wins. Otherwise kind, link target, mode and
        // text must all match what was there before; for Absent that means nothing.
        if (c.rewritten)
            EXPECT_EQ(readFile(path()), kNewLease) << describe();
        else
            EXPECT_EQ(describe(), before);
        if (c.start == Start::Symlink)
            EXPECT_EQ(readFile(folder_ / kLinkTarget), kOriginal);
        EXPECT_FALSE(fs::exists(backup()));
        // Neither the backup nor the temporary "resolv.conf.kelvo-new" next to the file may be
        // left over.
        EXPECT_FALSE(fs::exists(folder_ / "resolv.conf.kelvo-new"));
    }
}

TEST_F(ResolvConfTest, ASecondApplyKeepsTheFirstOriginal)
{
    prepare(Start::Symlink);
    ResolvConfDns dns(path(), backup());
    ASSERT_TRUE(dns.apply(7, tunnelDns()));
    DnsSettings other;
    other.servers = {"10.64.0.9"};
    // The revert must bring back the symlink from before the first apply, not the file that the
    // first apply wrote.
    ASSERT_TRUE(dns.apply(7, other));
    dns.revert();
    EXPECT_EQ(describe(), std::string("symlink to ") + kLinkTarget);
}

TEST_F(ResolvConfTest, AnUnreadableBackupIsDroppedAndTheFileKept)
{
    writeFile(path(), kNewLease);
    // recover must not accept a backup with this text: it drops the backup and leaves the current
    // file alone.
    writeFile(backup(), "present\nnameserver 192.0.2.53\n");
    ResolvConfDns(path(), backup()).recover();
    EXPECT_EQ(readFile(path()), kNewLease);
    EXPECT_FALSE(fs::exists(backup()));
}

// Inside a network namespace resolv.conf is a bind mount, which cannot be
// renamed over: it is written in place, and put back the same way.
TEST_F(ResolvConfTest, ABindMountedFileIsWrittenInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a mount namespace";
    // A bind mount needs an existing file at the target path.
    writeFile(path(), "");
    writeFile(folder_ / "run" / "namespace.conf", kOriginal);
    const pid_t child = ::fork();
    if (child == 0) {
        // Exit codes: which step failed.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount((folder_ / "run" / "namespace.conf").c_str(), path().c_str(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(2);
        ResolvConfDns dns(path(), backup());
        // apply must write through the bind mount, so the mounted file itself gets the tunnel's
        // servers.
        if (!dns.apply(7, tunnelDns()) || readFile(folder_ / "run" / "namespace.conf").find("nameserver 10.64.0.1") == std::string::npos)
            ::_exit(3);
        dns.revert();
        ::_exit(readFile(path()) == kOriginal ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The mount ends with the child's namespace; the file that was mounted must hold the original
    // text again.
    EXPECT_EQ(readFile(folder_ / "run" / "namespace.conf"), kOriginal);
}

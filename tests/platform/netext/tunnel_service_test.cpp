// The tunnel service end to end with a fake extension, inside a network
// namespace of this test process (so nothing can leak onto the host).
#include "service_fixture.h"

#include "platform/netext/common/base64.h"
#include "platform/netext/common/frame_codec.h"

#include <QCoreApplication>

#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstring>
#include <fstream>
#include <sstream>

using namespace kelvo::netext;
using namespace kelvo::netext::testing;

namespace {

// Status numbers as the service reports them in status replies; 4, reasserting, is used inline
// below.
constexpr int kDisconnected = 1;
constexpr int kConnected = 3;
// Name of the tunnel interface that the checks below expect the tunnel to create and then remove.
constexpr const char* kInterface = "kvtest0";

// Sends text as a Base64 message op and returns the decoded reply text. No reply, an ok other than
// true, or data that isn't a string each give nullopt, while data that fails to decode gives an
// empty string.
std::optional<std::string> sendMessage(ServiceConnection& service, const std::string& name, const std::string& text)
{
    auto reply = service.call({{"op", "message"}, {"name", name}, {"data", base64Encode(Bytes(text.begin(), text.end()))}});
    if (!reply || (*reply)["ok"] != true || !(*reply)["data"].is_string())
        return std::nullopt;
    auto bytes = base64Decode((*reply)["data"].get<std::string>()).value_or(Bytes{});
    return std::string(bytes.begin(), bytes.end());
}

// The tests treat -1 as no extension process running under this test process.
pid_t extensionPid()
{
    return extensionChildOf(::getpid());
}

class TunnelServiceTest : public ServiceFixture {
protected:
    // Nothing of the tunnel may remain: interface, rules, DNS change.
    void expectNothingLeft()
    {
        // ip link show prints the state of an existing link, so no state in the output means the
        // interface is gone.
        EXPECT_EQ(run(std::string("ip link show ") + kInterface).find("state"), std::string::npos);
        // Policy rules tagged with the tunnel's mark must be gone in both families.
        EXPECT_EQ(run("ip -4 rule").find("0x4b56"), std::string::npos) << run("ip -4 rule");
        EXPECT_EQ(run("ip -6 rule").find("0x4b56"), std::string::npos);
        EXPECT_EQ(run("ip -4 route show table all").find(kInterface), std::string::npos);
        EXPECT_EQ(run("ip -6 route show table all").find(kInterface), std::string::npos);
        // The whole resolver file must be back to its single seeded line, not merely lack the
        // tunnel's server.
        EXPECT_EQ(readText(resolvConf()), "nameserver 192.0.2.53\n");
    }
};

TEST_F(TunnelServiceTest, StartAppliesSettingsRelaysMessagesAndStopRemovesEverything)
{
    auto service = connect();
    saveFake(service, "home", "ok");
    auto started = service.call({{"op", "start"}, {"name", "home"}});
    ASSERT_TRUE(started && (*started)["ok"] == true);
    waitForStatus(service, "home", kConnected);

    // The settings the fake extension supplies must show up in the kernel: the MTU, the link up,
    // both addresses, the host routes and the default routes.
    const std::string link = run(std::string("ip -o link show ") + kInterface);
    EXPECT_NE(link.find("mtu 1380"), std::string::npos) << link;
    EXPECT_NE(link.find(",UP"), std::string::npos) << link;
    const std::string addresses = run(std::string("ip -o addr show dev ") + kInterface);
    EXPECT_NE(addresses.find("inet 10.0.0.2/32"), std::string::npos) << addresses;
    EXPECT_NE(addresses.find("inet6 fd00::2/120"), std::string::npos) << addresses;
    const std::string routes4 = run(std::string("ip -4 route show table all dev ") + kInterface);
    EXPECT_NE(routes4.find("10.0.0.2 "), std::string::npos) << routes4;
    // The default routes sit in a separate table, not in main, so they apply only where a rule
    // sends traffic there.
    EXPECT_NE(routes4.find("default table 19286"), std::string::npos) << routes4;
    const std::string routes6 = run(std::string("ip -6 route show table all dev ") + kInterface);
    EXPECT_NE(routes6.find("fd00::2 "), std::string::npos) << routes6;
    EXPECT_NE(routes6.find("default table 19286"), std::string::npos) << routes6;
    const std::string rules = run("ip -4 rule");
    // Traffic without the mark uses the tunnel table; marked traffic, like the extension's own
    // socket, skips it and keeps the normal routes.
    EXPECT_NE(rules.find("not from all fwmark 0x4b56 lookup 19286"), std::string::npos) << rules;
    // This rule consults main but ignores routes of prefix length 0, so specific routes in main
    // still win while main's default route does not.
    EXPECT_NE(rules.find("lookup main suppress_prefixlength 0"), std::string::npos) << rules;
    // The tunnel's DNS server must have been added to the resolver file.
    EXPECT_NE(readText(resolvConf()).find("nameserver 10.64.0.1\n"), std::string::npos);

    EXPECT_EQ(sendMessage(service, "home", "hello"), "hello");
    // The extension's UDP socket came from the service, marked so that
    // tunnel traffic bypasses the tunnel.
    EXPECT_EQ(sendMessage(service, "home", "mark"), std::to_string(TunnelNetwork::kFwmark));
    // Traffic turned to the tunnel only once the start completed and that
    // socket was marked; a socket made earlier would have sent the first
    // handshake into the tunnel itself.
    EXPECT_NE(sendMessage(service, "home", "source-at-start"), "10.0.0.2");
    // A socket made now picks the tunnel address set on the interface above as its source.
    EXPECT_EQ(sendMessage(service, "home", "source-now"), "10.0.0.2");

    auto stopped = service.call({{"op", "stop"}, {"name", "home"}});
    ASSERT_TRUE(stopped && (*stopped)["ok"] == true);
    // After an orderly stop, the final status carries no lastError.
    auto final = waitForStatus(service, "home", kDisconnected);
    EXPECT_TRUE(final["lastError"].is_null()) << final.dump();
    expectNothingLeft();
}

TEST_F(TunnelServiceTest, EveryWayATunnelEndsLeavesNothingBehind)
{
    // One row per way a tunnel can end; code and domain are checked only when code is non-zero.
    struct Case {
        const char* mode;
        bool killExtension;
        std::int64_t code; // expected lastError code, 0 for none
        const char* domain;
    };
    const Case cases[] = {
        {"fail", false, 7, "fake"},                              // the provider refused to start
        {"fail-cut", false, 7, "fake"},                          // ... with a text that needs cutting
        {"no-settings", false, 11, kServiceErrorDomain},         // it started with nothing in place
        {"ok", true, 10, kServiceErrorDomain},                   // the extension was killed
        {"hang-stop", false, 0, ""},                             // the stop never completed
    };
    // Each case opens its own connection and saves a configuration named after its mode, so no two
    // cases share a tunnel.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto service = connect();
        saveFake(service, c.mode, c.mode);
        ASSERT_TRUE(service.call({{"op", "start"}, {"name", c.mode}}));
        // Modes that begin with fail, and no-settings, never reach Connected, so they go straight
        // to waiting for Disconnected; the rest connect first and are then killed or stopped.
        if (std::string(c.mode).rfind("fail", 0) != 0 && std::string(c.mode) != "no-settings") {
            waitForStatus(service, c.mode, kConnected);
            // SIGKILL gives the extension no chance to clean up, so removing the interface, the
            // rules and the DNS change is left to the service.
            if (c.killExtension) {
                const pid_t extension = extensionPid();
                ASSERT_GT(extension, 0) << c.mode;
                ::kill(extension, SIGKILL);
            }
            else
                service.call({{"op", "stop"}, {"name", c.mode}});
        }
        // Even hang-stop, whose stop never completes, must end Disconnected.
        auto final = waitForStatus(service, c.mode, kDisconnected);
        if (c.code != 0) {
            EXPECT_EQ(final["lastError"]["code"], c.code) << final.dump();
            EXPECT_EQ(final["lastError"]["domain"], c.domain) << final.dump();
        }
        // No extension process may remain in any case, including the killed and the hanging ones.
        EXPECT_EQ(extensionPid(), -1);
        expectNothingLeft();
    }
}

// A link coming and going elsewhere changes nothing the tunnel uses; the
// extension asking for a new socket (its path to the server changed) does.
TEST_F(TunnelServiceTest, ARebindReassertsAndAnUnrelatedLinkDoesNot)
{
    auto service = connect();
    saveFake(service, "roam", "ok");
    service.call({{"op", "start"}, {"name", "roam"}});
    waitForStatus(service, "roam", kConnected);
    // A veth pair that is created, raised and deleted produces link events that have nothing to do
    // with the tunnel.
    run("ip link add kvroam0 type veth peer name kvroam1");
    run("ip link set kvroam0 up");
    run("ip link del kvroam0");
    // About 1.5 seconds of polling every 100 ms, during which the status must stay Connected
    // rather than moving to reasserting.
    for (int i = 0; i < 15; ++i) {
        auto status = service.call({{"op", "status"}, {"name", "roam"}});
        ASSERT_TRUE(status);
        ASSERT_EQ((*status)["status"], kConnected) << "after an unrelated link event: " << status->dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The fake extension answers rebind with rebound; asking for a new socket must take the status
    // through 4 and back to Connected.
    EXPECT_EQ(sendMessage(service, "roam", "rebind"), "rebound");
    waitForStatus(service, "roam", 4); // reasserting
    waitForStatus(service, "roam", kConnected);
    service.call({{"op", "stop"}, {"name", "roam"}});
    waitForStatus(service, "roam", kDisconnected);
}

TEST_F(TunnelServiceTest, MessagesNeedARunningTunnelAndTimeOut)
{
    auto service = connect();
    saveFake(service, "quiet", "silent");
    // A message sent before any start is refused with 6, the not-connected code.
    auto early = service.call({{"op", "message"}, {"name", "quiet"}, {"data", "AQ=="}});
    ASSERT_TRUE(early);
    EXPECT_EQ((*early)["error"]["code"], 6) << early->dump();

    service.call({{"op", "start"}, {"name", "quiet"}});
    waitForStatus(service, "quiet", kConnected);
    // The silent mode never answers, so the message ends with code 7 once it times out.
    auto late = service.call({{"op", "message"}, {"name", "quiet"}, {"data", "AQ=="}});
    ASSERT_TRUE(late);
    EXPECT_EQ((*late)["error"]["code"], 7) << late->dump(); // timed out, the service still serves
    // A second start of the running tunnel is refused with code 5.
    auto busy = service.call({{"op", "start"}, {"name", "quiet"}});
    EXPECT_EQ((*busy)["error"]["code"], 5);
    service.call({{"op", "stop"}, {"name", "quiet"}});
    waitForStatus(service, "quiet", kDisconnected);
}

TEST_F(TunnelServiceTest, AnotherUserCannotSeeOrTouchAConfiguration)
{
    auto service = connect();
    saveFake(service, "mine", "ok");
    service.call({{"op", "start"}, {"name", "mine"}});
    waitForStatus(service, "mine", kConnected);

    // The same eight requests are sent under another user id, kNobody, with kAdminGid as an extra
    // group, and the replies come back in request order.
    const auto replies = requestsAs(kNobody, {kAdminGid}, socketPath(), {
        {{"op", "start"}, {"name", "mine"}},
        {{"op", "stop"}, {"name", "mine"}},
        {{"op", "message"}, {"name", "mine"}, {"data", "AQ=="}},
        {{"op", "remove"}, {"name", "mine"}},
        {{"op", "status"}, {"name", "mine"}},
        {{"op", "list"}},
        {{"op", "save"}, {"configuration", {{"name", "theirs"}, {"extension", KELVO_FAKE_EXTENSION_NAME}, {"providerConfiguration", nlohmann::json::object()}}}},
        {{"op", "start"}, {"name", "theirs"}},
    });
    // Not found, not found, not connected, not found; status and list
    // succeed but show nothing of root's; their own start finds the tunnel
    // busy, without a word of whose it is.
    EXPECT_EQ(errorCodes(replies), "3 3 6 3 0 0 0 5");
    // The size is asserted before replies is indexed below.
    ASSERT_EQ(replies.size(), 8u);
    EXPECT_EQ(replies[4]["status"], 0);
    EXPECT_EQ(replies[5]["configurations"].size(), 0u);
    EXPECT_EQ(replies[7]["error"]["message"], "A tunnel is already running.");

    // Root's view is unchanged: its tunnel still runs and its list still holds its one
    // configuration.
    auto status = service.call({{"op", "status"}, {"name", "mine"}});
    EXPECT_EQ((*status)["status"], kConnected);
    auto list = service.call({{"op", "list"}});
    EXPECT_EQ((*list)["configurations"].size(), 1u);
    service.call({{"op", "stop"}, {"name", "mine"}});
    waitForStatus(service, "mine", kDisconnected);
}

TEST_F(TunnelServiceTest, MalformedAndOversizedRequestsGetAnErrorAndTheServiceLivesOn)
{
    // Each body is sent raw and must get an error with code 1: not JSON, not an object, no id, an
    // unknown op, an empty name, bad Base64, and an extension name with a path in it.
    const std::vector<std::pair<std::string, int>> bodies = {
        {"not json", 1},
        {"[]", 1},
        {R"({"op":"list"})", 1},
        {R"({"id":1,"op":"fly"})", 1},
        {R"({"id":1,"op":"start","name":""})", 1},
        {R"({"id":1,"op":"message","name":"a","data":"***"})", 1},
        {R"({"id":1,"op":"save","configuration":{"name":"a","extension":"../../bin/sh","providerConfiguration":{}}})", 1},
    };
    for (const auto& [body, code] : bodies) {
        SCOPED_TRACE(body);
        // A fresh connection for each body, so one refusal cannot affect the next.
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath().c_str());
        ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_TRUE(writeFrame(fd.get(), body));
        FrameReader reader;
        auto reply = readFrame(fd.get(), reader, std::chrono::seconds(5));
        ASSERT_TRUE(reply);
        auto json = nlohmann::json::parse(*reply);
        EXPECT_EQ(json["ok"], false);
        EXPECT_EQ(json["error"]["code"], code);
    }

    // A length beyond the limit: an error reply, then the service hangs up.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath().c_str());
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const unsigned char header[] = {0x7F, 0xFF, 0xFF, 0xFF};
    // Only the four header bytes are written: the service refuses on the length alone, before any
    // body arrives, with code 2.
    ASSERT_EQ(::write(fd.get(), header, sizeof header), 4);
    FrameReader reader;
    auto reply = readFrame(fd.get(), reader, std::chrono::seconds(5));
    ASSERT_TRUE(reply);
    EXPECT_EQ(nlohmann::json::parse(*reply)["error"]["code"], 2);
    // The next read gets no frame.
    EXPECT_FALSE(readFrame(fd.get(), reader, std::chrono::seconds(5)));

    // A new connection still gets a normal list, so the service outlived everything above.
    auto service = connect();
    auto list = service.call({{"op", "list"}});
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)["ok"], true);
}

} // namespace

int main(int argc, char** argv)
{
    // The network namespace is entered before Qt or any test starts, so every test runs inside it;
    // if it can't be entered, the process exits with 77 and runs no test.
    if (!enterPrivateNetwork())
        return 77;
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

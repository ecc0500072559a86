// Hostile settings from an extension, at its start and while its tunnel
// runs: each is refused to the extension and nothing on the machine
// changes. Runs in a network namespace of this test process, with a LAN
// (a dummy interface) whose routes the settings go after.
#include "service_fixture.h"

#include "platform/netext/common/base64.h"

#include <fstream>
#include <sstream>

using namespace kelvo::netext;
using namespace kelvo::netext::testing;

namespace {

// The values the service reports in a reply's "status" field; kSettingsRejected is the lastError
// code expected when settings are refused.
constexpr int kDisconnected = 1;
constexpr int kConnected = 3;
constexpr std::int64_t kSettingsRejected = 11;

// The settings the tunnel adapter sends, with more IPv4 routes and search
// domains.
std::string settingsText(const nlohmann::json& extraIpv4Routes = nlohmann::json::array(),
                         const nlohmann::json& searchDomains = nlohmann::json::array())
{
    // The same settings as the fixture's kSettings. Extra IPv4 routes go after the two base
    // routes, and searchDomains replaces the DNS search list.
    nlohmann::json settings = {
        {"tunnelRemoteAddress", "127.0.0.1"},
        {"ipv4",
         {{"addresses", {"10.0.0.2"}},
          {"subnetMasks", {"255.255.255.255"}},
          {"includedRoutes",
           {{{"destination", "10.0.0.2"}, {"subnetMask", "255.255.255.255"}, {"gateway", "10.0.0.2"}},
            {{"destination", "0.0.0.0"}, {"subnetMask", "0.0.0.0"}, {"gateway", nullptr}}}}}},
        {"ipv6",
         {{"addresses", {"fd00::2"}},
          {"prefixLengths", {120}},
          {"includedRoutes",
           {{{"destination", "fd00::2"}, {"prefixLength", 128}, {"gateway", "fd00::2"}},
            {{"destination", "::"}, {"prefixLength", 0}, {"gateway", nullptr}}}}}},
        {"dns", {{"servers", {"10.64.0.1"}}, {"searchDomains", searchDomains}, {"matchDomains", {""}}}},
        {"mtu", 1380},
    };
    for (const auto& route : extraIpv4Routes)
        settings["ipv4"]["includedRoutes"].push_back(route);
    return settings.dump();
}

nlohmann::json ipv4Route(const char* destination, const char* mask)
{
    return {{"destination", destination}, {"subnetMask", mask}, {"gateway", nullptr}};
}

// what labels the case in SCOPED_TRACE; settings is the JSON text that is sent.
struct Hostile {
    const char* what;
    std::string settings;
};

std::vector<Hostile> hostileSettings()
{
    return {
        {"a route outside the tunnel", settingsText(nlohmann::json::array({ipv4Route("198.51.100.0", "255.255.255.0")}))},
        {"the LAN's own route", settingsText(nlohmann::json::array({ipv4Route("10.77.0.0", "255.255.255.0")}))},
        {"a host route to the LAN's gateway", settingsText(nlohmann::json::array({ipv4Route("10.77.0.254", "255.255.255.255")}))},
        {"a search domain with line feeds", settingsText(nlohmann::json::array(), nlohmann::json::array({"corp\nnameserver 6.6.6.6\noptions ndots:15"}))},
    };
}

class SettingsInjectionTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        // This removes a pair left over from an earlier run; run ignores the error when there is
        // none.
        run("ip link del kvlan0");
        // With addrgenmode none the kernel adds no IPv6 link-local addresses, which would
        // otherwise appear in the snapshots as they come and go.
        run("ip link add kvlan0 type veth peer name kvlan1 && ip link set kvlan0 addrgenmode none && ip link set kvlan1 addrgenmode none && ip link set kvlan0 up && ip link set kvlan1 up");
        run("ip addr add 10.77.0.1/24 dev kvlan0 && ip route add default via 10.77.0.254");
        // The LAN and its default route exist before the service starts.
        ServiceFixture::SetUp();
    }

    void TearDown() override
    {
        ServiceFixture::TearDown();
        // Deleting one end of a veth pair also removes the peer and the address and routes on it.
        run("ip link del kvlan0");
    }

    // Everything a tunnel could change, as iproute2 shows it.
    std::string machine() const
    {
        // Snapshots are compared as whole strings, so any change to rules, routes in any table,
        // addresses or resolv.conf shows up as a difference.
        return run("ip -4 rule; ip -6 rule; ip -4 route show table all; ip -6 route show table all; ip -o addr")
            + readText(resolvConf());
    }

    void save(ServiceConnection& service, const std::string& name, const std::string& settings)
    {
        TunnelConfiguration configuration;
        configuration.name = name;
        configuration.extension = "kelvo-settings-injector";
        configuration.providerConfiguration["settings"] = settings;
        auto reply = service.call({{"op", "save"}, {"configuration", tunnelConfigurationToJson(configuration)}});
        ASSERT_TRUE(reply && (*reply)["ok"] == true) << (reply ? reply->dump() : "no reply");
    }

    // The settings travel base64-encoded as a "message". The decoded reply is "applied" or the
    // service's error message; undecodable data yields an empty string.
    std::string inject(ServiceConnection& service, const std::string& name, const std::string& settings)
    {
        auto reply = service.call(
            {{"op", "message"}, {"name", name}, {"data", base64Encode(Bytes(settings.begin(), settings.end()))}});
        if (!reply || !(*reply)["data"].is_string())
            return "no reply: " + (reply ? reply->dump() : std::string());
        auto bytes = base64Decode((*reply)["data"].get<std::string>()).value_or(Bytes{});
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(SettingsInjectionTest, RefusedAtTheStartChangeNothing)
{
    auto service = connect();
    const std::string before = machine();
    for (const auto& hostile : hostileSettings()) {
        SCOPED_TRACE(hostile.what);
        // Each case is saved under the same name, replacing the one before, and must end
        // Disconnected with the rejection code and the machine unchanged.
        save(service, "hostile", hostile.settings);
        service.call({{"op", "start"}, {"name", "hostile"}});
        auto final = waitForStatus(service, "hostile", kDisconnected);
        EXPECT_EQ(final["lastError"]["code"], kSettingsRejected) << final.dump();
        EXPECT_EQ(machine(), before);
    }
}

TEST_F(SettingsInjectionTest, RefusedWhileRunningLeaveTheTunnelAsItWas)
{
    auto service = connect();
    const std::string before = machine();
    save(service, "run", settingsText());
    service.call({{"op", "start"}, {"name", "run"}});
    waitForStatus(service, "run", kConnected);
    // The snapshot taken while connected is the baseline for every refused message; the assertion
    // below confirms that the tunnel's DNS server reached resolv.conf.
    const std::string running = machine();
    ASSERT_NE(running.find("nameserver 10.64.0.1"), std::string::npos) << running;

    for (const auto& hostile : hostileSettings()) {
        SCOPED_TRACE(hostile.what);
        EXPECT_NE(inject(service, "run", hostile.settings), "applied");
        EXPECT_EQ(machine(), running);
    }
    // The tunnel still runs and takes settings it may have.
    EXPECT_EQ(inject(service, "run", settingsText()), "applied");
    EXPECT_EQ(machine(), running);
    auto status = service.call({{"op", "status"}, {"name", "run"}});
    EXPECT_EQ((*status)["status"], kConnected);

    service.call({{"op", "stop"}, {"name", "run"}});
    waitForStatus(service, "run", kDisconnected);
    // Stopping must restore the state from before the start.
    EXPECT_EQ(machine(), before);
}

} // namespace

int main(int argc, char** argv)
{
    // The veth pair and routes made by these tests therefore exist only in this process's
    // namespace.
    return runTestsInPrivateNetwork(argc, argv);
}

/*
 * Configures systemd-resolved over D-Bus for the tunnel's link. apply opens a fresh system bus
 * connection and makes up to three Manager calls in order. SetLinkDNS carries the parsed server
 * addresses, SetLinkDomains the search and routing domains, and SetLinkDefaultRoute follows only
 * when match domains are given. The interface index is remembered so that revert can issue
 * RevertLink on it and then clear it. Bus and message objects are released by unique_ptr deleters.
 */
#include "platform/netext/service/dns_configurator.h"

#include "platform/netext/service/rtnetlink.h"

#include <systemd/sd-bus.h>

namespace kelvo::netext {

namespace {

constexpr const char* kService = "org.freedesktop.resolve1";
constexpr const char* kPath = "/org/freedesktop/resolve1";
constexpr const char* kManager = "org.freedesktop.resolve1.Manager";

struct BusDeleter {
    // Flushes queued messages before closing and dropping the reference.
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;
using Message = std::unique_ptr<sd_bus_message, MessageDeleter>;

Bus openSystemBus()
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return nullptr;
    return Bus(bus);
}

Message newCall(sd_bus* bus, const char* method)
{
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus, &m, kService, kPath, kManager, method) < 0)
        return nullptr;
    return Message(m);
}

// A synchronous call with the default timeout (0); the reply is dropped and only success is
// reported.
bool call(sd_bus* bus, sd_bus_message* m)
{
    sd_bus_error error{};
    const int r = sd_bus_call(bus, m, 0, &error, nullptr);
    sd_bus_error_free(&error);
    return r >= 0;
}

class ResolvedDns : public DnsConfigurator {
public:
    bool apply(int ifindex, const DnsSettings& settings) override
    {
        Bus bus = openSystemBus();
        if (!bus)
            return false;
        // Stored before any call, so revert resets the link even when apply fails partway.
        ifindex_ = ifindex;
        auto servers = newCall(bus.get(), "SetLinkDNS");
        // The "(iay)" array holds one record of address family and raw address bytes per server.
        if (!servers || sd_bus_message_append(servers.get(), "i", ifindex) < 0
            || sd_bus_message_open_container(servers.get(), 'a', "(iay)") < 0)
            return false;
        for (const auto& text : settings.servers) {
            auto address = parseIpAddress(text);
            // A server that does not parse as an IP address is skipped, not fatal; if none parse,
            // an empty list is sent.
            if (!address)
                continue;
            if (sd_bus_message_open_container(servers.get(), 'r', "iay") < 0
                || sd_bus_message_append(servers.get(), "i", address->family) < 0
                || sd_bus_message_append_array(servers.get(), 'y', address->bytes, address->size()) < 0
                || sd_bus_message_close_container(servers.get()) < 0)
                return false;
        }
        if (sd_bus_message_close_container(servers.get()) < 0 || !call(bus.get(), servers.get()))
            return false;

        auto domains = newCall(bus.get(), "SetLinkDomains");
        if (!domains || sd_bus_message_append(domains.get(), "i", ifindex) < 0
            || sd_bus_message_open_container(domains.get(), 'a', "(sb)") < 0)
            return false;
        for (const auto& domain : settings.searchDomains) {
            // Search domains carry false in the routing-only flag; the match domains below carry
            // true.
            if (sd_bus_message_append(domains.get(), "(sb)", domain.c_str(), 0) < 0)
                return false;
        }
        if (settings.matchDomains) {
            for (const auto& domain : *settings.matchDomains) {
                // The empty match domain means every name: resolved's root routing domain.
                const std::string name = domain.empty() ? "." : domain;
                if (sd_bus_message_append(domains.get(), "(sb)", name.c_str(), 1) < 0)
                    return false;
            }
        }
        if (sd_bus_message_close_container(domains.get()) < 0 || !call(bus.get(), domains.get()))
            return false;

        if (settings.matchDomains) {
            auto route = newCall(bus.get(), "SetLinkDefaultRoute");
            if (!route || sd_bus_message_append(route.get(), "ib", ifindex, 1) < 0)
                return false;
            // A failed SetLinkDefaultRoute is ignored, and apply still reports success.
            call(bus.get(), route.get());
        }
        return true;
    }

    void revert() override
    {
        // There is nothing to revert unless apply reached a link.
        if (ifindex_ <= 0)
            return;
        if (Bus bus = openSystemBus()) {
            if (auto m = newCall(bus.get(), "RevertLink"); m && sd_bus_message_append(m.get(), "i", ifindex_) >= 0)
                call(bus.get(), m.get());
        }
        ifindex_ = 0;
    }

private:
    int ifindex_ = 0;
};

} // namespace

std::unique_ptr<DnsConfigurator> makeResolvedDns()
{
    return std::make_unique<ResolvedDns>();
}

bool resolvedIsRunning()
{
    Bus bus = openSystemBus();
    if (!bus)
        return false;
    // Running means some connection currently owns the resolve1 name on the system bus.
    return sd_bus_get_name_creds(bus.get(), kService, 0, nullptr) >= 0;
}

} // namespace kelvo::netext

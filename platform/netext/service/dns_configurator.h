#pragma once

#include "platform/netext/common/network_settings.h"

#include <filesystem>
#include <memory>
#include <string>

namespace kelvo::netext {

// Points the system's name resolution at the tunnel's servers and puts it
// back afterwards.
class DnsConfigurator {
public:
    virtual ~DnsConfigurator() = default;
    virtual bool apply(int ifindex, const DnsSettings& settings) = 0;
    virtual void revert() = 0;
};

// systemd-resolved over the system bus: per-link servers, the routing-only
// domain "~." for a match-all domain, and default route on the link.
std::unique_ptr<DnsConfigurator> makeResolvedDns();
bool resolvedIsRunning();

// Replaces a resolv.conf file and restores the saved original on revert.
// The backup lives in the state folder so that a restarted service can put
// the original back after a crash.
class ResolvConfDns : public DnsConfigurator {
public:
    ResolvConfDns(std::filesystem::path target, std::filesystem::path backup);
    bool apply(int ifindex, const DnsSettings& settings) override;
    void revert() override;
    // Restores a backup left by an earlier run, if any.
    void recover();

private:
    std::filesystem::path target_;
    std::filesystem::path backup_;
};

} // namespace kelvo::netext

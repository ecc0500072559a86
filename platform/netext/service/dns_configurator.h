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

// Replaces a resolv.conf with the tunnel's servers and puts back what was
// there on revert: a file with its content and mode, a symlink (dangling or
// not) as the same link, or nothing. A symlink is replaced, never followed.
// The original is put back only while the file is still the one written
// here; one that another program wrote since is kept. The backup lives in
// the state folder, so that a service restarted after a crash can do the
// same (recover).
class ResolvConfDns : public DnsConfigurator {
public:
    ResolvConfDns(std::filesystem::path target, std::filesystem::path backup);
    bool apply(int ifindex, const DnsSettings& settings) override;
    void revert() override;
    // Reverts what an earlier run that died left, if anything.
    void recover();

private:
    std::filesystem::path target_;
    std::filesystem::path backup_;
};

} // namespace kelvo::netext

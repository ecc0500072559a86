/*
 * Reads sysctl files to classify IPv6 for one interface: a missing all/disable_ipv6 file means the
 * host lacks IPv6 entirely.
 */
#include "platform/netext/service/address_family.h"

#include <fstream>

namespace kelvo::netext {

Ipv6Availability ipv6Availability(const std::string& interfaceName, const std::string& sysctlRoot)
{
    std::ifstream all(sysctlRoot + "/all/disable_ipv6");
    if (!all)
        return Ipv6Availability::AbsentFromHost;
    int disabled = 0;
    std::ifstream own(sysctlRoot + "/" + interfaceName + "/disable_ipv6");
    // A missing or unreadable interface file falls through to Usable.
    if (own >> disabled && disabled != 0)
        return Ipv6Availability::DisabledOnInterface;
    return Ipv6Availability::Usable;
}

} // namespace kelvo::netext

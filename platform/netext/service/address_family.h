#pragma once

#include <string>

namespace kelvo::netext {

// Whether an interface can carry IPv6: a host may lack IPv6 altogether
// (booted with ipv6.disable=1) or have it switched off by sysctl, for all
// interfaces or for new ones.
enum class Ipv6Availability { Usable, DisabledOnInterface, AbsentFromHost };

// `sysctlRoot` is /proc/sys/net/ipv6/conf in the running system.
Ipv6Availability ipv6Availability(const std::string& interfaceName,
                                  const std::string& sysctlRoot = "/proc/sys/net/ipv6/conf");

} // namespace kelvo::netext

#pragma once

#include <cstdint>

namespace kelvo::netext {

// Sets the routing mark on every IPv4/IPv6 datagram socket of a process.
// Setting a mark needs CAP_NET_ADMIN, which only the service holds, so the
// service does it for the extension: it takes a duplicate of each socket
// through the process's pidfd and marks that (the mark belongs to the
// socket, not the descriptor). Returns how many sockets it newly marked.
int markDatagramSockets(int pidfd, int pid, std::uint32_t mark);

} // namespace kelvo::netext

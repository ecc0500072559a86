// Arbitrary text through the set-request parser; a successful parse must
// also survive formatting its peers back out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/uapi/get_reply.h"
#include "engine/uapi/set_request.h"

using namespace kelvo::wg;

// The parse must be consistent: a failure needs a negative errno and no peers. A success is
// rebuilt as a DeviceStatus and formatted. Any broken rule calls abort, so the fuzzer records a
// crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result = parse_set_request(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!result.ok()) {
    if (result.error >= 0 || !result.request.peers.empty()) std::abort();
    return 0;
  }
  DeviceStatus status;
  if (result.request.private_key) status.private_key = *result.request.private_key;
  for (const PeerConfig& peer : result.request.peers) {
    PeerStatus& out = status.peers.emplace_back();
    out.public_key = peer.public_key;
    out.endpoint = peer.endpoint;
    for (const IpPrefix& prefix : peer.allowed_ips) {
      // Every prefix the parser returns must already equal its masked form.
      if (!(prefix.masked() == prefix)) std::abort();
      out.allowed_ips.push_back(prefix);
    }
  }
  const std::string reply = format_get_reply(status);
  // The formatted reply must end with the nine characters errno=0 and a blank line. The size check
  // guards compare against shorter replies.
  if (reply.size() < 9 || reply.compare(reply.size() - 9, 9, "errno=0\n\n") != 0) std::abort();
  return 0;
}

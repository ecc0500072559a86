// The session keys a completed handshake yields. One Keypair protects
// traffic in both directions between two session indices:
//   send with send_key to remote_index; receive on local_index with recv_key.
// The device adds the send counter and replay window around it. A
// responder's key pair (initiator == false) must not carry outgoing data
// until the first packet under it has been received.
#pragma once

#include <cstdint>

#include "engine/crypto/secure_bytes.h"
#include "engine/protocol/clock.h"

namespace kelvo::wg {

struct Keypair {
  Key32 send_key;
  Key32 recv_key;
  std::uint32_t local_index = 0;
  std::uint32_t remote_index = 0;
  Nanos created{};  // monotonic time of the handshake's completion
  bool initiator = false;
};

}  // namespace kelvo::wg

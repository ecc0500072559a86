#pragma once

// Reads a standard WireGuard configuration file (one [Interface], one
// [Peer]) and turns it into a tunnel payload plus the device's private key.
//
//   auto imported = importWireGuardConfiguration(fileText, "home");
//   if (!imported) report(imported.error().line, imported.error().message);
//
// Whatever the payload cannot carry is refused with the line it stands on
// and the reason; messages never quote the private key.

#include <string>
#include <string_view>

#include "host/shared/expected.h"
#include "host/shared/tunnel_payload.h"
#include "platform/keychain/secret_bytes.h"

namespace kelvo {

struct ImportedTunnel {
  TunnelPayload payload;
  // 32 bytes, clamped as the keychain vault keeps device keys; empty when
  // the file has no PrivateKey (the device keeps the key it has).
  keychain::SecretBytes privateKey;
};

struct ImportError {
  // 1-based line of the file, or 0 when the refusal concerns the whole file
  // (a missing section, the endpoint identifier).
  int line = 0;
  std::string message;
};

// Values the payload needs that a configuration file may leave out.
inline constexpr int kImportDefaultMtu = 1420;
inline constexpr int kImportDefaultKeepalive = 25;

// `endpointId` becomes the payload's endpoint identifier. Keys are matched
// in any case; '#' starts a comment; list keys take comma-separated values
// and may repeat; CRLF line ends are read as LF.
Expected<ImportedTunnel, ImportError> importWireGuardConfiguration(std::string_view text,
                                                                   std::string_view endpointId);

}  // namespace kelvo

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/shared/expected.h"

namespace kelvo {

// The one failure of building a payload. Which check failed is not kept.
enum class PayloadError { invalid };

// Failures of the JSON step of decoding a stored form, kept apart from
// PayloadError::invalid.
struct PayloadJsonError {
  enum class Kind {
    malformed,      // not a JSON document
    missingMember,  // a required member is absent
    wrongType,      // a member (or the document) has another JSON type
    outOfRange,     // an integer member outside 0 to 65535
  };
  Kind kind;
  friend bool operator==(const PayloadJsonError&, const PayloadJsonError&) = default;
};

using PayloadDecodeError = std::variant<PayloadError, PayloadJsonError>;

// The validated description of one tunnel to one server. Every payload is
// built from the dictionary form (a JSON object with snake_case keys and
// loosely typed values); the stored form (camelCase JSON) is read back
// through the same checks.
struct TunnelPayload {
  std::string endpointID;
  std::string endpoint;
  std::string serverPublicKey;
  std::string address;
  std::string ipv6Address;
  std::vector<std::string> dns;
  std::uint16_t mtu = 0;
  std::uint16_t keepalive = 0;

  // Largest stored form that decode reads.
  static constexpr std::size_t kMaxStoredBytes = 4096;

  static Expected<TunnelPayload, PayloadError> fromDictionary(const nlohmann::json& dictionary);
  static Expected<TunnelPayload, PayloadDecodeError> decode(std::span<const std::byte> stored);
  static Expected<TunnelPayload, PayloadDecodeError> decode(std::string_view stored);

  // The stored form: a JSON object with the eight members in field order.
  std::string encode() const;

  friend bool operator==(const TunnelPayload&, const TunnelPayload&) = default;
};

}  // namespace kelvo

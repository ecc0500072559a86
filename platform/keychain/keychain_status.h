#pragma once

#include <cstdint>

namespace kelvo::keychain {

// Results of keychain calls carry the Security framework's OSStatus codes,
// so callers and the host's channel layer can pass them on unchanged.
using OSStatus = std::int32_t;

inline constexpr OSStatus errSecSuccess = 0;
// A query or attribute the keychain does not accept (wrong class, empty
// group, changes other than the item's data).
inline constexpr OSStatus errSecParam = -50;
// No keyring reachable: no session bus, no Secret Service on it, or no
// default collection to keep items in.
inline constexpr OSStatus errSecNotAvailable = -25291;
// The Secret Service refused the caller.
inline constexpr OSStatus errSecAuthFailed = -25293;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
// The keyring is locked and unlocking it would need a prompt; calls never
// prompt.
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;
// The Secret Service answered with something unexpected.
inline constexpr OSStatus errSecInternalComponent = -2070;
// An item created without a named group while the program has no default
// access group, or a query naming a group the program does not belong to.
inline constexpr OSStatus errSecMissingEntitlement = -34018;

}  // namespace kelvo::keychain

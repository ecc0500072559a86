#pragma once
// What the secure storage plugin answers on its channel. Keys and values are
// text; each key is one keychain item of the plugin's own service.
//
//   read      {"key": text}                 -> text or null
//   write     {"key": text, "value": text}  -> null
//   delete    {"key": text}                 -> null (a missing key is fine)
//   readAll   (no arguments)                -> map of key -> text
//   deleteAll (no arguments)                -> null
//
// Malformed arguments fail with "bad_arguments"; a failed keychain call with
// "keychain_error" and the details {"os_status": code}; a stored value that
// is not UTF-8 text with "wrong_type".

namespace kelvo::keychain::secure_storage {

inline constexpr char kChannel[] = "kelvo.platform/secure_storage";
inline constexpr char kPluginName[] = "secure_storage";
inline constexpr char kService[] = "com.ardentis.kelvovpn.secure-storage";

inline constexpr char kRead[] = "read";
inline constexpr char kWrite[] = "write";
inline constexpr char kDelete[] = "delete";
inline constexpr char kReadAll[] = "readAll";
inline constexpr char kDeleteAll[] = "deleteAll";

inline constexpr char kKeyArgument[] = "key";
inline constexpr char kValueArgument[] = "value";

inline constexpr char kBadArguments[] = "bad_arguments";
inline constexpr char kKeychainError[] = "keychain_error";
inline constexpr char kWrongType[] = "wrong_type";
inline constexpr char kStatusDetail[] = "os_status";

}  // namespace kelvo::keychain::secure_storage

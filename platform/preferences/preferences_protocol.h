#pragma once
// What the preferences plugin and its client say to each other.
//
//   getString  {"key": text}                 -> text or null
//   getBool    {"key": text}                 -> flag or null
//   setString  {"key": text, "value": text}  -> null
//   removeKeys {"keys": [text, ...]}         -> null
//
// A stored value of another form than the one read fails with "wrong_type";
// malformed arguments fail with "bad_arguments"; a settings file that cannot
// be read or written fails with "storage_unavailable".

namespace kelvo::preferences::protocol {

inline constexpr char kChannel[] = "kelvo.platform/preferences";
inline constexpr char kPluginName[] = "preferences";

inline constexpr char kGetString[] = "getString";
inline constexpr char kGetBool[] = "getBool";
inline constexpr char kSetString[] = "setString";
inline constexpr char kRemoveKeys[] = "removeKeys";

inline constexpr char kKeyArgument[] = "key";
inline constexpr char kValueArgument[] = "value";
inline constexpr char kKeysArgument[] = "keys";

inline constexpr char kWrongType[] = "wrong_type";
inline constexpr char kBadArguments[] = "bad_arguments";
inline constexpr char kStorageUnavailable[] = "storage_unavailable";

} // namespace kelvo::preferences::protocol

#pragma once
// What the locations plugin answers on its channel: the folders of the
// desktop's standard locations (XDG base and user directories), as absolute
// paths. Arguments are ignored.
//
//   getTemporaryDirectory            -> text
//   getApplicationSupportDirectory   -> text (created when missing)
//   getApplicationCacheDirectory     -> text (created when missing)
//   getApplicationDocumentsDirectory -> text or null
//   getDownloadsDirectory            -> text or null
//
// null means the desktop names no such folder. A folder of the application's
// own that cannot be created fails with "directory_unavailable".

namespace kelvo::locations::protocol {

inline constexpr char kChannel[] = "kelvo.platform/locations";
inline constexpr char kPluginName[] = "locations";

inline constexpr char kGetTemporaryDirectory[] = "getTemporaryDirectory";
inline constexpr char kGetApplicationSupportDirectory[] = "getApplicationSupportDirectory";
inline constexpr char kGetApplicationCacheDirectory[] = "getApplicationCacheDirectory";
inline constexpr char kGetApplicationDocumentsDirectory[] = "getApplicationDocumentsDirectory";
inline constexpr char kGetDownloadsDirectory[] = "getDownloadsDirectory";

inline constexpr char kDirectoryUnavailable[] = "directory_unavailable";

} // namespace kelvo::locations::protocol

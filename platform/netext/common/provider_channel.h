#pragma once

namespace kelvo::netext::channel {

// Messages on the private channel between the service and an extension.
// Service to extension:
inline constexpr const char* kStart = "start";            // {"protocol": {...}, "options": {}}
inline constexpr const char* kSettingsApplied = "settingsApplied"; // {"id", "error"}
inline constexpr const char* kMessage = "message";        // {"id", "data": base64}
inline constexpr const char* kStop = "stop";              // {"reason"}
// Extension to service:
inline constexpr const char* kStarted = "started";        // {"error"}
inline constexpr const char* kSettings = "settings";      // {"id", "settings": {...} | null}
inline constexpr const char* kMessageReply = "messageReply"; // {"id", "data": base64 | null}
inline constexpr const char* kStopped = "stopped";        // {}

} // namespace kelvo::netext::channel

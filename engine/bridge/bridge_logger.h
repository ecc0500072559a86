#pragma once

#include "engine/device/logger.h"

#include <string_view>

namespace kelvo::bridge {

constexpr int kLevelVerbose = 0;
constexpr int kLevelError = 1;

// Forwards one line to the registered callback, if any. A line holding a NUL
// byte goes out as the empty string.
void logLine(int level, std::string_view message);

// An engine logger whose verbose and error lines go through logLine.
device::Logger makeEngineLogger();

} // namespace kelvo::bridge

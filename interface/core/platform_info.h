#pragma once
// Read-only facts about the platform the interface was built for.

#include <QtGlobal>

namespace kelvo::ui::platform_info {

#if defined(Q_OS_WIN) || defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
inline constexpr bool isDesktopPlatform = true;
#else
inline constexpr bool isDesktopPlatform = false;
#endif

#if defined(Q_OS_WIN) || defined(Q_OS_LINUX)
inline constexpr bool usesPrivilegedDesktopHelper = true;
#else
inline constexpr bool usesPrivilegedDesktopHelper = false;
#endif

} // namespace kelvo::ui::platform_info

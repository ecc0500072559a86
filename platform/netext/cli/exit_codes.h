/*
 * Nonzero exit codes of kelvo-tunnel; success exits with zero.
 */
#pragma once

namespace kelvo::cli {

inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitTimeout = 3;

} // namespace kelvo::cli

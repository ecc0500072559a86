// Constant-time helpers for secret data: comparison, zero test and a wipe
// the compiler may not optimise away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvo::wg {

// True when both spans have the same length and content. The running time
// depends on the length only, never on where the spans differ.
bool equal_ct(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// True when every byte is zero; time depends on the length only.
bool is_zero_ct(std::span<const std::uint8_t> bytes);

// Overwrites memory with zeros in a way that survives optimisation.
void secure_zero(void* data, std::size_t size);

}  // namespace kelvo::wg

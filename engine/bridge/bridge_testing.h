#pragma once

#include "engine/io/binding.h"

#include <functional>
#include <memory>

namespace kelvo::bridge {

// Replaces the standard UDP binding for instances started afterwards; an
// empty function restores it. For tests that need a binding that fails.
void setBindingFactory(std::function<std::unique_ptr<io::Binding>()> factory);

} // namespace kelvo::bridge

/*
 * The production Clock, read from the system's wall clock.
 */
#pragma once

#include "clock.h"

namespace kelvo::bridge {

class SystemClock final : public Clock {
public:
    qint64 nowMs() const override;
};

} // namespace kelvo::bridge

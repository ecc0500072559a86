#pragma once

#include <functional>
#include <string_view>

namespace kelvo::device {

// Where an engine instance sends its log lines: verbose for the routine,
// error for what went wrong. Both may be called from any engine thread.
// No line ever carries key material.
struct Logger {
    std::function<void(std::string_view)> verbose;
    std::function<void(std::string_view)> error;

    void logVerbose(std::string_view line) const
    {
        if (verbose)
            verbose(line);
    }
    void logError(std::string_view line) const
    {
        if (error)
            error(line);
    }
};

} // namespace kelvo::device

/*
 * Holds the single process-wide log callback with its context and turns engine log lines into
 * calls to it. setLogger stores the context and then the callback; logLine reads the callback,
 * returns early when none is set, and hands over a NUL-terminated copy of the line. The loggers
 * from makeEngineLogger capture nothing, so they always reach whichever callback is current when a
 * line is logged.
 */
#include "engine/bridge/bridge_logger.h"
#include "engine/bridge/wireguard_bridge.h"

#include <atomic>
#include <string>

namespace kelvo::bridge {
namespace {

// The callback and its context are read by every engine thread; atomics keep
// those reads well-defined while wgSetLogger swaps them.
std::atomic<wg_logger_fn> loggerFunc{nullptr};
std::atomic<void*> loggerCtx{nullptr};

void callLogger(void* context, wg_logger_fn callback, int level, const char* message)
{
    callback(context, level, message);
}

} // namespace

void setLogger(void* context, wg_logger_fn callback)
{
    loggerCtx.store(context, std::memory_order_release);
    loggerFunc.store(callback, std::memory_order_release);
}

void logLine(int level, std::string_view message)
{
    const wg_logger_fn callback = loggerFunc.load(std::memory_order_acquire);
    if (callback == nullptr)
        return;
    // The copy gives a terminated string, since a string_view need not end in NUL, and it lives
    // until the callback returns.
    const std::string text = message.find('\0') == std::string_view::npos ? std::string(message) : std::string();
    callLogger(loggerCtx.load(std::memory_order_acquire), callback, level, text.c_str());
}

device::Logger makeEngineLogger()
{
    device::Logger logger;
    logger.verbose = [](std::string_view line) { logLine(kLevelVerbose, line); };
    logger.error = [](std::string_view line) { logLine(kLevelError, line); };
    return logger;
}

} // namespace kelvo::bridge

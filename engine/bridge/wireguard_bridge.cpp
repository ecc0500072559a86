/*
 * Implements the C interface: each exported function except wgSetLogger catches all exceptions so
 * none crosses into C, and reports outcomes as handles, error codes or malloc'd strings. wgTurnOn
 * duplicates the tun descriptor, builds a device with a binding from makeBinding, applies the
 * settings, starts it, and only then records it in the handle table; the other calls look the
 * instance up by handle. The test and socket hooks change the binding factory and socket source
 * under one mutex that makeBinding also takes, so they affect only devices started afterwards.
 */
#include "engine/bridge/wireguard_bridge.h"

#include "engine/bridge/bridge_logger.h"
#include "engine/bridge/bridge_sockets.h"
#include "engine/bridge/bridge_testing.h"
#include "engine/bridge/handle_table.h"
#include "engine/bridge/version.h"
#include "engine/device/device_factory.h"
#include "engine/io/tun_device.h"
#include "engine/io/udp_binding.h"
#include "engine/io/unique_fd.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace kelvo::bridge {

// Defined in bridge_logger.cpp; bridge_logger.h does not declare it, so wgSetLogger needs this
// declaration.
void setLogger(void* context, wg_logger_fn callback);

namespace {

// Rebinding is tried up to 10 times with a 500 ms pause after each failure, so a background bump
// gives up after about five seconds.
constexpr int kBumpAttempts = 10;
constexpr auto kBumpPause = std::chrono::milliseconds(500);

std::mutex bindingFactoryMutex;
std::function<std::unique_ptr<io::Binding>()> bindingFactory;
std::shared_ptr<io::SocketSource> socketSource;

// The lock is held while the factory runs, so a concurrent setBindingFactory or setSocketSource
// waits until the binding exists.
std::unique_ptr<io::Binding> makeBinding()
{
    std::lock_guard lock(bindingFactoryMutex);
    if (bindingFactory)
        return bindingFactory();
    return std::make_unique<io::UdpBinding>(io::UdpOffloads{}, socketSource);
}

// Error texts read like the system's, lower-case: "bad file descriptor".
std::string errnoText(int error)
{
    // Negative values are accepted because io::setNonBlocking reports failure as a negative errno.
    std::string text = std::strerror(error < 0 ? -error : error);
    // Lower-cases the first letter only when the second is not also upper-case, so text opening
    // with an all-capitals word keeps it.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

char* copyText(const std::string& text)
{
    // malloc pairs with the free() the C caller is told to use; on allocation failure the result
    // is null.
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out != nullptr)
        std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

int32_t turnOn(const char* settings, int32_t tunFd)
{
    // The engine takes only the duplicate; the caller's descriptor is not closed here.
    io::UniqueFd duplicate(::dup(tunFd));
    if (!duplicate) {
        logLine(kLevelError, "Unable to dup tun fd: " + errnoText(errno));
        return -1;
    }
    if (const int rc = io::setNonBlocking(duplicate.get()); rc < 0) {
        logLine(kLevelError, "Unable to set tun fd as non blocking: " + errnoText(rc));
        return -1;
    }
    // The descriptor stands for "/dev/tun"; nothing is opened by that name.
    int error = 0;
    auto tun = io::TunDevice::fromDescriptor(std::move(duplicate), error);
    if (!tun) {
        logLine(kLevelError, "Unable to create new tun device from fd: " + errnoText(error));
        return -1;
    }
    device::Logger logger = makeEngineLogger();
    logger.logVerbose("Attaching to interface");
    std::shared_ptr<device::DeviceApi> instance = device::makeDevice(std::move(tun), makeBinding(), logger);
    // Settings are applied before up() so the device starts with its configuration; null settings
    // are treated as empty text.
    const device::SetResult set = instance->set(settings == nullptr ? "" : settings);
    if (!set.ok()) {
        logger.logError("Unable to set IPC settings: " + set.reason);
        instance->close();
        return -1;
    }
    if (instance->up() != 0) {
        instance->close();
        return -1;
    }
    logger.logVerbose("Device started");
    // Recorded only after a successful start, so every handle names a started device until
    // wgTurnOff removes it.
    const int32_t handle = tunnelHandles().insert({instance, logger});
    if (handle < 0) {
        // No number left to name it by: nobody could ever stop it, so stop it now.
        instance->close();
        return -1;
    }
    return handle;
}

void bumpInBackground(std::shared_ptr<device::DeviceApi> instance, device::Logger logger)
{
    // instance is a shared copy, so the device stays alive for the whole retry loop even if
    // wgTurnOff removes its handle meanwhile.
    for (int attempt = 1; attempt <= kBumpAttempts; ++attempt) {
        std::string reason;
        if (instance->rebind(reason) == 0) {
            instance->sendKeepalivesToPeersWithCurrentKeypair();
            return;
        }
        logger.logError("Unable to update bind, try " + std::to_string(attempt) + ": " + reason);
        std::this_thread::sleep_for(kBumpPause);
    }
    logger.logError("Gave up trying to update bind; tunnel is likely dysfunctional");
}

} // namespace

// Only devices started afterwards see the change, since makeBinding reads the factory when a
// device is built.
void setBindingFactory(std::function<std::unique_ptr<io::Binding>()> factory)
{
    std::lock_guard lock(bindingFactoryMutex);
    bindingFactory = std::move(factory);
}

void setSocketSource(std::shared_ptr<io::SocketSource> source)
{
    std::lock_guard lock(bindingFactoryMutex);
    socketSource = std::move(source);
}

} // namespace kelvo::bridge

using namespace kelvo::bridge;

extern "C" {

void wgSetLogger(void* context, wg_logger_fn callback) { setLogger(context, callback); }

int32_t wgTurnOn(const char* settings, int32_t tun_fd)
{
    try {
        return turnOn(settings, tun_fd);
    } catch (...) {
        return -1;
    }
}

void wgTurnOff(int32_t handle)
{
    try {
        // Removing first means a second wgTurnOff with the same handle finds nothing and does
        // nothing.
        if (auto instance = tunnelHandles().remove(handle))
            instance->close();
    } catch (...) {
    }
}

int64_t wgSetConfig(int32_t handle, const char* settings)
{
    try {
        auto entry = tunnelHandles().findEntry(handle);
        if (!entry)
            return 0;
        const kelvo::device::SetResult set = entry->device->set(settings == nullptr ? "" : settings);
        if (set.ok())
            return 0;
        entry->logger.logError("Unable to set IPC settings: " + set.reason);
        // Any failure comes back negative: the device's own code when it is negative, -1
        // otherwise.
        return set.code < 0 ? set.code : -1;
    } catch (...) {
        return -1;
    }
}

char* wgGetConfig(int32_t handle)
{
    try {
        auto instance = tunnelHandles().find(handle);
        if (!instance)
            return nullptr;
        auto reply = instance->get();
        // Null means the handle is unknown, the device returned no configuration, or the copy
        // could not be allocated.
        return reply ? copyText(*reply) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

void wgBumpSockets(int32_t handle)
{
    try {
        auto entry = tunnelHandles().findEntry(handle);
        if (!entry)
            return;
        // Runs on a detached thread so the call returns at once; the thread holds its own copies
        // of the device and logger.
        std::thread(bumpInBackground, entry->device, entry->logger).detach();
    } catch (...) {
    }
}

void wgDisableSomeRoamingForBrokenMobileSemantics(int32_t handle)
{
    try {
        if (auto instance = tunnelHandles().find(handle))
            instance->disableSomeRoaming();
    } catch (...) {
    }
}

char* wgVersion(void)
{
    try {
        // The returned text is malloc'd and must be freed by the caller.
        return copyText(displayVersion(builtEngineVersion()));
    } catch (...) {
        return nullptr;
    }
}

} // extern "C"

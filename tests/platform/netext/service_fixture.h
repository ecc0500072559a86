#pragma once

#include "platform/netext/common/service_connection.h"
#include "platform/netext/common/tunnel_configuration.h"
#include "platform/netext/service/tunnel_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace kelvo::netext::testing {

// Runs the tunnel service on a thread of the test process, with its socket,
// state and resolv.conf in a fresh temporary folder.
class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    ServiceConnection connect() const;
    std::string socketPath() const { return (folder_ / "service.sock").string(); }
    std::filesystem::path resolvConf() const { return folder_ / "resolv.conf"; }
    // Saves a configuration for the fake extension with the given entries.
    void saveFake(ServiceConnection& service, const std::string& name, const std::string& mode);
    // Polls until the configuration reaches the status; returns the last reply.
    nlohmann::json waitForStatus(ServiceConnection& service, const std::string& name, int status,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

    std::filesystem::path folder_;
    ServiceOptions options_;
    std::unique_ptr<TunnelService> service_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Text output of a command, for checking the system's state with iproute2.
std::string run(const std::string& command);

} // namespace kelvo::netext::testing

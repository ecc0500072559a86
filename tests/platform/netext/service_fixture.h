#pragma once

#include "platform/netext/common/service_connection.h"
#include "platform/netext/common/tunnel_configuration.h"
#include "platform/netext/service/tunnel_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// An unprivileged account, and the group the services under test take as
// their administrative group (present on every Debian system).
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;
inline constexpr const char* kAdminGroup = "users";
inline constexpr gid_t kAdminGid = 100;

// Runs `work` in a child process as `uid` with the supplementary `groups`
// (and the primary group kNoGroup); what it returns comes back as text.
std::string runAs(uid_t uid, const std::vector<gid_t>& groups, const std::function<std::string()>& work);
// In a forked child: becomes `uid` for good, or ends the child.
void dropPrivileges(uid_t uid, const std::vector<gid_t>& groups);

// Sends the requests one after the other on one connection from a child
// process running as `uid` with the supplementary `groups`; the replies, in
// order (a null for a request that got none).
std::vector<nlohmann::json> requestsAs(uid_t uid, const std::vector<gid_t>& groups, const std::string& socketPath,
                                       const std::vector<nlohmann::json>& requests);
// The error codes of replies (0 for success), joined by spaces.
std::string errorCodes(const std::vector<nlohmann::json>& replies);

// The fake extension started by `parent`, so that another test run on the
// machine cannot be mistaken for it; -1 when there is none.
pid_t extensionChildOf(pid_t parent);
std::string readText(const std::filesystem::path& path);

// For a test program's main: moves into a network namespace of its own,
// so that nothing can leak onto the host. False (skip) when not root.
bool enterPrivateNetwork();
// The whole main of a test program that runs in such a namespace: 77
// (skipped) when it cannot have one, else the tests' result.
int runTestsInPrivateNetwork(int argc, char** argv);

} // namespace kelvo::netext::testing

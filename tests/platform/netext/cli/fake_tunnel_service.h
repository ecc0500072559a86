#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A tunnel service that answers "list" with the configurations it holds,
// records "save" and "remove", and refuses everything else.
class FakeTunnelService {
public:
    explicit FakeTunnelService(std::string socketPath);
    ~FakeTunnelService();

    const std::string& socketPath() const { return path_; }
    // A configuration the list reports, with its status number.
    void addTunnel(const std::string& name, int status);
    // The requests other than "list", in order of arrival.
    std::vector<nlohmann::json> changes();

private:
    void serve();
    void handle(int client);

    std::string path_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::mutex mutex_;
    nlohmann::json tunnels_ = nlohmann::json::array();
    std::vector<nlohmann::json> changes_;
    std::thread thread_;
};

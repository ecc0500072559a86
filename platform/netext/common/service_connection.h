#pragma once

#include "platform/netext/common/frame_codec.h"
#include "platform/netext/common/unique_fd.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace kelvo::netext {

// A blocking connection to the tunnel service: one request, one reply.
class ServiceConnection {
public:
    bool connect(const std::string& socketPath);
    // The reply to the request (an "id" is added), or nothing when the
    // service did not answer in time or the connection failed.
    std::optional<nlohmann::json> call(nlohmann::json request,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Every saved configuration of the caller, gathered from the pages of
    // "list" into one reply like a page's; or the failed reply, or nothing.
    std::optional<nlohmann::json> listAll(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    UniqueFd fd_;
    FrameReader reader_;
    std::int64_t nextId_ = 1;
};

} // namespace kelvo::netext

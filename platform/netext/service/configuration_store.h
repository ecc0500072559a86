#pragma once

#include "platform/netext/common/tunnel_configuration.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace kelvo::netext {

// Saved configurations, one folder per user id, one JSON file per
// configuration. File names are the hex form of the configuration name so
// that no name can reach outside its folder. No call throws: a file system
// error reads as a missing or unsaved configuration.
class ConfigurationStore {
public:
    static constexpr std::size_t kMaxConfigurationsPerUser = 64;

    explicit ConfigurationStore(std::filesystem::path root);

    std::vector<TunnelConfiguration> list(uid_t owner) const;
    std::optional<TunnelConfiguration> load(uid_t owner, const std::string& name) const;
    enum class SaveResult { Saved, Invalid, TooMany, Failed };
    // Written to a temporary file, synced and renamed, so a crash never leaves
    // a half-written configuration.
    SaveResult save(uid_t owner, const TunnelConfiguration& configuration);
    // False when there was nothing to remove.
    bool remove(uid_t owner, const std::string& name);

private:
    std::filesystem::path userFolder(uid_t owner) const;
    std::filesystem::path fileFor(uid_t owner, const std::string& name) const;

    std::filesystem::path root_;
};

} // namespace kelvo::netext

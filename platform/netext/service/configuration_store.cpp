/*
 * Keeps each user's tunnel configurations as JSON files under root/<uid>, each named by the hex of
 * its configuration name plus .json. save validates and serializes, creates owner-only folders and
 * enforces the per-user count through list. It then writes a temporary file, fsyncs it, renames it
 * over the target and fsyncs the folder. list and load both read through readFile, which rejects
 * oversized or unparsable files; load also demands that the stored name match the one asked for.
 */
#include "platform/netext/service/configuration_store.h"

#include "platform/netext/common/unique_fd.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string_view>

namespace kelvo::netext {

namespace {

constexpr const char* kSuffix = ".json";
constexpr const char* kTemporarySuffix = ".tmp";
// What save writes is at most this; anything larger is not ours.
constexpr std::size_t kMaxFileBytes = kMaxConfigurationBytes;

// The longest name, in hex with both suffixes, must still be a valid file name.
static_assert(2 * kMaxNameBytes + std::string_view(kSuffix).size() + std::string_view(kTemporarySuffix).size() <= NAME_MAX);

// Each byte becomes two lowercase hex digits, high nibble first: "a/" (0x61, 0x2f) gives "612f",
// so the name only ever contributes hex digits to the path.
std::string hexName(const std::string& name)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : name) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0xF]);
    }
    return out;
}

// write may take fewer bytes than asked, so it loops; EINTR retries, and a failed or zero-byte
// write returns false.
bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<TunnelConfiguration> readFile(const std::filesystem::path& path)
{
    std::error_code ec;
    // On error file_size returns the all-ones value, so either test rejects it.
    if (std::filesystem::file_size(path, ec) > kMaxFileBytes || ec)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return tunnelConfigurationFromJson(json);
}

void syncFolder(const std::filesystem::path& folder)
{
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        ::fsync(dir.get());
}

} // namespace

ConfigurationStore::ConfigurationStore(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path ConfigurationStore::userFolder(uid_t owner) const
{
    return root_ / std::to_string(owner);
}

std::filesystem::path ConfigurationStore::fileFor(uid_t owner, const std::string& name) const
{
    return userFolder(owner) / (hexName(name) + kSuffix);
}

std::vector<TunnelConfiguration> ConfigurationStore::list(uid_t owner) const
{
    std::vector<TunnelConfiguration> out;
    std::error_code ec;
    // An error opening or advancing the folder ends the walk with what was read so far; a missing
    // folder yields an empty list.
    for (std::filesystem::directory_iterator it(userFolder(owner), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // Leftover .tmp files and non-regular entries are skipped.
        if (it->path().extension() != kSuffix || !it->is_regular_file(typeError))
            continue;
        if (auto configuration = readFile(it->path()))
            out.push_back(std::move(*configuration));
    }
    // Directory order is unspecified, so results are sorted by name.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

std::optional<TunnelConfiguration> ConfigurationStore::load(uid_t owner, const std::string& name) const
{
    auto configuration = readFile(fileFor(owner, name));
    // A file whose stored name differs from the requested one counts as missing.
    if (configuration && configuration->name != name)
        return std::nullopt;
    return configuration;
}

ConfigurationStore::SaveResult ConfigurationStore::save(uid_t owner, const TunnelConfiguration& configuration)
{
    const std::string text = tunnelConfigurationToJson(configuration).dump();
    // The size limit is on the serialized text, the same bound readFile applies.
    if (!isValidConfigurationName(configuration.name) || text.size() > kMaxConfigurationBytes)
        return SaveResult::Invalid;
    std::error_code ec;
    std::filesystem::create_directories(root_, ec);
    ::chmod(root_.c_str(), 0700);
    const auto folder = userFolder(owner);
    std::filesystem::create_directory(folder, ec);
    ::chmod(folder.c_str(), 0700);

    const auto target = fileFor(owner, configuration.name);
    // Replacing an existing configuration is allowed at the limit; only a new name is counted, and
    // list counts only files that parse.
    if (!std::filesystem::exists(target, ec) && list(owner).size() >= kMaxConfigurationsPerUser)
        return SaveResult::TooMany;

    auto temp = target;
    temp += kTemporarySuffix;
    {
        // O_NOFOLLOW refuses to open through a symlink at the temporary path; 0600 keeps the file
        // owner-only.
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd || !writeAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
            std::filesystem::remove(temp, ec);
            return SaveResult::Failed;
        }
    }
    // rename replaces the target in one step, so readers see either the old version or the new
    // one.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        std::filesystem::remove(temp, ec);
        return SaveResult::Failed;
    }
    // Syncing the folder makes the rename itself durable.
    syncFolder(folder);
    return SaveResult::Saved;
}

bool ConfigurationStore::remove(uid_t owner, const std::string& name)
{
    std::error_code ec;
    const bool removed = std::filesystem::remove(fileFor(owner, name), ec);
    if (removed)
        syncFolder(userFolder(owner));
    return removed;
}

} // namespace kelvo::netext

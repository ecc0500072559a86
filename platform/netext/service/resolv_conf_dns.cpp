#include "platform/netext/service/dns_configurator.h"

#include "platform/netext/common/base64.h"
#include "platform/netext/common/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <nlohmann/json.hpp>

namespace kelvo::netext {

namespace {

constexpr const char* kHeader = "# Written by kelvo-tunneld while a tunnel runs; restored when it stops.\n";
constexpr mode_t kCreatedMode = 0644; // resolvers run as any user
constexpr const char* kTempSuffix = ".kelvo-new";
constexpr std::size_t kMaxFileBytes = 1024 * 1024;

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
    return ::fsync(fd) == 0;
}

std::filesystem::path tempBeside(const std::filesystem::path& path)
{
    auto temp = path;
    temp += kTempSuffix;
    return temp;
}

// What stood at a path before the service wrote it.
struct Original {
    enum class Kind { File, Symlink, Absent } kind = Kind::Absent;
    std::string content; // a file's bytes, or a symlink's target
    mode_t mode = kCreatedMode;
    uid_t uid = 0;
    gid_t gid = 0;
};

// A regular file's content; nothing for anything else, a symlink included.
std::optional<std::string> readRegular(const std::filesystem::path& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || text.size() + static_cast<std::size_t>(n) > kMaxFileBytes)
            return std::nullopt;
        if (n == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<Original> capture(const std::filesystem::path& path)
{
    Original original;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::optional<Original>(original) : std::nullopt;
    if (S_ISLNK(st.st_mode)) {
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link)
            return std::nullopt;
        original.kind = Original::Kind::Symlink;
        original.content.assign(link, static_cast<std::size_t>(n));
        return original;
    }
    auto content = S_ISREG(st.st_mode) ? readRegular(path) : std::nullopt;
    if (!content)
        return std::nullopt;
    original.kind = Original::Kind::File;
    original.content = std::move(*content);
    original.mode = st.st_mode & 07777;
    original.uid = st.st_uid;
    original.gid = st.st_gid;
    return original;
}

// Puts a regular file with `text` at `path` by renaming a new file over it,
// so that readers see the old file or the new one, and a symlink there is
// replaced rather than followed. A path that is a mount point (a network
// namespace's resolv.conf is bind-mounted) cannot be renamed over: that
// one is rewritten in place.
bool replaceWithFile(const std::filesystem::path& path, const std::string& text, mode_t mode, uid_t uid, gid_t gid)
{
    const auto temp = tempBeside(path);
    ::unlink(temp.c_str());
    {
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd)
            return false;
        const bool ok = ::fchmod(fd.get(), mode) == 0 && (::geteuid() != 0 || ::fchown(fd.get(), uid, gid) == 0)
            && writeAll(fd.get(), text);
        if (!ok) {
            ::unlink(temp.c_str());
            return false;
        }
    }
    if (::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    const int error = errno;
    ::unlink(temp.c_str());
    if (error != EBUSY && error != EXDEV)
        return false;
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    return fd && writeAll(fd.get(), text);
}

bool replaceWithSymlink(const std::filesystem::path& path, const std::string& target)
{
    const auto temp = tempBeside(path);
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0)
        return false;
    if (::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

bool restore(const std::filesystem::path& path, const Original& original)
{
    switch (original.kind) {
    case Original::Kind::Absent:
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    case Original::Kind::Symlink:
        return replaceWithSymlink(path, original.content);
    case Original::Kind::File:
        return replaceWithFile(path, original.content, original.mode, original.uid, original.gid);
    }
    return false;
}

// The backup: the original and what the service wrote over it, so that a
// later revert can tell whether the file is still the service's.
struct Backup {
    Original original;
    std::string written;
};

std::string backupText(const Backup& backup)
{
    const char* kind = backup.original.kind == Original::Kind::File      ? "file"
                       : backup.original.kind == Original::Kind::Symlink ? "symlink"
                                                                         : "absent";
    auto bytes = [](const std::string& s) { return base64Encode(Bytes(s.begin(), s.end())); };
    return nlohmann::json{{"kind", kind},
                          {"content", bytes(backup.original.content)},
                          {"mode", backup.original.mode},
                          {"uid", backup.original.uid},
                          {"gid", backup.original.gid},
                          {"written", bytes(backup.written)}}
        .dump();
}

std::optional<Backup> backupFromText(const std::string& text)
{
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    auto textOf = [&](const char* key) -> std::optional<std::string> {
        auto it = json.find(key);
        if (it == json.end() || !it->is_string())
            return std::nullopt;
        auto bytes = base64Decode(it->get<std::string>());
        return bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end())) : std::nullopt;
    };
    auto numberOf = [&](const char* key) -> std::optional<std::uint32_t> {
        auto it = json.find(key);
        if (it == json.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX)
            return std::nullopt;
        return it->get<std::uint32_t>();
    };
    const auto kind = json.value("kind", std::string());
    auto content = textOf("content");
    auto written = textOf("written");
    auto mode = numberOf("mode");
    auto uid = numberOf("uid");
    auto gid = numberOf("gid");
    if (!content || !written || !mode || !uid || !gid || (kind != "file" && kind != "symlink" && kind != "absent"))
        return std::nullopt;
    Backup backup;
    backup.original.kind = kind == "file" ? Original::Kind::File
                           : kind == "symlink" ? Original::Kind::Symlink
                                               : Original::Kind::Absent;
    backup.original.content = std::move(*content);
    backup.original.mode = *mode & 07777;
    backup.original.uid = *uid;
    backup.original.gid = *gid;
    backup.written = std::move(*written);
    return backup;
}

std::string resolvConfText(const DnsSettings& settings)
{
    std::string text = kHeader;
    for (const auto& server : settings.servers)
        text += "nameserver " + server + "\n";
    if (!settings.searchDomains.empty()) {
        text += "search";
        for (const auto& domain : settings.searchDomains)
            text += " " + domain;
        text += "\n";
    }
    return text;
}

} // namespace

ResolvConfDns::ResolvConfDns(std::filesystem::path target, std::filesystem::path backup)
    : target_(std::move(target)), backup_(std::move(backup))
{
}

bool ResolvConfDns::apply(int, const DnsSettings& settings)
{
    Backup backup;
    // A backup of this run already holds the original; the file now is ours.
    if (auto saved = readRegular(backup_); saved && backupFromText(*saved)) {
        backup = *backupFromText(*saved);
    } else {
        auto original = capture(target_);
        if (!original)
            return false;
        backup.original = std::move(*original);
    }
    backup.written = resolvConfText(settings);
    // The backup is on disk before the file changes, so that a restart
    // after a crash finds it.
    if (!replaceWithFile(backup_, backupText(backup), 0600, ::geteuid(), ::getegid()))
        return false;
    const auto& original = backup.original;
    if (original.kind == Original::Kind::File)
        return replaceWithFile(target_, backup.written, original.mode, original.uid, original.gid);
    return replaceWithFile(target_, backup.written, kCreatedMode, 0, 0);
}

// The original comes back only while the file is still the one the service
// wrote; a file another program wrote since (a new DHCP lease) is newer
// than the original and stays.
void ResolvConfDns::revert()
{
    auto saved = readRegular(backup_);
    if (!saved)
        return;
    if (auto backup = backupFromText(*saved); backup && readRegular(target_) == backup->written) {
        if (!restore(target_, backup->original))
            return; // keep the backup for the next attempt
    }
    ::unlink(backup_.c_str());
}

void ResolvConfDns::recover()
{
    ::unlink(tempBeside(target_).c_str());
    revert();
}

} // namespace kelvo::netext

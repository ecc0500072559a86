#include "platform/netext/service/dns_configurator.h"

#include "platform/netext/common/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace kelvo::netext {

namespace {

constexpr const char* kHeader = "# Written by kelvo-tunneld while a tunnel runs; restored when it stops.\n";

// Written in place rather than renamed: the target may be a bind mount
// (a network namespace's resolv.conf), which cannot be replaced by rename.
bool writeInPlace(const std::filesystem::path& path, const std::string& text)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd)
        return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return ::fsync(fd.get()) == 0;
}

bool writeAtomically(const std::filesystem::path& path, const std::string& text)
{
    auto temp = path;
    temp += ".tmp";
    if (!writeInPlace(temp, text))
        return false;
    return ::rename(temp.c_str(), path.c_str()) == 0;
}

std::optional<std::string> readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

ResolvConfDns::ResolvConfDns(std::filesystem::path target, std::filesystem::path backup)
    : target_(std::move(target)), backup_(std::move(backup))
{
}

bool ResolvConfDns::apply(int, const DnsSettings& settings)
{
    if (!std::filesystem::exists(backup_)) {
        // "present" or "absent" first, so that an absent original is restored as absent.
        auto original = readText(target_);
        const std::string saved = original ? "present\n" + *original : std::string("absent\n");
        if (!writeAtomically(backup_, saved))
            return false;
    }
    std::string text = kHeader;
    for (const auto& server : settings.servers)
        text += "nameserver " + server + "\n";
    if (!settings.searchDomains.empty()) {
        text += "search";
        for (const auto& domain : settings.searchDomains)
            text += " " + domain;
        text += "\n";
    }
    return writeInPlace(target_, text);
}

void ResolvConfDns::revert()
{
    auto saved = readText(backup_);
    if (!saved)
        return;
    const auto newline = saved->find('\n');
    const std::string kind = saved->substr(0, newline);
    if (kind == "absent") {
        std::error_code ec;
        std::filesystem::remove(target_, ec);
    } else if (newline != std::string::npos) {
        if (!writeInPlace(target_, saved->substr(newline + 1)))
            return; // keep the backup for the next attempt
    }
    std::error_code ec;
    std::filesystem::remove(backup_, ec);
}

void ResolvConfDns::recover()
{
    if (std::filesystem::exists(backup_))
        revert();
}

} // namespace kelvo::netext

/*
 * Writes the engine's key=value configuration into one buffer that is sized up front and never
 * grows. The private key and the preshared keys go in as lowercase hex. Each peer gets its
 * endpoint line only when its resolved entry exists. The result is handed back as SecretBytes.
 */
#include "host/extension/adapter/engine_configuration_text.h"

#include <string>

namespace kelvo::adapter {

namespace {

// Appends without ever reallocating, so no copy of the key is left behind
// in freed memory.
class SecretWriter {
public:
    // The capacity is fixed here, and put drops any character that would go past it.
    explicit SecretWriter(std::size_t capacity) : buffer_(capacity) {}

    void put(std::string_view text)
    {
        for (char c : text) {
            if (size_ < buffer_.size())
                buffer_.data()[size_++] = static_cast<std::byte>(c);
        }
    }
    void putHex(std::span<const std::byte> bytes)
    {
        // Each byte becomes two digits, high nibble first: 0x3a gives "3a".
        static constexpr char kDigits[] = "0123456789abcdef";
        for (std::byte b : bytes) {
            const auto value = static_cast<unsigned>(b);
            const char pair[2] = {kDigits[value >> 4], kDigits[value & 0xF]};
            put(std::string_view(pair, 2));
        }
    }
    void line(std::string_view key, std::string_view value)
    {
        put(key);
        put("=");
        put(value);
        put("\n");
    }
    keychain::SecretBytes finish()
    {
        keychain::SecretBytes out(std::span<const std::byte>(buffer_.data(), size_ + 1)); // keeps a NUL
        return out;
    }

private:
    keychain::SecretBytes buffer_;
    std::size_t size_ = 0;
};

} // namespace

keychain::SecretBytes engineConfigurationText(const TunnelConfiguration& configuration,
                                              const std::vector<std::optional<ResolvedEndpoint>>& resolvedEndpoints)
{
    // A per-line bound times a line estimate. For one peer with two allowed IPs there are 4 + 6 +
    // 2 = 12 lines, so 12 × 160 = 1920 bytes.
    constexpr std::size_t kPerLine = 160;
    std::size_t lines = 4;
    for (const auto& peer : configuration.peers)
        lines += 6 + peer.allowedIPs.size();
    SecretWriter out(lines * kPerLine);

    out.put("private_key=");
    out.putHex(configuration.interface.privateKey.span());
    out.put("\n");
    // listen_port is written only when one is set.
    if (configuration.interface.listenPort)
        out.line("listen_port", std::to_string(*configuration.interface.listenPort));
    if (!configuration.peers.empty())
        out.line("replace_peers", "true");
    for (std::size_t i = 0; i < configuration.peers.size(); ++i) {
        const auto& peer = configuration.peers[i];
        out.put("public_key=");
        out.putHex(std::as_bytes(std::span(peer.publicKey)));
        out.put("\n");
        if (peer.preSharedKey) {
            out.put("preshared_key=");
            out.putHex(peer.preSharedKey->span());
            out.put("\n");
        }
        // The index check lets resolvedEndpoints be shorter than peers; a missing or empty entry
        // omits the endpoint line.
        if (i < resolvedEndpoints.size() && resolvedEndpoints[i])
            out.line("endpoint", resolvedEndpoints[i]->text());
        // The keepalive line is always written, as 0 when the peer sets none.
        out.line("persistent_keepalive_interval", std::to_string(peer.persistentKeepAlive.value_or(0)));
        // replace_allowed_ips comes only with at least one allowed_ip line.
        if (!peer.allowedIPs.empty()) {
            out.line("replace_allowed_ips", "true");
            for (const auto& range : peer.allowedIPs)
                out.line("allowed_ip", range.address.text() + "/" + std::to_string(range.prefix));
        }
    }
    return out.finish();
}

} // namespace kelvo::adapter

/*
 * Parses the newline-separated key=value text of a set request into a ConfigRequest, checking
 * every value as it goes. Lines before the first public_key set device fields; each public_key
 * starts a new PeerChange, and later lines apply to it. On the first error it returns a negative
 * errno with reason set, leaving out partly filled.
 */
#include "engine/device/config_request.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>

namespace kelvo::device {
namespace {

// Succeeds only when from_chars consumes the whole text; an out-of-range value, such as 70000 for
// uint16_t, fails with result_out_of_range.
template <typename T>
bool parseNumber(std::string_view text, T& out)
{
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool parseHexKey(std::string_view text, std::span<uint8_t, 32> out)
{
    if (text.size() != 64)
        return false;
    // Only lowercase hex is accepted: "AB" fails while "ab" gives 0xab. On a bad digit, the bytes
    // before it have already been written to out.
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < 32; ++i) {
        const int hi = nibble(text[2 * i]);
        const int lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = uint8_t(hi << 4 | lo);
    }
    return true;
}

bool parsePrefix(std::string_view text, IpPrefix& out)
{
    const auto slash = text.find('/');
    if (slash == std::string_view::npos)
        return false;
    // Copied into a std::string because inet_pton needs a null-terminated address.
    const std::string address(text.substr(0, slash));
    unsigned length = 0;
    if (!parseNumber(text.substr(slash + 1), length))
        return false;
    if (::inet_pton(AF_INET, address.c_str(), out.address.data()) == 1) {
        out.family = 4;
        if (length > 32)
            return false;
    } else if (::inet_pton(AF_INET6, address.c_str(), out.address.data()) == 1) {
        out.family = 6;
        if (length > 128)
            return false;
    } else {
        return false;
    }
    out.length = uint8_t(length);
    return true;
}

// Only the exact value "true" succeeds; "false" or anything else counts as invalid, and out is
// left untouched.
bool parseTrue(std::string_view value, bool& out)
{
    if (value == "true") {
        out = true;
        return true;
    }
    return false;
}

} // namespace

std::string toHex(std::span<const uint8_t> bytes)
{
    // Each byte becomes two lowercase digits, high nibble first: 0x3c gives "3c".
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

int parseConfigRequest(std::string_view text, ConfigRequest& out, std::string& reason)
{
    PeerChange* peer = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line with no trailing newline is still parsed, because end falls back to the end
        // of the text.
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty())
            break; // the empty line ends the request
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            reason = "line without '='";
            return -EPROTO;
        }
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        auto bad = [&](const char* what) {
            reason = std::string("invalid ") + what;
            return -EINVAL;
        };
        if (key == "public_key") {
            // A repeated public_key adds a second PeerChange rather than merging with the first.
            out.peers.emplace_back();
            // peer points into out.peers, and a later emplace_back may reallocate it, so peer is
            // reset to the new back element right after each one.
            peer = &out.peers.back();
            if (!parseHexKey(value, peer->publicKey))
                return bad("public_key");
            continue;
        }
        // Device keys are valid only before the first public_key. After that, a key such as
        // private_key falls through to the peer branch and is reported as an unknown peer key.
        if (peer == nullptr) {
            if (key == "private_key") {
                wg::Key32 k;
                if (!parseHexKey(value, k.span()))
                    return bad("private_key");
                out.privateKey = std::move(k);
            } else if (key == "listen_port") {
                uint16_t port = 0;
                if (!parseNumber(value, port))
                    return bad("listen_port");
                out.listenPort = port;
            } else if (key == "fwmark") {
                uint32_t mark = 0;
                if (!parseNumber(value, mark))
                    return bad("fwmark");
                out.fwmark = mark;
            } else if (key == "replace_peers") {
                if (!parseTrue(value, out.replacePeers))
                    return bad("replace_peers");
            } else {
                reason = "unknown device key";
                return -EPROTO;
            }
            continue;
        }
        if (key == "remove") {
            if (!parseTrue(value, peer->remove))
                return bad("remove");
        } else if (key == "update_only") {
            if (!parseTrue(value, peer->updateOnly))
                return bad("update_only");
        } else if (key == "preshared_key") {
            wg::Key32 k;
            if (!parseHexKey(value, k.span()))
                return bad("preshared_key");
            peer->presharedKey = std::move(k);
        } else if (key == "endpoint") {
            auto e = io::Endpoint::parse(value);
            if (!e)
                return bad("endpoint");
            peer->endpoint = *e;
        } else if (key == "persistent_keepalive_interval") {
            uint16_t seconds = 0;
            if (!parseNumber(value, seconds))
                return bad("persistent_keepalive_interval");
            peer->persistentKeepalive = seconds;
        } else if (key == "replace_allowed_ips") {
            if (!parseTrue(value, peer->replaceAllowedIps))
                return bad("replace_allowed_ips");
        } else if (key == "allowed_ip") {
            IpPrefix p;
            if (!parsePrefix(value, p))
                return bad("allowed_ip");
            peer->allowedIps.push_back(p);
        } else if (key == "protocol_version") {
            // Only version 1 is accepted; the value is checked but not stored.
            if (value != "1")
                return bad("protocol_version");
        } else {
            reason = "unknown peer key";
            return -EPROTO;
        }
    }
    // Empty text, or text that starts with an empty line, returns 0 with out unchanged.
    return 0;
}

} // namespace kelvo::device

#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::netext {

// Every message on the service socket and on an extension's channel is a
// four-byte big-endian length followed by that many bytes of JSON.
inline constexpr std::size_t kMaxFrameBytes = 64 * 1024;

std::string encodeFrame(std::string_view body);

// Collects stream bytes and hands out complete frames.
class FrameReader {
public:
    enum class Result { Frame, NeedMore, Oversized };

    void append(const char* data, std::size_t size) { buffer_.append(data, size); }
    Result next(std::string& frame);
    std::size_t buffered() const { return buffer_.size(); }

private:
    std::string buffer_;
};

// Blocking helpers for simple callers (the command-line tool, extensions).
bool writeFrame(int fd, std::string_view body);
// Returns nothing on end of stream, error, oversized frame or timeout.
std::optional<std::string> readFrame(int fd, FrameReader& reader,
                                     std::optional<std::chrono::milliseconds> timeout = std::nullopt);

} // namespace kelvo::netext

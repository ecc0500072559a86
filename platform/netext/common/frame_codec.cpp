/*
 * Frames JSON bodies with a four-byte big-endian length and turns a byte stream back into bodies.
 * encodeFrame builds the header and writeFrame sends the whole frame on a blocking socket.
 * readFrame drives a caller-owned FrameReader, reading more bytes until next yields a frame or an
 * oversized length, or the deadline passes. Bytes beyond one frame stay in the reader for the next
 * call.
 */
#include "platform/netext/common/frame_codec.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kelvo::netext {

namespace {
constexpr std::size_t kHeaderBytes = 4;
}

std::string encodeFrame(std::string_view body)
{
    // The cast keeps only the low 32 bits, so bodies must stay in range, which writeFrame's cap
    // ensures. A 300-byte body gets the header bytes 00 00 01 2C.
    const auto size = static_cast<std::uint32_t>(body.size());
    std::string out;
    out.reserve(kHeaderBytes + body.size());
    out.push_back(static_cast<char>((size >> 24) & 0xFF));
    out.push_back(static_cast<char>((size >> 16) & 0xFF));
    out.push_back(static_cast<char>((size >> 8) & 0xFF));
    out.push_back(static_cast<char>(size & 0xFF));
    out.append(body);
    return out;
}

FrameReader::Result FrameReader::next(std::string& frame)
{
    if (buffer_.size() < kHeaderBytes)
        return Result::NeedMore;
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data());
    const std::size_t size = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) | (std::size_t{b[2]} << 8) | b[3];
    // The declared length is checked before the body arrives, so a huge length fails at once;
    // nothing is consumed, so later calls report Oversized again.
    if (size > kMaxFrameBytes)
        return Result::Oversized;
    if (buffer_.size() < kHeaderBytes + size)
        return Result::NeedMore;
    frame.assign(buffer_, kHeaderBytes, size);
    buffer_.erase(0, kHeaderBytes + size);
    return Result::Frame;
}

bool writeFrame(int fd, std::string_view body)
{
    if (body.size() > kMaxFrameBytes)
        return false;
    const std::string frame = encodeFrame(body);
    std::size_t sent = 0;
    while (sent < frame.size()) {
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE; a short
        // send loops to send the rest.
        const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> readFrame(int fd, FrameReader& reader, std::optional<std::chrono::milliseconds> timeout)
{
    const auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout : std::chrono::steady_clock::time_point::max();
    std::string frame;
    for (;;) {
        switch (reader.next(frame)) {
        case FrameReader::Result::Frame:
            return frame;
        case FrameReader::Result::Oversized:
            return std::nullopt;
        case FrameReader::Result::NeedMore:
            break;
        }
        // -1 makes poll wait without limit when no timeout was given; otherwise the remaining time
        // is recomputed each round, so retries never extend the deadline.
        int waitMs = -1;
        if (timeout) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            waitMs = static_cast<int>(left.count());
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed the stream.
        if (n <= 0)
            return std::nullopt;
        reader.append(chunk, static_cast<std::size_t>(n));
    }
}

} // namespace kelvo::netext

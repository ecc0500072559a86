#pragma once

#include "engine/io/endpoint.h"
#include "engine/protocol/clock.h"

#include <array>
#include <cstddef>
#include <map>
#include <mutex>

namespace kelvo::device {

// A token bucket per source address: `perSecond` messages on average, up to
// `burst` at once. IPv6 sources count per /64, the smallest block one host
// is usually given. The table holds at most `maxSources`; when it is full
// and no idle bucket can go, new sources are refused rather than letting
// the table grow without end.
class SourceLimiter {
public:
    SourceLimiter(double perSecond, double burst, size_t maxSources);

    // Whether a message from `from` may pass now; takes a token if so.
    bool allow(const io::Endpoint& from, wg::Nanos now);

private:
    struct Bucket {
        double tokens;
        wg::Nanos updated;
    };
    using Key = std::array<uint8_t, 9>; // family, then up to 8 address bytes

    static Key keyOf(const io::Endpoint& from);
    double refill(const Bucket& bucket, wg::Nanos now) const;
    void forgetFull(wg::Nanos now);

    const double perSecond_;
    const double burst_;
    const size_t maxSources_;
    std::mutex mutex_;
    std::map<Key, Bucket> buckets_;
};

} // namespace kelvo::device

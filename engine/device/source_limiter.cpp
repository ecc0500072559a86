/*
 * Limits messages per source with one token bucket each, keyed by address family plus the IPv4
 * address or the first 8 bytes of the IPv6 address. allow() computes the key, then under the mutex
 * refills and spends a token; when the table is full it first drops buckets that are back at
 * burst.
 */
#include "engine/device/source_limiter.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace kelvo::device {

SourceLimiter::SourceLimiter(double perSecond, double burst, size_t maxSources)
    : perSecond_(perSecond), burst_(burst), maxSources_(maxSources)
{
}

SourceLimiter::Key SourceLimiter::keyOf(const io::Endpoint& from)
{
    // Address bytes then port bytes; the port plays no part here.
    const std::string raw = from.addressAndPortBytes();
    Key key{};
    key[0] = from.isV6() ? 6 : 4;
    // IPv6 keeps only its first 8 bytes, the /64; a shorter raw string copies what it has and
    // leaves the rest zero.
    const size_t length = std::min<size_t>(from.isV6() ? 8 : 4, raw.size());
    std::copy_n(raw.begin(), length, key.begin() + 1);
    return key;
}

double SourceLimiter::refill(const Bucket& bucket, wg::Nanos now) const
{
    const double seconds = std::chrono::duration<double>(now - bucket.updated).count();
    // Time running backwards adds nothing. Example: 10 per second, burst 20, 5 tokens, 0.5 s later
    // gives 10.
    return std::min(burst_, bucket.tokens + std::max(0.0, seconds) * perSecond_);
}

void SourceLimiter::forgetFull(wg::Nanos now)
{
    std::erase_if(buckets_, [&](const auto& entry) { return refill(entry.second, now) >= burst_; });
}

bool SourceLimiter::allow(const io::Endpoint& from, wg::Nanos now)
{
    const Key key = keyOf(from);
    std::lock_guard lock(mutex_);
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        if (buckets_.size() >= maxSources_) {
            // A full bucket is the same as none at all.
            forgetFull(now);
            if (buckets_.size() >= maxSources_)
                return false;
        }
        // A new source starts at burst_, so its first message leaves burst_ - 1 tokens.
        it = buckets_.emplace(key, Bucket{burst_, now}).first;
    }
    Bucket& bucket = it->second;
    bucket.tokens = refill(bucket, now);
    bucket.updated = now;
    if (bucket.tokens < 1.0)
        return false;
    bucket.tokens -= 1.0;
    return true;
}

} // namespace kelvo::device

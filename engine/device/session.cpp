/*
 * Sending stops at the reject age or message count, and a responder's pair also waits until
 * `received` shows the peer has used it.
 */
#include "engine/device/session.h"

#include "engine/protocol/constants.h"

namespace kelvo::device {

bool Session::expiredAt(wg::Nanos now) const noexcept
{
    return now - keys_.created >= wg::kRejectAfterTime || sendCounter() >= wg::kRejectAfterMessages;
}

bool Session::usableAt(wg::Nanos now) const noexcept
{
    return !expiredAt(now) && (keys_.initiator || received.load(std::memory_order_acquire));
}

} // namespace kelvo::device

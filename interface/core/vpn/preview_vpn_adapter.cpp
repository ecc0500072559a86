/*
 * Implements the preview adapter with already-completed futures. The status is always the plain
 * disconnected one, and disconnect and credential clearing succeed at once.
 */
#include "interface/core/vpn/preview_vpn_adapter.h"

#include "interface/core/async/future_coroutine.h"

namespace kelvo::ui {

PreviewVpnAdapter::PreviewVpnAdapter(VpnStatusBroadcast* statusController) : statusController_(statusController) {}

QFuture<VpnStatus> PreviewVpnAdapter::getStatus() { return async::readyFuture(statuses::disconnected()); }

// When the broadcast is null or destroyed, listen() on this stream returns an empty subscription.
VpnStatusStream PreviewVpnAdapter::events() { return VpnStatusStream(statusController_); }

QFuture<void> PreviewVpnAdapter::disconnect() { return async::readyFuture(); }

QFuture<void> PreviewVpnAdapter::clearCredentials() { return async::readyFuture(); }

} // namespace kelvo::ui

#pragma once

#include "interface/core/vpn/vpn_adapter.h"

namespace kelvo::ui {

// The adapter of the design preview: it always reports a stopped connection,
// accepts every request without doing anything and never adds a status to
// its stream. No traffic is ever routed through it.
class PreviewVpnAdapter : public VpnAdapter {
  public:
    explicit PreviewVpnAdapter(VpnStatusBroadcast* statusController);

    QFuture<VpnStatus> getStatus() override;
    VpnStatusStream events() override;
    QFuture<void> disconnect() override;
    QFuture<void> clearCredentials() override;

  private:
    QPointer<VpnStatusBroadcast> statusController_;
};

} // namespace kelvo::ui

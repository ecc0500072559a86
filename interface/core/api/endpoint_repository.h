#pragma once

#include "interface/core/models/endpoint.h"

#include <QFuture>

namespace kelvo::ui {

// The source of VPN locations.
class EndpointRepository {
  public:
    virtual ~EndpointRepository() = default;

    // The locations to offer, in display order; a failure is a failed future.
    virtual QFuture<QList<Endpoint>> fetch() = 0;
};

} // namespace kelvo::ui

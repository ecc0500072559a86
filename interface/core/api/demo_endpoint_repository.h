#pragma once

#include "interface/core/api/endpoint_repository.h"

namespace kelvo::ui {

// The built-in catalogue of preview locations; every row is a mock.
class DemoEndpointRepository : public EndpointRepository {
  public:
    // A new list on every call, already complete; never fails.
    QFuture<QList<Endpoint>> fetch() override;
};

} // namespace kelvo::ui

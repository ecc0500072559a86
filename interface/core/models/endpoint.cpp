/*
 * Gives the display label for each EndpointState. The mock state is labelled "Preview", and a
 * value outside the enumeration, such as a cast integer, falls past the switch to an empty text.
 */
#include "interface/core/models/endpoint.h"

namespace kelvo::ui {

QString endpointStateLabel(EndpointState state) {
    switch (state) {
    case EndpointState::comingSoon:
        return QStringLiteral("Coming soon");
    case EndpointState::preparing:
        return QStringLiteral("Preparing");
    case EndpointState::notVerified:
        return QStringLiteral("Not verified");
    case EndpointState::limitedAvailability:
        return QStringLiteral("Limited availability");
    case EndpointState::unavailable:
        return QStringLiteral("Unavailable");
    case EndpointState::mock:
        return QStringLiteral("Preview");
    }
    return {};
}

} // namespace kelvo::ui

/*
 * Serves a fixed catalogue of ten preview locations: each fetch copies every row of kCatalogue, in
 * table order, into a new Endpoint list marked EndpointState::mock and returns it as an already
 * finished future.
 */
#include "interface/core/api/demo_endpoint_repository.h"

#include "interface/core/async/future_coroutine.h"

namespace kelvo::ui {
namespace {

// Plain C strings let the table be constexpr; they become QString only when fetched.
struct Row {
    const char* id;
    const char* city;
    const char* country;
    const char* countryCode;
    const char* group;
};

// In display order.
constexpr Row kCatalogue[] = {
    {"vpn-gaming-in", "Bangalore", "India", "IN", "Gaming"},
    {"vpn-gaming-sg", "Singapore", "Singapore", "SG", "Gaming"},
    {"vpn-gaming-de", "Frankfurt", "Germany", "DE", "Gaming"},
    {"vpn-gaming-uk", "London", "United Kingdom", "GB", "Gaming"},
    {"vpn-gaming-us-east", "New York", "United States", "US", "Gaming"},
    {"vpn-gaming-us-west", "San Francisco", "United States", "US", "Gaming"},
    {"vpn-gaming-au", "Sydney", "Australia", "AU", "Gaming"},
    {"vpn-streaming-nl", "Amsterdam", "Netherlands", "NL", "General"},
    {"vpn-privacy-ca", "Toronto", "Canada", "CA", "Privacy"},
    {"vpn-communication-in", "Bangalore", "India", "IN", "Calls & access"},
};

} // namespace

QFuture<QList<Endpoint>> DemoEndpointRepository::fetch() {
    QList<Endpoint> endpoints;
    for (const Row& row : kCatalogue) {
        // Fields are passed positionally, so the Row field order must match the order Endpoint's
        // initialiser expects.
        endpoints.append({QString::fromUtf8(row.id), QString::fromUtf8(row.city), QString::fromUtf8(row.country),
                          QString::fromUtf8(row.countryCode), QString::fromUtf8(row.group), EndpointState::mock});
    }
    return async::readyFuture(std::move(endpoints));
}

} // namespace kelvo::ui

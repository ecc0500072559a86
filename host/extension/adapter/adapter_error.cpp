/*
 * Maps each adapter failure to the error object handed to the system. std::visit picks the
 * overload of Describe that matches the variant's active kind.
 */
#include "host/extension/adapter/adapter_error.h"

#include <netdb.h>

namespace kelvo::adapter {

namespace {

struct Describe {
    netext::ProviderError operator()(const InvalidState&) const
    {
        return {kAdapterErrorDomain, 1, "The tunnel is in an invalid state for this operation."};
    }
    netext::ProviderError operator()(const DnsResolutionFailed& e) const
    {
        std::string message = "Could not resolve the endpoint:";
        for (const auto& f : e.failures)
            message += " " + f.host + " (" + std::to_string(f.code) + ": " + ::gai_strerror(f.code) + ")";
        return {kAdapterErrorDomain, 2, message};
    }
    netext::ProviderError operator()(const NetworkSettingsRejected& e) const
    {
        return {kAdapterErrorDomain, 3,
                "The system refused the network settings: " + e.systemError.message + " (" + e.systemError.domain + " "
                    + std::to_string(e.systemError.code) + ")"};
    }
    netext::ProviderError operator()(const TunnelDescriptorNotFound&) const
    {
        return {kAdapterErrorDomain, 4, "The tunnel interface's descriptor was not found."};
    }
    netext::ProviderError operator()(const EngineStartFailed& e) const
    {
        return {kAdapterErrorDomain, 5, "The WireGuard engine did not start (" + std::to_string(e.result) + ")."};
    }
};

} // namespace

netext::ProviderError toProviderError(const AdapterError& error)
{
    // Adding a kind to AdapterError needs a matching overload in Describe, or this std::visit call
    // will not compile.
    return std::visit(Describe{}, error);
}

} // namespace kelvo::adapter

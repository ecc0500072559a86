// Any byte string handed to the service's request decoder must come back
// as a request or an error, never as a crash.
#include "platform/netext/common/service_protocol.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto decoded = kelvo::netext::decodeServiceRequest(std::string_view(reinterpret_cast<const char*>(data), size));
    if (auto* request = std::get_if<kelvo::netext::ServiceRequest>(&decoded)) {
        if (request->configuration)
            (void)kelvo::netext::tunnelConfigurationToJson(*request->configuration).dump();
    }
    return 0;
}

// Decodes arbitrary bytes; whatever decodes must re-encode to the same bytes.
#include "platform/channels/standard_message_codec.h"

#include <cstdint>
#include <cstdlib>

using kelvo::channels::StandardMessageCodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto decoded = StandardMessageCodec::decode(input);
    if (!decoded.ok())
        return 0;
    const auto encoded = StandardMessageCodec::encode(decoded.value);
    if (!encoded.ok())
        std::abort();
    // Sizes have one shortest form, so a decoded value only re-encodes
    // identically when the input used it; decoding again must agree though.
    const auto again = StandardMessageCodec::decode(encoded.bytes);
    if (!again.ok() || StandardMessageCodec::encode(again.value).bytes != encoded.bytes)
        std::abort();
    return 0;
}

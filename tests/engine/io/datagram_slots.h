#pragma once

#include "engine/io/binding.h"

#include <cstddef>
#include <vector>

namespace kelvo::io {

// `count` receive slots of `size` bytes each, in one block.
struct Slots {
    explicit Slots(size_t count, size_t size = 2048) : memory(count * size), datagrams(count)
    {
        for (size_t i = 0; i < count; ++i)
            datagrams[i] = {memory.data() + i * size, 0, size, {}};
    }
    std::vector<std::byte> memory;
    std::vector<Datagram> datagrams;
};

} // namespace kelvo::io

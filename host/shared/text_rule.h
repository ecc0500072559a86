#pragma once

#include <cstddef>
#include <string_view>

namespace kelvo {

// A payload text is accepted when it is valid UTF-8, not empty, at most
// `maxCharacters` user-perceived characters (extended grapheme clusters)
// long, and holds no line break or Unicode White_Space character.
bool acceptsPayloadText(std::string_view text, std::size_t maxCharacters);

}  // namespace kelvo

#include "host/shared/text_rule.h"

#include <memory>
#include <vector>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace kelvo {
namespace {

struct BreakIteratorClose {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

// Line breaks by their first code point. All of them are White_Space too;
// they are named so the rule reads as written.
bool isLineBreak(UChar32 c) {
  return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// White_Space code points always start a grapheme cluster, so testing every
// code point equals testing each character's first one.
bool holdsSpaceOrBreak(const std::vector<UChar>& text) {
  for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
    UChar32 c = 0;
    U16_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    if (isLineBreak(c) || u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      return true;
    }
  }
  return false;
}

bool atMostCharacters(const std::vector<UChar>& text, std::size_t maxCharacters) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBreakIterator, BreakIteratorClose> characters(
      ubrk_open(UBRK_CHARACTER, "", text.data(), static_cast<int32_t>(text.size()), &status));
  if (U_FAILURE(status)) {
    return false;
  }
  std::size_t count = 0;
  ubrk_first(characters.get());
  while (ubrk_next(characters.get()) != UBRK_DONE) {
    if (++count > maxCharacters) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool acceptsPayloadText(std::string_view text, std::size_t maxCharacters) {
  // A character may span many bytes, but no payload text that later checks
  // accept (all ASCII) comes near this bound; it keeps huge inputs from
  // being converted and sizes within ICU's 32-bit lengths.
  constexpr std::size_t kMaxBytesPerCharacterChecked = 64;
  if (text.empty() || text.size() > maxCharacters * kMaxBytesPerCharacterChecked) {
    return false;
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    return false;
  }
  std::vector<UChar> utf16(static_cast<std::size_t>(length));
  status = U_ZERO_ERROR;
  u_strFromUTF8(utf16.data(), length, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    return false;
  }
  return !holdsSpaceOrBreak(utf16) && atMostCharacters(utf16, maxCharacters);
}

}  // namespace kelvo

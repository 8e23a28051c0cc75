// UTF-8 <-> UTF-16. Nothing invalid passes through: each invalid piece
// becomes one U+FFFD.
//   UTF-16 to UTF-8: a surrogate without its partner.
//   UTF-8 to UTF-16: a byte that cannot start a sequence; a sequence cut
//   short by the end or by a byte that does not continue it (the bytes up to
//   that point are one piece); an overlong form; an encoded surrogate; a
//   value above U+10FFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace utf {

// The number of UTF-16 units of the character that starts at s[i], i being
// below s.size(): 2 for a high surrogate followed by a low one, else 1 (a
// lone surrogate is a character of its own, so a walk that steps by this
// never splits a pair nor swallows the unit after a lone surrogate).
std::size_t CharLength(std::u16string_view s, std::size_t i);

std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

}  // namespace utf

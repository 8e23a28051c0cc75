/*
 * Converts VxString between its UTF-16 storage and UTF-8.
 */
#include "vx/string.h"

#include "utf/utf.h"

namespace vx {

StringWatch g_stringDestroyed = nullptr;

std::string utf16ToUtf8(std::u16string_view s) { return utf::Utf16ToUtf8(s); }
std::u16string utf8ToUtf16(std::string_view s) { return utf::Utf8ToUtf16(s); }

}  // namespace vx

// Null is taken as empty text, because a string_view must not be built from a null pointer.
VxString::VxString(const char* utf8) : m_s(vx::utf8ToUtf16(utf8 ? utf8 : "")) {}
VxString VxString::fromUtf8(std::string_view utf8) { return VxString(vx::utf8ToUtf16(utf8)); }
std::string VxString::toUtf8() const { return vx::utf16ToUtf8(m_s); }

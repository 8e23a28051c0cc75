// VxString: the host's string, UTF-16 code units.
#pragma once

#include <compare>
#include <string>
#include <string_view>

#include "vx/base.h"

class VxString;
namespace vx {
// Test hook: when set, called with every VxString about to be destroyed, so
// that a test can see the order in which a module's constants go at unload.
using StringWatch = void (*)(const VxString&);
VX_EXPORT extern StringWatch g_stringDestroyed;
}  // namespace vx

class VX_EXPORT VxString {
 public:
  VxString() = default;
  VxString(const VxString&) = default;
  VxString(VxString&&) noexcept = default;
  VxString& operator=(const VxString&) = default;
  VxString& operator=(VxString&&) noexcept = default;
  ~VxString() {
    if (vx::g_stringDestroyed) vx::g_stringDestroyed(*this);
  }
  VxString(const char16_t* s) : m_s(s ? s : u"") {}
  VxString(std::u16string s) : m_s(std::move(s)) {}
  // From UTF-8 text (literals in this code base are ASCII or UTF-8).
  VxString(const char* utf8);
  static VxString fromUtf8(std::string_view utf8);

  const std::u16string& str() const noexcept { return m_s; }
  const char16_t* c_str() const noexcept { return m_s.c_str(); }
  std::size_t length() const noexcept { return m_s.size(); }
  bool isEmpty() const noexcept { return m_s.empty(); }
  std::string toUtf8() const;

  friend bool operator==(const VxString&, const VxString&) = default;
  friend std::strong_ordering operator<=>(const VxString& a, const VxString& b) {
    return a.m_s <=> b.m_s;
  }

 private:
  std::u16string m_s;
};

namespace vx {
VX_EXPORT std::string utf16ToUtf8(std::u16string_view s);
VX_EXPORT std::u16string utf8ToUtf16(std::string_view s);
}  // namespace vx

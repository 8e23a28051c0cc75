// A resource library holding string resources only, in the layout that
// platform/win32/core/tools/mkrespack.py writes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "win32core/cstring.h"

// The library's bytes: each (id, UTF-8 text) becomes string resource id.
inline std::string StringResourcePack(const std::vector<std::pair<unsigned, std::string>>& strings) {
  std::string out = "VXRESPK1";
  auto u16 = [&](unsigned v) { out += static_cast<char>(v & 0xFF), out += static_cast<char>((v >> 8) & 0xFF); };
  auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  u32(static_cast<std::uint32_t>(strings.size()));
  for (const auto& [id, text] : strings) {
    const std::u16string w = win32::Utf8ToUtf16(text);
    u16(2);
    out += "#6";
    u16(0);
    u32(id);
    u32(static_cast<std::uint32_t>(w.size() * 2));
    for (char16_t c : w) u16(c);
  }
  return out;
}

// The host's colour value and its conversion of a stored colour word.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vx/base.h"
#include "vx/value.h"

// A colour: a colour method and an RGB value, each set by its own call. The
// stand-in keeps the calls made on it, in order, so that what a reader did to
// the colour before handing it on can be seen.
class VxBmCmColor {
 public:
  VxBmCmColor() = default;
  Vnx::ErrorStatus setColorMethod(int method) {
    m_calls.emplace_back("setColorMethod", vx::Value::integer(method));
    return Vnx::eOk;
  }
  void setRGB(std::uint32_t rgb) { m_calls.emplace_back("setRGB", vx::Value::uinteger(rgb)); }

  vx::Value vxValue() const {
    vx::Value v;
    v.kind = vx::Value::Kind::Struct;
    v.s = "VxBmCmColor";
    for (const auto& [setter, value] : m_calls) v.items.push_back(vx::Value::array({vx::Value::string(setter), value}));
    return v;
  }

 private:
  std::vector<std::pair<std::string, vx::Value>> m_calls;
};

// The RGB value of a stored colour word. The stand-in exchanges its lowest and
// third bytes (the stored order is the reverse of the value's).
inline std::uint32_t swapRGB(std::uint32_t word) {
  return ((word & 0xFFu) << 16) | (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu);
}

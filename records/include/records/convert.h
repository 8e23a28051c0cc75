// Conversions between a value read from a class record and what its setter
// takes, for the setters, in the class records of both formats, that take
// neither the value itself nor a widened integer. The record descriptions
// name them with `via` (see docs/record-descriptions.md).
#pragma once

#include <cstdint>

#include "vx/color.h"
#include "vx/string.h"
#include "vx/value.h"
#include "vx/values.h"

namespace rk {

// An int32 that a setter takes as a host enumeration: the value is passed on
// unchanged and unchecked (`via enum:E`).
template <class E>
struct as_enum {
  static E apply(int v) { return static_cast<E>(v); }
};

// A unit code that a setter takes as a type id. The host builds the internal
// type id of the code taken as enumeration `Code`; the id handed to the setter
// is rebuilt from the internal id's string form, and that id once more from
// its own string form. No range test: what the host makes of a code it does
// not know is the host's.
template <class Code, class Internal, class Id>
Id typeIdOfCode(int code) {
  const Internal internal(static_cast<Code>(code));
  const Id first(static_cast<VxString>(internal));
  return Id(static_cast<VxString>(first));
}

// `via display_unit_type_id` (a display-unit code), `via unit_type_id` (a
// unit-type code) and `via unit_symbol_type_id` (a unit-symbol code): the
// same construction from the three host enumerations. The host types are
// template parameters so that the converters compile wherever the model
// declares them.
template <class DisplayUnitType, class Internal, class Id>
struct display_unit_type_id {
  static Id apply(int v) { return typeIdOfCode<DisplayUnitType, Internal, Id>(v); }
};
// `via display_unit_type_id_once`: a display-unit code whose type id is
// built from the internal id's string form once, not rebuilt.
template <class DisplayUnitType, class Internal, class Id>
struct display_unit_type_id_once {
  static Id apply(int v) {
    const Internal internal(static_cast<DisplayUnitType>(v));
    return Id(static_cast<VxString>(internal));
  }
};
template <class UnitType, class Internal, class Id>
struct unit_type_id {
  static Id apply(int v) { return typeIdOfCode<UnitType, Internal, Id>(v); }
};
template <class UnitSymbolType, class Internal, class Id>
struct unit_symbol_type_id {
  static Id apply(int v) { return typeIdOfCode<UnitSymbolType, Internal, Id>(v); }
};

// `via to_double`: a float the setter takes as a double.
struct to_double {
  static double apply(float v) { return static_cast<double>(v); }
};

// `via colour_word`: a stored colour word as the colour the setter takes.
// Bit 24 marks a colour given by method 200 (no RGB value is set then);
// otherwise the whole word is the RGB value in stored order. Exactly one of
// the two calls is made; what the colour's own setter reports is not looked
// at.
struct colour_word {
  static constexpr std::uint32_t kByMethod = 0x01000000u;
  static VxBmCmColor apply(std::uint32_t word) {
    VxBmCmColor c;
    if (word & kByMethod)
      (void)c.setColorMethod(200);
    else
      c.setRGB(swapRGB(word));
    return c;
  }
};

// `via two_or_zero`: a stored flag that the setter takes as a code, 2 when
// the flag is set and 0 when it is not.
struct two_or_zero {
  static int apply(bool v) { return v ? 2 : 0; }
};

// `via one_or_zero`: a stored flag that the setter takes as an int, 1 when
// the flag is set and 0 when it is not.
struct one_or_zero {
  static int apply(bool v) { return v ? 1 : 0; }
};

// `via handle_type_id`: an element id whose setter takes a type id, built
// from the handle of the object the id names. The type id class is a
// template parameter so that the converter compiles wherever the model
// declares it.
template <class Id>
struct handle_type_id {
  static Id apply(const VxBmObjectId& id) { return Id(id.getHandle()); }
  // What the setter receives for a sample id (its recorded form).
  static vx::Value expect(const vx::Value& sample) {
    return vx::toValue(apply(VxBmObjectId::fromValue(sample.i)));
  }
};

}  // namespace rk

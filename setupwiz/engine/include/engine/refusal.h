// What a check or a step that can refuse gives back: nothing refused, or a
// refusal with its reason. The reason is a text that names what was refused
// and why; a caller that words the refusal itself (a page with texts of its
// resource library) gets the kind of refusal instead.
#pragma once

#include <optional>
#include <stdexcept>
#include <utility>

#include "win32core/cstring.h"

// It has no conversion to bool on purpose: the BOOL functions it replaces
// said TRUE for done, and a refusal must never be read as one of them.
template <class Reason = CString>
class [[nodiscard]] Refusal {
 public:
  // Nothing refused.
  Refusal() = default;
  // Refused, because `why`.
  static Refusal Because(Reason why) {
    Refusal refusal;
    refusal.m_why.emplace(std::move(why));
    return refusal;
  }

  bool Refused() const { return m_why.has_value(); }
  // The reason of a refusal. Asked of a value that refused nothing, it has
  // no reason to give, and none is made up (a default kind would read as a
  // real one): it throws std::logic_error.
  const Reason& Why() const {
    if (!m_why) throw std::logic_error("the reason of a refusal was asked of a value that refused nothing");
    return *m_why;
  }

  bool operator==(const Refusal&) const = default;

 private:
  std::optional<Reason> m_why;
};

// Refused, because of what the text says.
inline Refusal<> Refuse(CString why) { return Refusal<>::Because(std::move(why)); }

// The model classes the compose-for-load callbacks hand their object to, and
// the conversion they use.
#pragma once

#include "vx/compose.h"
#include "vx/object.h"

namespace VxBm::Format::version2018::Readers::Internals {

#ifdef BIMLOAD2018_HAVE_MODEL
template <class C>
C* composeCast(VxBmObject* object) {
  return static_cast<C*>(object);
}
#else
// Until the model library is built, the classes are only declared (by the
// loader's compose-for-load functions). The host's model classes derive
// singly from VxBmObject, so the object's address is the class pointer.
template <class C>
C* composeCast(VxBmObject* object) {
  return reinterpret_cast<C*>(object);
}
#endif

}  // namespace VxBm::Format::version2018::Readers::Internals

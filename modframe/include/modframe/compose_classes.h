// The model classes the compose-for-load callbacks hand their object to, and
// the conversion they use.
#pragma once

#include "modframe/version.h"
#include MODFRAME_COMPOSE_HEADER
#include "model.h"
#include "vx/object.h"

namespace MODFRAME_NS {

// A checked static conversion: every class a callback names is a model class
// deriving from VxBmObject.
template <class C>
C* composeCast(VxBmObject* object) {
  return static_cast<C*>(object);
}

}  // namespace MODFRAME_NS

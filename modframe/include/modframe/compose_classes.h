// The conversion the compose-for-load callbacks hand their object on with;
// each registration unit includes the model classes its callbacks name.
#pragma once

#include "modframe/version.h"
#include MODFRAME_COMPOSE_HEADER
#include "vx/object.h"

namespace MODFRAME_NS {

// A checked static conversion: every class a callback names is a model class
// deriving from VxBmObject.
template <class C>
C* composeCast(VxBmObject* object) {
  return static_cast<C*>(object);
}

}  // namespace MODFRAME_NS

// The model classes the compose-for-load callbacks hand their object to, and
// the conversion they use.
#pragma once

#include "modframe/version.h"
#include MODFRAME_COMPOSE_HEADER
#include "vx/object.h"

#ifdef MODFRAME_HAVE_MODEL
#include "model.h"
#endif

namespace MODFRAME_NS {

// A static conversion where the model defines the class; a class the model
// only declares (or a build without the model) gets the object's address,
// which is what the static conversion gives for the host's model classes:
// they derive singly from VxBmObject.
template <class C>
C* composeCast(VxBmObject* object) {
  if constexpr (requires { sizeof(C); })
    return static_cast<C*>(object);
  else
    return reinterpret_cast<C*>(object);
}

}  // namespace MODFRAME_NS

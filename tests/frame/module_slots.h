// Calls of the module object's slots that the module's host SDK names
// differently (vx/module.h): the module's own code and its tests use its
// names; the host calls the same slots by its own.
#pragma once

#include "vx/module.h"

namespace frametest {

inline void destroyModule(VxRxModule* m) {
#ifdef VX_MODULE_NAMES_2011
  m->destroyModule();
#else
  m->destroyModuleObject();
#endif
}

inline VxString moduleFile(VxRxModule* m) {
#ifdef VX_MODULE_NAMES_2011
  return m->moduleFileName();
#else
  return m->moduleFilePath();
#endif
}

}  // namespace frametest

// A started module with its container, for calling the callbacks it
// registered as the host's loader calls them.
#pragma once

#include <string>

#include "frame_fixture.h"
#include "tables.h"
#include "vx/compose.h"
#include "vx/model.h"

namespace frametest {

// The host's journal of the module's compose-for-load functions (in the
// format-2011 host, that of both loaders), and the end of failing them.
std::vector<vx::ComposeCall> composeCalls();
void clearComposeCalls();
void stopFailingComposes();

// An object for a hook of `cls`: of that very class when the model defines
// it, otherwise a plain model object (the hooks only pass it on).
class Probe : public VxBmObject {
 public:
  Probe() : VxBmObject(VxBmObject::desc()) {}
};

inline VxSmartPtr<VxBmObject> objectOf(const std::string& cls) {
  if (VxRxClass* c = vxrxFindVxRxClass(VxString(cls.c_str())); c && c->isDerivedFrom(VxBmObject::desc()))
    return VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(c->create()));
  return vx::make<Probe>();
}

class Hooks : public StartedModule {
 protected:
  void SetUp() override {
    StartedModule::SetUp();
    container = io()->container();
    clearComposeCalls();
  }
  void TearDown() override {
    stopFailingComposes();
    container.reset();
    StartedModule::TearDown();
  }
  VxSmartPtr<ClassesContainer> container;
};

}  // namespace frametest

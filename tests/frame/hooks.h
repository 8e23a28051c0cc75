// A started module with its container, for calling the callbacks it
// registered as the host's loader calls them.
#pragma once

#include <stdexcept>
#include <string>

#include "frame_fixture.h"
#include "tables.h"
#include "vxloaderbase/compose.h"
#include "vx/model.h"

namespace frametest {

// The host's journal of the module's compose-for-load functions (in the
// format-2011 host, that of both loaders), and the end of failing them.
std::vector<vx::ComposeCall> composeCalls();
void clearComposeCalls();
void stopFailingComposes();

// A plain model object, for the callbacks that only pass their object on.
class Probe : public VxBmObject {
 public:
  Probe() : VxBmObject(VxBmObject::desc()) {}
};

// An object of model class `cls`, as the loader hands it to that class's hook.
inline VxSmartPtr<VxBmObject> objectOf(const std::string& cls) {
  VxRxClass* c = vxrxFindVxRxClass(VxString(cls.c_str()));
  if (!c || !c->isDerivedFrom(VxBmObject::desc())) throw std::logic_error("no model class " + cls);
  return VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(c->create()));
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

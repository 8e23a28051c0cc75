// The module class of a reader module and its entry points.
#pragma once

#include "modframe/version.h"
#include "vx/module.h"

class MODFRAME_EXPORT MODFRAME_MODULE_CLASS : public VxBmFormatIOModule {
 public:
  MODFRAME_MODULE_CLASS();
  MODFRAME_MODULE_CLASS(const MODFRAME_MODULE_CLASS& other);
  MODFRAME_MODULE_CLASS(MODFRAME_MODULE_CLASS&& other);
  MODFRAME_MODULE_CLASS& operator=(const MODFRAME_MODULE_CLASS& other);
  MODFRAME_MODULE_CLASS& operator=(MODFRAME_MODULE_CLASS&& other);
  ~MODFRAME_MODULE_CLASS() override;

  // Loads the format's class module, then KX_FormatCommonReaders.
  void initApp() override;
  // Unregisters every container, then unloads the two modules in load order.
  void uninitApp() override;
  VxSmartPtr<VxBm::Format::ClassesContainer> container() override;
  void initContainer(VxSmartPtr<VxBm::Format::ClassesContainer>& classes) override;
};

extern "C" {
MODFRAME_EXPORT int vxrxGetApiVersion(int* major, int* minor, int* build, int* revision);
MODFRAME_EXPORT VxRxModule* vxrxCreateModuleObject(void** moduleHandle);
}
